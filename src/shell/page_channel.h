// The portable half of the command channel: what becomes of a message from a window's page once
// the backend has read who sent it. The byte arrays sent ahead of a call are gathered, the call is
// read (off the main loop when that takes long), judged by the access rule and handed to the
// program's command handler or to the page interface's own operations (page_api.h).
#pragma once

#include <memory>
#include <string_view>

#include "shell/call_text.h"
#include "shell/channel.h"
#include "shell/config.h"
#include "shell/invoke.h"
#include "shell/page_api.h"

namespace tovix::shell {

// A message's text and what keeps it alive: the backend hands over its own buffer without a copy.
struct CallText {
    std::shared_ptr<const void> owner;
    std::string_view text;
};

// The channel of one window; the window owns it. Main thread only.
class PageChannel {
public:
    // Everything handed over must outlive the channel.
    PageChannel(PageHost& host, const ShellConfig& config, const InvokeHandler& commands)
        : m_host(host), m_config(config), m_commands(commands) {}

    // A message from a document of `window`, the window that owns this channel: a call, or a part
    // of a call's byte arrays, which is answered with nothing. A call that cannot be read is
    // dropped with a line in the log; any other is answered through `reply`.
    void receive(std::shared_ptr<PageWindow> window, PageSender sender, CallText text,
                 std::shared_ptr<ReplyTarget> reply);

private:
    void route(const std::shared_ptr<PageWindow>& window, PageCall call, std::shared_ptr<ReplyTarget> reply);

    PageHost& m_host;
    const ShellConfig& m_config;
    const InvokeHandler& m_commands;
    // The byte arrays of a page call, sent in parts ahead of it.
    BytePartsReader m_byte_parts;
};

}  // namespace tovix::shell
