// Toasts in a page: the script that shows a message (app/invoke/download_messages.h has the texts).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/window.h"

namespace tovix::app::invoke {

// Has the window show the message as a toast (a call of the page's dorvToast) and returns without
// waiting. The message is put into the script as it is: it holds no double quote, backslash, line
// break or markup. A toast that cannot be handed to the window is dropped.
void show_toast(shell::Window& window, std::string_view message);

// The toasts of one command that saves a file, shown in the window "dorv".
class SaveToasts {
public:
    // Finds the window "dorv" and shows the Start toast; the error is the reply text when the
    // window is gone (then no toast is shown).
    static Result<SaveToasts> start(shell::App& app);
    // Shows the Failure toast and gives the error text back as the command's outcome.
    Status<> fail(std::string text) const;
    // Shows the Success toast.
    Status<> succeed() const;

private:
    explicit SaveToasts(shell::WindowPtr window) : m_window(std::move(window)) {}
    shell::WindowPtr m_window;
};

}  // namespace tovix::app::invoke
