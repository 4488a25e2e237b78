// The portable half of the command channel: what becomes of a message from a window's page once
// the backend has read who sent it. Everything is judged by the access rule first; the byte arrays
// sent ahead of a call are gathered (byte_parts.h), the call is read (off the main loop when that
// takes long) and handed to the program's command handler or to the page interface's own
// operations (page_api.h). Every call whose ids can be told is answered, also one that cannot be
// read or carried out.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "shell/byte_parts.h"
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

// What a message is, as the backend's side of the channel tells it where the page cannot tamper
// with it.
enum class PageMessageKind {
    Call,          // a call text (call_text.h)
    BytePart,      // a part of a call's byte arrays
    DocumentGone,  // the sending document is being left or removed
};

// The backend's way to a message's text, used only when the channel reads the message: a part
// from a sender the access rule does not admit is dropped unread.
using ReadCallText = std::function<CallText()>;

// The channel of one window; the window owns it. Main thread only.
class PageChannel {
public:
    // Everything handed over must outlive the channel.
    PageChannel(App& app, const ShellConfig& config, const InvokeHandler& commands,
                PartDecoders& decoders = PartDecoders::shared(),
                BytePartGatherings::Clock clock = &std::chrono::steady_clock::now)
        : m_app(app), m_config(config), m_commands(commands), m_byte_parts(decoders, std::move(clock)) {}

    // A message from a document of `window`, the window that owns this channel. A call is answered
    // through `reply`, a part or a notice with nothing.
    void receive(std::shared_ptr<PageWindow> window, PageSender sender, PageMessageKind kind,
                 const ReadCallText& read_text, std::shared_ptr<ReplyTarget> reply);

    // The window's top document was replaced: every document of it is gone.
    void documents_gone();
    // Drops the byte arrays that got no part for a while; true while any are being gathered, for
    // the backend's timer that calls this.
    bool drop_idle_byte_arrays();

private:
    void receive_call(std::shared_ptr<PageWindow> window, PageSender sender, CallText text,
                      std::shared_ptr<ReplyTarget> reply);
    void route(const std::shared_ptr<PageWindow>& window, PageCall call, std::shared_ptr<ReplyTarget> reply);

    App& m_app;
    const ShellConfig& m_config;
    const InvokeHandler& m_commands;
    // The byte arrays of the calls of this window's documents, sent in parts ahead of them.
    BytePartGatherings m_byte_parts;
};

// Answers a call that will not be carried out with the reason as its error text, when the call's
// ids can be told from its text; otherwise the call is dropped with a line in the log. Any thread.
void reject_call_text(const std::shared_ptr<PageWindow>& window, std::string_view text,
                      std::shared_ptr<ReplyTarget> reply, std::string_view reason);

}  // namespace tovix::shell
