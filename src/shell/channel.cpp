/*
 * Turns the text of a page's message into a PageCall and decides where the call may go.
 * read_page_call checks only the form of the call; the sender is judged separately, against the
 * configuration and the window's label. judge_sender holds that judgement for both
 * refusal_of_sender, which wants only the refusal, and route_page_call, which goes on to pick a
 * route from the entry that admitted the sender.
 */
#include "shell/channel.h"

#include <algorithm>
#include <limits>

#include "base/ascii.h"
#include "shell/access.h"

namespace tovix::shell {
namespace {

bool read_id(const json::Value& v, std::uint32_t& out) {
    // A larger number is refused, not cut down: 4294967296 would otherwise become id 0 and settle
    // the wrong function.
    if (v.kind() != json::Value::Kind::UInt || v.as_uint() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    out = static_cast<std::uint32_t>(v.as_uint());
    return true;
}

}  // namespace

Result<PageCall> read_page_call(PageSender sender, std::string_view text, const TakeByteArray& take_array) {
    PageCall call;
    call.sender = std::move(sender);
    auto parsed = read_call_text(text, take_array);
    if (!parsed) return unexpected(parsed.error().to_string());
    json::Value value = std::move(parsed).value();
    if (!value.is_object()) return unexpected(std::string("a call must be an object"));
    auto& members = value.members();

    // Moves the member out and erases it, so that what is left of the object after the four known
    // keys is the payload.
    auto take = [&](std::string_view key) -> std::optional<json::Value> {
        auto it = members.find(key);
        if (it == members.end()) return std::nullopt;
        json::Value v = std::move(it->second);
        members.erase(it);
        return v;
    };
    auto cmd = take(k_cmd_key);
    auto callback = take(k_callback_key);
    auto error = take(k_error_key);
    auto module = take(k_module_key);
    if (!cmd || !cmd->is_string()) return unexpected(std::string("a call needs a command name"));
    if (!callback || !error || !read_id(*callback, call.callback) || !read_id(*error, call.error)) {
        return unexpected(std::string("a call needs two callback ids"));
    }
    call.command = std::move(cmd->as_string());
    if (module) {
        if (!module->is_string()) return unexpected(std::string("a module name must be a string"));
        call.module = std::move(module->as_string());
    }
    call.payload = std::move(value);
    return call;
}

std::string relaxed_domain_refusal(std::string_view url, std::string_view domain) {
    return "Calls are refused from `" + std::string(url) + "`: the page has set document.domain to `" +
           std::string(domain) + "`, which lets pages of other hosts use its objects.";
}

namespace {

// The access rule's judgement of a sender: the entry that admits it, or the refusal.
struct SenderJudgement {
    const RemoteAccess* entry = nullptr;
    std::string refusal;
};

SenderJudgement judge_sender(const ShellConfig& config, std::string_view window_label,
                             const PageSender& sender) {
    // A null entry means refused. The entry found for the sender's own address is the one
    // returned, and so the one whose permissions count.
    const RemoteAccess* entry = find_remote_access(config, window_label, sender.url);
    if (!entry) return {nullptr, scope_refusal(sender.url)};
    // A document that relaxed document.domain shares its script objects with other hosts' pages,
    // which could then make calls as this one.
    PageAddress address;
    // The flag is needed besides the comparison: a page that sets document.domain to its own host
    // has relaxed it without changing the name. An address that does not parse is refused here as
    // well.
    if (sender.domain_set || !parse_page_address(sender.url, address) ||
        address.host != ascii_lowered(sender.document_domain)) {
        return {nullptr, relaxed_domain_refusal(sender.url, sender.document_domain)};
    }
    // When a top origin is given, it must be admitted to the same window too; an admitted document
    // inside a page that is not admitted is refused.
    if (!sender.top_origin.empty() && !find_remote_access(config, window_label, sender.top_origin)) {
        return {nullptr, scope_refusal(sender.top_origin)};
    }
    return {entry, {}};
}

}  // namespace

std::optional<std::string> refusal_of_sender(const ShellConfig& config, std::string_view window_label,
                                             const PageSender& sender) {
    SenderJudgement judged = judge_sender(config, window_label, sender);
    if (judged.entry) return std::nullopt;
    return std::move(judged.refusal);
}

RouteDecision route_page_call(const ShellConfig& config, std::string_view window_label,
                              const PageCall& call) {
    const SenderJudgement judged = judge_sender(config, window_label, call.sender);
    if (!judged.entry) return {Route::Refused, judged.refusal};
    const RemoteAccess* entry = judged.entry;
    constexpr std::string_view plugin_prefix = "plugin:";
    // Tested before the module, so a call with this prefix needs its plugin listed even when it
    // also names a module.
    if (call.command.compare(0, plugin_prefix.size(), plugin_prefix) == 0) {
        std::string_view name = std::string_view(call.command).substr(plugin_prefix.size());
        // "plugin:store|get" gives "store"; without a '|' the whole rest is the name.
        name = name.substr(0, name.find('|'));
        const bool listed =
            std::find(entry->plugins.begin(), entry->plugins.end(), name) != entry->plugins.end();
        if (!listed) return {Route::NotAllowed, std::string(k_disallowed_call_refusal)};
        return {Route::Plugin, {}};
    }
    if (call.module) {
        if (!entry->enable_page_api) return {Route::NotAllowed, std::string(k_disallowed_call_refusal)};
        return {Route::PageApi, {}};
    }
    // A plain command needs no further permission from the entry: an admitted sender is enough for
    // this route.
    return {Route::Command, {}};
}

}  // namespace tovix::shell
