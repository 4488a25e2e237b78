/*
 * Cuts a bridge message at its first three line feeds, copies the sender's part into a PageSender
 * and hands it on with the call text; the views in PageMessage point into the message, which must
 * outlive them.
 */
#include "shell/gtk/bridge_message.h"

namespace tovix::shell::gtk {

Result<PageMessage> split_page_message(std::string_view message) {
    PageMessage sent;
    // In the order of the wire; later line feeds belong to the call text.
    for (std::string_view* field : {&sent.url, &sent.top_origin, &sent.document_domain}) {
        const auto newline = message.find('\n');
        if (newline == std::string_view::npos) return unexpected(std::string("message without its sender's address"));
        *field = message.substr(0, newline);
        message.remove_prefix(newline + 1);
    }
    sent.text = message;
    return sent;
}

PageSender sender_of(const PageMessage& message) {
    PageSender sender{std::string(message.url), std::string(message.top_origin),
                      std::string(message.document_domain), false};
    // "!a.org" becomes "a.org" with domain_set true.
    if (!sender.document_domain.empty() && sender.document_domain[0] == '!') {
        sender.domain_set = true;
        sender.document_domain.erase(0, 1);
    }
    return sender;
}

Result<PageCall> parse_bridge_message(std::string_view message, ByteArrays arrays) {
    auto sent = split_page_message(message);
    if (!sent) return unexpected(std::move(sent).error());
    return read_page_call(sender_of(*sent), sent->text, std::move(arrays));
}

}  // namespace tovix::shell::gtk
