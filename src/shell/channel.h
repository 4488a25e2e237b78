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
    std::string top_origin;             // the origin of the window's top document; empty from the top
    std::string document_domain;        // the sending document's document.domain
    bool domain_set = false;            // the page has set document.domain, to whatever value
    std::string command;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    std::optional<std::string> module;  // set for calls of the page interface's own modules
    json::Value payload;                // an object: the call's other members
};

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

// Reads a bridge message into the call it carries, with the byte arrays gathered for it.
Result<PageCall> parse_page_call(std::string_view message, ByteArrays arrays = {});

enum class Route {
    Refused,   // no remote-access entry admits the page: every call fails with the scope refusal
    Command,   // a program command: goes to the application's command handler
    PageApi,   // a call of the page interface's modules, carried out by the shell
    Plugin,    // a plug-in command that the admitting entry lists
    NotAllowed // a plug-in or page-interface call the admitting entry does not allow
};

// The refusal of a call from a document whose document.domain is not its own host name.
std::string relaxed_domain_refusal(std::string_view url, std::string_view domain);

struct RouteDecision {
    Route route = Route::Refused;
    std::string refusal;  // for Refused and NotAllowed
};

// Judges a call by the address of the document that sent it and the label of its window. A call
// from a frame is admitted only when the window's top document would be admitted too, and no call
// is admitted from a document whose document.domain is not its own host name or was set at all.
RouteDecision route_page_call(const ShellConfig& config, std::string_view window_label, const PageCall& call);

}  // namespace tovix::shell
