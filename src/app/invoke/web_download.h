// Downloads that the web view starts by itself (an attachment answer, a link no page script took):
// saved like the page commands' files, directly inside the Downloads folder under a free name,
// never replacing anything, with the same toasts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "app/invoke/save_target.h"
#include "shell/download.h"

namespace tovix::app {

// The bytes that pages recently handed to the save-bytes command. When the page script saves a
// data: or blob: address itself, the web view starts its own download of the same address as
// well; that copy is recognised by its bytes and not saved a second time. Thread-safe.
class RecentSaves {
public:
    static RecentSaves& instance();

    void record(std::string_view window_label, std::span<const std::uint8_t> bytes);
    // True when a save of exactly these bytes from that window was recorded, or is recorded within
    // `wait`; the record is used up.
    bool take(std::string_view window_label, std::span<const std::uint8_t> bytes, std::chrono::milliseconds wait);
    // The same for the bytes of a file, read in pieces: a copy is not held whole to be compared.
    bool take_file(std::string_view window_label, const std::filesystem::path& path, std::chrono::milliseconds wait);

private:
    struct Entry {
        std::string label;
        std::uint64_t size;
        std::uint64_t hash;
        std::chrono::steady_clock::time_point at;
    };
    void expire(std::chrono::steady_clock::time_point now);
    bool take(std::string_view window_label, std::uint64_t size, std::uint64_t hash, std::chrono::milliseconds wait);

    std::mutex m_lock;
    std::condition_variable m_recorded;
    std::deque<Entry> m_entries;
};

class WebDownloads final : public shell::DownloadDelegate {
public:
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
    std::map<std::filesystem::path, Pending> m_pending;  // main thread only
};

}  // namespace tovix::app
