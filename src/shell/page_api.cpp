#include "shell/page_api.h"

#include <algorithm>

#include "shell/main_thread.h"

namespace tovix::shell {
namespace {

void start_dragging(PageApiContext& context, const json::Value&, InvokeResolver resolver) {
    if (auto started = context.target.begin_move_drag(); !started) {
        std::move(resolver).reject(started.error());
        return;
    }
    std::move(resolver).resolve(json::Value());
}

void is_fullscreen(PageApiContext& context, const json::Value&, InvokeResolver resolver) {
    std::move(resolver).resolve(json::Value(context.target.fullscreen_state()));
}

void set_fullscreen(PageApiContext& context, const json::Value& payload, InvokeResolver resolver) {
    const json::Value* on = payload.find("fullscreen");
    // The kind is checked before as_bool(), so 1 or "true" is refused and the window is left
    // alone.
    if (!on || on->kind() != json::Value::Kind::Bool) {
        std::move(resolver).reject("setFullscreen needs a boolean `fullscreen`");
        return;
    }
    // This only asks; the call is answered without waiting for the window manager to confirm.
    context.target.request_fullscreen(on->as_bool());
    std::move(resolver).resolve(json::Value());
}

void open(PageApiContext& context, const json::Value& payload, InvokeResolver resolver) {
    const json::Value* url = payload.find("url");
    if (!url || !url->is_string()) {
        std::move(resolver).reject("open needs an address");
        return;
    }
    auto status = context.app.open_in_default_browser(url->as_string());
    if (status) {
        std::move(resolver).resolve(json::Value());
    } else {
        std::move(resolver).reject(status.error());
    }
}

constexpr PageApiOperation k_window_operations[] = {
    {"startDragging", start_dragging},
    {"isFullscreen", is_fullscreen},
    {"setFullscreen", set_fullscreen},
};
constexpr PageApiOperation k_shell_operations[] = {
    {"open", open},
};
// The flag decides whether "label" is read at all: for shell.open it is ignored and the target
// stays the caller.
constexpr PageApiModule k_modules[] = {
    {"window", true, k_window_operations},
    {"shell", false, k_shell_operations},
};

}  // namespace

std::shared_ptr<PageWindow> page_window(App& app, std::string_view label) {
    return std::dynamic_pointer_cast<PageWindow>(app.get_window(label));
}

std::span<const PageApiModule> page_api_modules() { return k_modules; }

void run_page_api(App& app, PageWindow& caller, std::string_view module, std::string_view operation,
                  const json::Value& payload, InvokeResolver resolver) {
    TOVIX_REQUIRE_MAIN_THREAD();
    auto no_operation = [&] {
        return "the page interface has no operation " + std::string(module) + "." + std::string(operation);
    };
    const auto modules = page_api_modules();
    const auto found = std::find_if(modules.begin(), modules.end(),
                                    [&](const PageApiModule& m) { return m.name == module; });
    if (found == modules.end()) {
        std::move(resolver).reject(no_operation());
        return;
    }
    std::shared_ptr<PageWindow> named;
    PageWindow* target = &caller;
    if (found->acts_on_windows) {
        const json::Value* label = payload.find("label");
        if (label && label->is_string()) {
            named = page_window(app, label->as_string());
            target = named.get();
        }
        if (!target) {
            std::move(resolver).reject("window not found");
            return;
        }
    }
    const auto ops = found->operations;
    const auto op =
        std::find_if(ops.begin(), ops.end(), [&](const PageApiOperation& o) { return o.name == operation; });
    if (op == ops.end()) {
        std::move(resolver).reject(no_operation());
        return;
    }
    PageApiContext context{app, *target};
    op->handler(context, payload, std::move(resolver));
}

}  // namespace tovix::shell
