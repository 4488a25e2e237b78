// Download status messages in the user's language, and toasts that show them in a page.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace tovix::app
