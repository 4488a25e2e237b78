// The command channel as the program's command handler sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "json/value.h"
#include "shell/window.h"

namespace tovix::shell {

// One command from a page that the access rule admitted.
struct InvokeMessage {
    WindowPtr window;      // the window whose page sent the command
    std::string command;   // the name as the page passed it
    json::Value payload;   // the page's argument object, without the channel's own members
};

// Settles the page's promise of one command. Used once: resolve or reject consumes it.
// Callable from any thread; the reply reaches the page through the event loop.
class InvokeResolver {
public:
    InvokeResolver(WindowPtr window, std::uint32_t callback, std::uint32_t error)
        : m_window(std::move(window)), m_callback(callback), m_error(error) {}

    void resolve(const json::Value& value) &&;
    void reject(std::string_view text) &&;

    const WindowPtr& window() const { return m_window; }

private:
    void respond(std::uint32_t id, const std::string& json_text);

    WindowPtr m_window;
    std::uint32_t m_callback;
    std::uint32_t m_error;
};

using InvokeHandler = std::function<void(InvokeMessage, InvokeResolver)>;

// The script that settles a page's call: calls the page function registered under the id with
// the JSON value, or warns in the console when the page no longer has it.
std::string reply_script(std::uint32_t callback_id, const std::string& json_text);

}  // namespace tovix::shell
