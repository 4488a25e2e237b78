// The page interface's own operations (window.startDragging, shell.open, ...): a table from
// (module, operation) to a handler, carried out on the main thread over primitives that each
// backend supplies.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "shell/invoke.h"
#include "shell/window.h"

namespace tovix::shell {

// A window as the page interface needs it, beyond the program's window operations. Every window
// of the shell is one (see page_window). Main thread only.
class PageWindow : public Window {
public:
    // Starts moving the window with the pointer, from the last button press on its page; an error
    // when there was none.
    virtual Status<> begin_move_drag() = 0;
    // Asks the window manager for fullscreen (or to leave it) at once; the window's fullscreen
    // state follows when the window manager confirms.
    virtual void request_fullscreen(bool on) = 0;
    // The fullscreen state as last asked by the program or confirmed by the window manager.
    virtual bool fullscreen_state() const = 0;
    // False once the window is gone (its handle may outlive it).
    virtual bool is_open() const = 0;
};

// The window of the application with this label, as the page interface acts on it, or null.
// Thread-safe, as App::get_window.
std::shared_ptr<PageWindow> page_window(App& app, std::string_view label);

// What an operation works with: the application and the window whose page made the call.
struct PageApiContext {
    App& app;
    PageWindow& target;  // the window the call names by its "label", or the caller's own
};

using PageApiHandler = void (*)(PageApiContext& context, const json::Value& payload, InvokeResolver resolver);

struct PageApiOperation {
    std::string_view name;
    PageApiHandler handler;
};

// A module of the page interface. The operations of a module that acts on windows get the window
// the call names (by a string "label", else the caller's); a call naming no open window fails.
struct PageApiModule {
    std::string_view name;
    bool acts_on_windows;
    std::span<const PageApiOperation> operations;
};

std::span<const PageApiModule> page_api_modules();

// Carries out a call of the page interface's module `module` from a document of `caller`, and
// settles it: with the operation's answer, or with the refusal of a module, window or operation
// that does not exist. Main thread.
void run_page_api(App& app, PageWindow& caller, std::string_view module, std::string_view operation,
                  const json::Value& payload, InvokeResolver resolver);

}  // namespace tovix::shell
