// Download status messages in the user's language.
#pragma once

#include <string>

namespace tovix::app::invoke {

// The value indexes the message tables.
enum class DownloadMessageKind { Start = 0, Success = 1, Failure = 2 };

// The message for the kind: Chinese when LANG begins with "zh", English otherwise. LANG is read
// at every call. No message holds a double quote, a backslash, a line break or markup.
std::string get_download_message(DownloadMessageKind kind);

}  // namespace tovix::app::invoke
