// Downloads that the web view starts by itself: a server's attachment answer, a link that no page
// script took. The shell asks the program where each one goes and tells it how it ended.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "shell/window.h"

namespace tovix::shell {

struct DownloadInfo {
    WindowPtr window;                // the window whose page started it
    std::string url;                 // the address being downloaded
    std::string suggested_filename;  // the web view's suggestion (from the response or the address)
};

// Called on the main thread.
class DownloadDelegate {
public:
    virtual ~DownloadDelegate() = default;
    // The path the web view writes to: nothing exists there yet, or an empty file that the program
    // made for the download and that the web view replaces. An error cancels the download.
    virtual Result<std::filesystem::path> on_download_started(const DownloadInfo& info) = 0;
    // Every byte is at the chosen path.
    virtual void on_download_finished(const DownloadInfo& info, const std::filesystem::path& path) = 0;
    // The download failed or was cancelled; what was written may be left at the path.
    virtual void on_download_failed(const DownloadInfo& info, const std::filesystem::path& path,
                                    const std::string& error) = 0;
};

}  // namespace tovix::shell
