// Calls from pages: how a call is read and where it goes.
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

// Who sent a call, as the backend's side of the channel reads it where the page cannot tamper with
// it.
struct PageSender {
    std::string url;              // the sending document's address
    std::string top_origin;       // the origin of the window's top document; empty from the top
    std::string document_domain;  // the sending document's document.domain
    bool domain_set = false;      // the page has set document.domain, to whatever value
    std::string document;         // names the sending document for as long as it lives
};

struct PageCall {
    PageSender sender;
    std::string command;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    std::optional<std::string> module;  // set for calls of the page interface's own modules
    json::Value payload;                // an object: the call's other members
};

// Reads a call text (call_text.h) into the call it carries, with the byte arrays gathered for it.
// The error is the reason the call cannot be carried out: for a text that does not read, the
// reader's message.
Result<PageCall> read_page_call(PageSender sender, std::string_view text,
                                const TakeByteArray& take_array = {});

enum class Route {
    Refused,    // no remote-access entry admits the page: every call fails with the scope refusal
    Command,    // a program command: goes to the application's command handler
    PageApi,    // a call of the page interface's modules, carried out by the shell
    Plugin,     // a plug-in command that the admitting entry lists
    NotAllowed  // a plug-in or page-interface call the admitting entry does not allow
};

// The refusal of a call from a document whose document.domain is not its own host name.
std::string relaxed_domain_refusal(std::string_view url, std::string_view domain);

struct RouteDecision {
    Route route = Route::Refused;
    std::string refusal;  // for Refused and NotAllowed
};

// The refusal every call of this sender gets, whatever it asks; nothing when the access rule
// admits the sender (which the call itself may still be refused, see route_page_call).
std::optional<std::string> refusal_of_sender(const ShellConfig& config, std::string_view window_label,
                                             const PageSender& sender);

// Judges a call by the address of the document that sent it and the label of its window. A call
// from a frame is admitted only when the window's top document would be admitted too, and no call
// is admitted from a document whose document.domain is not its own host name or was set at all.
RouteDecision route_page_call(const ShellConfig& config, std::string_view window_label, const PageCall& call);

}  // namespace tovix::shell
