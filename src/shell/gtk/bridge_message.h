// The wire of the GTK backend's command channel: the text the bridge script (js/bridge.js) posts
// for each call. Plain C++: it needs no GTK, so that it can be tested alone.
#pragma once

#include <string_view>

#include "base/result.h"
#include "shell/channel.h"

namespace tovix::shell::gtk {

// A bridge message: the sender's address, the top document's origin (empty when the sender is the
// top document) and the sender's document.domain (after a "!" once the page has set it), each
// followed by a line feed, then the call text.
struct PageMessage {
    std::string_view url;
    std::string_view top_origin;
    std::string_view document_domain;
    std::string_view text;  // JSON, or a call that refers to byte arrays sent ahead of it (call_text.h)
};
Result<PageMessage> split_page_message(std::string_view message);

// The sender as a bridge message names it.
PageSender sender_of(const PageMessage& message);

// Reads a bridge message into the call it carries, with the byte arrays gathered for it.
Result<PageCall> parse_bridge_message(std::string_view message, ByteArrays arrays = {});

}  // namespace tovix::shell::gtk
