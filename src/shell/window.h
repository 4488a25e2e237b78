// Windows of the shell, as the program sees them: shared handles with thread-safe operations.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tovix::shell {

class App;
class Plugin;

// Physical pixels: what the screen has, the logical size times the monitor's scale factor.
struct PhysicalPosition {
    int x = 0;
    int y = 0;
};
struct PhysicalSize {
    int width = 0;
    int height = 0;
};

// A monitor's area in desktop coordinates (physical pixels) and its scale factor.
struct Monitor {
    PhysicalPosition position;
    PhysicalSize size;
    double scale_factor = 1.0;
};

// A handle on a window of the shell. Every operation may be called from any thread: on the main
// thread it is carried out at once; elsewhere it is queued on the event loop, in call order, and
// the call returns without waiting. An error means the request could not be handed over (the
// event loop has ended) or the window is gone.
class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;
    virtual App& app() = 0;

    // Runs the script in the page the window shows when the request is handled, in the page's own
    // script world. The script's value and errors stay in the page.
    virtual Status<> run_script(std::string script) = 0;
    // Like run_script, and hands the script's value as JSON text to `done`, on the main thread; an error
    // when the script throws or its value has no JSON form. `done` is not called when the request
    // cannot be handed over (that is the returned error).
    virtual Status<> evaluate_for_value(std::string script,
                                        std::function<void(Result<std::string>)> done) = 0;

    virtual Status<> show() = 0;
    virtual Status<> hide() = 0;
    virtual Status<> minimize() = 0;
    // Queues a close; the window goes on a later turn of the event loop.
    virtual Status<> close() = 0;

    virtual Status<> maximize() = 0;
    // On: borderless fullscreen on the window's current monitor.
    virtual Status<> set_fullscreen(bool on) = 0;
    virtual Status<> set_decorations(bool on) = 0;
    // The client area, in logical pixels.
    virtual Status<> set_inner_size(double width, double height) = 0;
    // The outer window's top-left corner (frame included). Where the display does not let
    // programs place windows, this does nothing.
    virtual Status<> set_outer_position(PhysicalPosition position) = 0;
    virtual Status<> set_focus() = 0;
    // Takes the menu bar off the window and puts it back; nothing when the window has none.
    virtual Status<> hide_menu() = 0;
    virtual Status<> show_menu() = 0;

    // Queries of the live window: main thread only. Elsewhere they fail, and a debug build stops
    // the program (TOVIX_REQUIRE_MAIN_THREAD, shell/main_thread.h).
    virtual Result<bool> is_maximized() = 0;
    virtual Result<bool> is_fullscreen() = 0;
    virtual Result<bool> is_decorated() = 0;
    virtual Result<bool> is_visible() = 0;
    // The client area, in physical pixels.
    virtual Result<PhysicalSize> inner_size() = 0;
    // The outer window's top-left corner; none where the display gives programs no positions.
    virtual Result<std::optional<PhysicalPosition>> outer_position() = 0;
    // The monitor the window is on; none when it is on no monitor.
    virtual Result<std::optional<Monitor>> current_monitor() = 0;
    virtual Result<std::vector<Monitor>> available_monitors() = 0;
};

using WindowPtr = std::shared_ptr<Window>;

// The application: one object, the backend's, that the program's commands and handlers, the
// plug-ins and the page interface (shell/page_api.h) all work with.
class App {
public:
    virtual ~App() = default;
    // The window with this label, or null. Thread-safe.
    virtual WindowPtr get_window(std::string_view label) = 0;
    // The plug-in of this name that the application was built with, or null. Main thread.
    virtual Plugin* find_plugin(std::string_view name) = 0;
    // Opens an http or https address in the user's default browser.
    virtual Status<> open_in_default_browser(const std::string& url) = 0;
    // Queues the function on the event loop; false (and the function dropped) when the loop no
    // longer takes requests. Thread-safe.
    virtual bool post_to_main(std::function<void()> fn) = 0;
    // Ends the process with this status at once, from the main thread. The event loop's exit path
    // does not run: plug-ins are not told (save what must be kept first).
    virtual void exit(int status) = 0;
};

}  // namespace tovix::shell
