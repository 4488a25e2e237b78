// The download command: fetches an address and saves the body as a new file in Downloads.
#pragma once

#include "app/invoke/params.h"
#include "base/result.h"
#include "shell/window.h"

namespace tovix::app::invoke {

// Fetches params.url with one GET and saves the body under the final component of
// params.filename (or its free variant) directly inside the Downloads folder, with a Start toast
// and a Success or Failure toast in the window "dorv". The body goes to a hidden partial file as
// it arrives and gets its name only when it is whole; a failed download leaves no file. Blocks
// until the transfer has ended. The error is the reply text, for instance "Network Error: ...".
Status<> download_file(shell::App& app, DownloadFileParams params);

}  // namespace tovix::app::invoke
