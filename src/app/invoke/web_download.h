// Downloads that the web view starts by itself (an attachment answer, a link no page script took):
// saved like the page commands' files, directly inside the Downloads folder under a free name,
// never replacing anything, with the same toasts.
#pragma once

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "app/invoke/recent_saves.h"
#include "app/invoke/save_target.h"
#include "platform/partial_files.h"
#include "shell/download.h"

namespace tovix::app::invoke {

class WebViewDownloadDelegate final : public shell::DownloadDelegate {
public:
    // `saves` is shared with the command handler, which records the page's own saves in it.
    explicit WebViewDownloadDelegate(std::shared_ptr<RecentSaves> saves) : m_saves(std::move(saves)) {}

    Result<std::filesystem::path> on_download_started(const shell::DownloadInfo& info) override;
    void on_download_finished(const shell::DownloadInfo& info, const std::filesystem::path& path) override;
    void on_download_failed(const shell::DownloadInfo& info, const std::filesystem::path& path,
                            const std::string& error) override;

private:
    struct Pending {
        SaveTarget target;
        bool page_data;  // a data: or blob: address: the page may have saved it already
        // For blob: addresses, whether the page script handed the address out itself (and so may
        // be reading the object to save it).
        std::shared_future<bool> recorded_by_page;
        std::shared_ptr<platform::PartialFile> partial;  // whose place the web view writes into
    };
    std::shared_ptr<RecentSaves> m_saves;
    // Main thread only, as the shell calls the delegate (checked in debug builds).
    std::map<std::filesystem::path, Pending> m_pending;
};

}  // namespace tovix::app::invoke
