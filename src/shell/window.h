// Windows of the shell, as the program sees them: shared handles with thread-safe operations.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovix::shell {

class App;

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
    virtual Status<> eval(std::string script) = 0;
    // Like eval, and hands the script's value as JSON text to `done`, on the main thread; an error
    // when the script throws or its value has no JSON form. `done` is not called when the request
    // cannot be handed over (that is the returned error).
    virtual Status<> evaluate(std::string script, std::function<void(Result<std::string>)> done) = 0;

    virtual Status<> show() = 0;
    virtual Status<> hide() = 0;
    virtual Status<> minimize() = 0;
    // Queues a close; the window goes on a later turn of the event loop.
    virtual Status<> close() = 0;
};

using WindowPtr = std::shared_ptr<Window>;

// The application handle: what commands and handlers use to find windows.
class App {
public:
    virtual ~App() = default;
    // The window with this label, or null. Thread-safe.
    virtual WindowPtr get_window(std::string_view label) = 0;
};

}  // namespace tovix::shell
