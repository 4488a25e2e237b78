// The command channel as the program's command handler sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "json/value.h"
#include "shell/window.h"

namespace tovix::shell {

// One command from a page that the access rule admitted.
struct InvokeMessage {
    WindowPtr window;     // the window whose page sent the command
    std::string command;  // the name as the page passed it
    json::Value payload;  // the page's argument object, without the channel's own members
};

// Where the answer of one call goes: the document, and the script world, that sent the call, and
// nowhere else. A backend makes one per call; when that document is gone the answer is dropped.
class ReplyTarget {
public:
    virtual ~ReplyTarget() = default;
    // Hands over the answer (see reply_message); called at most once, from any thread, without
    // waiting for the page.
    virtual void send(std::string message) = 0;
};

// Settles the page's promise of one command. Used once: resolve or reject consumes it. It moves
// but does not copy, and one dropped without either rejects the call (k_no_reply), so that no
// page waits for an answer that never comes. Callable from any thread; the reply reaches the page
// through the event loop.
class InvokeResolver {
public:
    InvokeResolver(WindowPtr window, std::shared_ptr<ReplyTarget> target, std::uint32_t callback,
                   std::uint32_t error)
        : m_window(std::move(window)), m_target(std::move(target)), m_callback(callback), m_error(error) {}
    InvokeResolver(InvokeResolver&& other) noexcept = default;
    InvokeResolver& operator=(InvokeResolver&& other) noexcept;
    InvokeResolver(const InvokeResolver&) = delete;
    InvokeResolver& operator=(const InvokeResolver&) = delete;
    ~InvokeResolver();

    void resolve(const json::Value& value) &&;
    void reject(std::string_view text) &&;

    const WindowPtr& window() const { return m_window; }

private:
    void respond(std::uint32_t id, const std::string& json_text);
    void reject_unanswered();

    WindowPtr m_window;
    std::shared_ptr<ReplyTarget> m_target;  // null once answered or moved from
    std::uint32_t m_callback;
    std::uint32_t m_error;
};

// The rejection of a call whose handler let its resolver go without an answer.
inline constexpr std::string_view k_no_reply = "the command ended without a reply";

using InvokeHandler = std::function<void(InvokeMessage, InvokeResolver)>;

// The answer as the sending document's page interface reads it: a JSON array of the id of the
// page function that settles the call and the value, "[id,value]".
std::string reply_message(std::uint32_t callback_id, const std::string& json_text);

}  // namespace tovix::shell
