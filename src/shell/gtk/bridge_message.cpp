#include "shell/gtk/bridge_message.h"

#include <string>

namespace tovix::shell::gtk {

Result<BridgeHead> read_bridge_head(std::string_view head) {
    std::string_view lines[5];
    for (std::size_t i = 0; i < 5; ++i) {
        const auto newline = head.find('\n');
        if (i + 1 < 5 && newline == std::string_view::npos) {
            return unexpected(std::string("message without its sender's address"));
        }
        lines[i] = head.substr(0, newline);
        head.remove_prefix(newline == std::string_view::npos ? head.size() : newline + 1);
    }
    BridgeHead read;
    if (lines[0] == "call") {
        read.kind = PageMessageKind::Call;
    } else if (lines[0] == "part") {
        read.kind = PageMessageKind::BytePart;
    } else if (lines[0] == "gone") {
        read.kind = PageMessageKind::DocumentGone;
    } else {
        return unexpected("message of an unknown kind `" + std::string(lines[0]) + "`");
    }
    PageSender& sender = read.sender;
    sender.url = lines[1];
    sender.top_origin = lines[2];
    sender.document_domain = lines[3];
    sender.document = lines[4];
    if (!sender.document_domain.empty() && sender.document_domain[0] == '!') {
        sender.domain_set = true;
        sender.document_domain.erase(0, 1);
    }
    return read;
}

Result<PageCall> parse_bridge_message(std::string_view head, std::string_view text) {
    auto read = read_bridge_head(head);
    if (!read) return unexpected(std::move(read).error());
    return read_page_call(std::move(read->sender), text);
}

}  // namespace tovix::shell::gtk
