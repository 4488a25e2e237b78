// The wire of the GTK backend's command channel: what the bridge script (js/bridge.js) posts for
// each message. Plain C++: it needs no GTK, so that it can be tested alone.
#pragma once

#include <string_view>

#include "base/result.h"
#include "shell/channel.h"
#include "shell/page_channel.h"

namespace tovix::shell::gtk {

// A bridge message is a pair of texts: its head, written by the bridge, and the text the page
// interface sent (for a notice, empty). The head's lines: the message's kind ("call", "part" or
// "gone", told by the bridge from the text's first byte), the sender's address, the top
// document's origin (empty when the sender is the top document), the sender's document.domain
// (after a "!" once the page has set it) and the id the bridge gave its document.
struct BridgeHead {
    PageMessageKind kind = PageMessageKind::Call;
    PageSender sender;
};
Result<BridgeHead> read_bridge_head(std::string_view head);

// Reads a bridge message of a call into the call it carries (without byte arrays).
Result<PageCall> parse_bridge_message(std::string_view head, std::string_view text);

}  // namespace tovix::shell::gtk
