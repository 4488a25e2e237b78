// Calls from pages: how the bridge's messages are read and where each call goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "shell/call_text.h"
#include "shell/config.h"

namespace tovix::shell {

// The page interface's own members of a call; the shell removes them before the program sees the
// payload.
inline constexpr std::string_view k_cmd_key = "cmd";
inline constexpr std::string_view k_callback_key = "callback";
inline constexpr std::string_view k_error_key = "error";
inline constexpr std::string_view k_module_key = "__tovixModule";

struct PageCall {
    std::string url;                    // the sending document's address, added by the bridge
    std::string command;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    std::optional<std::string> module;  // set for calls of the page interface's own modules
    json::Value payload;                // an object: the call's other members
};

// Reads a bridge message: the sender's address, a line feed, then the call as JSON text (or as a
// call that refers to byte arrays gathered from the messages ahead of it, see call_text.h).
Result<PageCall> parse_page_call(std::string_view message, ByteArrays arrays = {});

enum class Route {
    Refused,   // no remote-access entry admits the page: every call fails with the scope refusal
    Command,   // a program command: goes to the application's command handler
    PageApi,   // a call of the page interface's modules, carried out by the shell
    Plugin,    // a plug-in command that the admitting entry lists
    NotAllowed // a plug-in or page-interface call the admitting entry does not allow
};

struct RouteDecision {
    Route route = Route::Refused;
    std::string refusal;  // for Refused and NotAllowed
};

// Judges a call by the address of the document that sent it and the label of its window.
RouteDecision route_page_call(const ShellConfig& config, std::string_view window_label, const PageCall& call);

}  // namespace tovix::shell
