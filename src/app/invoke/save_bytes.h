// The save-bytes command: saves bytes that the page holds as a new file in Downloads.
#pragma once

#include "app/invoke/params.h"
#include "base/result.h"
#include "shell/window.h"

namespace tovix::app::invoke {

// Saves params.binary under the final component of params.filename (or its free variant)
// directly inside the Downloads folder, with a Start toast and a Success or Failure toast in the
// window "dorv". The bytes are written to a hidden partial file that gets its name only when it is
// whole and closed, so a failed write leaves no file. The error is the reply text.
Status<> download_file_by_binary(shell::App& app, BinaryDownloadParams params);

}  // namespace tovix::app::invoke
