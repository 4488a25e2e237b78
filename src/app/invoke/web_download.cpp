#include "app/invoke/web_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <vector>

#include "platform/files.h"
#include "shell/runtime.h"
#include "util/free_file_path.h"
#include "util/toast.h"

namespace tovix::app {
namespace {

// How long a page's own save and the web view's copy of it may lie apart.
constexpr auto k_pairing_window = std::chrono::seconds(10);
// How long a finished data: or blob: download waits for the page's save of the same bytes, which
// reads the data asynchronously and may come later.
constexpr auto k_pairing_wait = std::chrono::milliseconds(2000);

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

bool is_page_data(const std::string& url) { return url.rfind("data:", 0) == 0 || url.rfind("blob:", 0) == 0; }

std::filesystem::path hidden_path(const SaveTarget& target) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    struct stat st;
    for (;;) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        std::filesystem::path path = target.folder / ("." + target.name + "." + suffix + ".part");
        if (::lstat(path.c_str(), &st) != 0) return path;
    }
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void toast(const shell::WindowPtr& window, util::DownloadMessageKind kind) {
    if (window) util::show_toast(*window, util::get_download_message(kind));
}

}  // namespace

RecentSaves& RecentSaves::instance() {
    static RecentSaves saves;
    return saves;
}

void RecentSaves::expire(std::chrono::steady_clock::time_point now) {
    while (!m_entries.empty() && now - m_entries.front().at > k_pairing_window) m_entries.pop_front();
}

void RecentSaves::record(std::string_view window_label, std::span<const std::uint8_t> bytes) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(m_lock);
        expire(now);
        m_entries.push_back({std::string(window_label), bytes.size(), fnv1a(bytes), now});
    }
    m_recorded.notify_all();
}

bool RecentSaves::take(std::string_view window_label, std::span<const std::uint8_t> bytes,
                       std::chrono::milliseconds wait) {
    const std::uint64_t size = bytes.size();
    const std::uint64_t hash = fnv1a(bytes);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock lock(m_lock);
    for (;;) {
        expire(std::chrono::steady_clock::now());
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->label == window_label && it->size == size && it->hash == hash) {
                m_entries.erase(it);
                return true;
            }
        }
        if (m_recorded.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
}

Result<std::filesystem::path> WebDownloads::on_download_started(const shell::DownloadInfo& info) {
    auto target = make_save_target(info.suggested_filename);
    if (!target) target = make_save_target("download");
    if (!target) {
        toast(info.window, util::DownloadMessageKind::Start);
        toast(info.window, util::DownloadMessageKind::Failure);
        return unexpected(std::move(target).error());
    }
    const bool page_data = is_page_data(info.url);
    // The page's own data is only announced once it is known not to be a copy of a save the page
    // script made itself.
    if (!page_data) toast(info.window, util::DownloadMessageKind::Start);
    std::filesystem::path path = hidden_path(*target);
    m_pending.emplace(path, Pending{std::move(target).value(), page_data});
    return path;
}

void WebDownloads::on_download_finished(const shell::DownloadInfo& info, const std::filesystem::path& path) {
    auto node = m_pending.extract(path);
    if (node.empty()) return;
    Pending pending = std::move(node.mapped());
    shell::WindowPtr window = info.window;
    shell::spawn([window, path, pending = std::move(pending)] {
        if (pending.page_data) {
            const std::vector<std::uint8_t> bytes = read_file(path);
            if (window && RecentSaves::instance().take(window->label(), bytes, k_pairing_wait)) {
                ::unlink(path.c_str());
                return;
            }
            toast(window, util::DownloadMessageKind::Start);
        }
        util::FreeNameChooser chooser(pending.target.path);
        std::string taken_name;
        for (const std::string* taken = nullptr;; taken = &taken_name) {
            const std::string name = chooser.choose(taken);
            auto moved = platform::move_no_replace(path, name);
            if (moved) break;
            if (moved.error().code != EEXIST) {
                ::unlink(path.c_str());
                toast(window, util::DownloadMessageKind::Failure);
                return;
            }
            taken_name = name;
        }
        toast(window, util::DownloadMessageKind::Success);
    });
}

void WebDownloads::on_download_failed(const shell::DownloadInfo& info, const std::filesystem::path& path,
                                      const std::string&) {
    auto node = m_pending.extract(path);
    if (node.empty()) return;
    ::unlink(path.c_str());
    if (node.mapped().page_data) toast(info.window, util::DownloadMessageKind::Start);
    toast(info.window, util::DownloadMessageKind::Failure);
}

}  // namespace tovix::app
