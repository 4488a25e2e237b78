// Download status messages in the user's language, and toasts that show them in a page.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/window.h"

namespace tovix::app {

// The value indexes the message tables.
enum class DownloadMessageKind { Start = 0, Success = 1, Failure = 2 };

// The message for the kind: Chinese when LANG begins with "zh", English otherwise. LANG is read
// at every call.
std::string get_download_message(DownloadMessageKind kind);

// Has the window show the message as a toast (a call of the page's dorvToast) and returns without
// waiting. A toast that cannot be handed to the window is dropped.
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

}  // namespace tovix::app
