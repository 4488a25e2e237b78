#include "app/invoke/web_download.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

#include "json/value.h"
#include "platform/files.h"
#include "shell/runtime.h"
#include "util/free_file_path.h"
#include "util/toast.h"

namespace tovix::app {
namespace {

// How long a page's own save and the web view's copy of it may lie apart.
constexpr auto k_pairing_window = std::chrono::seconds(120);
// How long a finished data: download waits for the page's save of the same bytes. The page sends
// data: contents during the click, before the web view starts its copy, so only the reading of the
// message lies between them.
constexpr auto k_data_pairing_wait = std::chrono::seconds(5);
// How long a blob: download whose address the page script handed out waits for the page's save:
// the page reads the object first, which takes seconds for large files. When no save comes the
// copy is kept, so nothing is lost.
constexpr auto k_blob_pairing_wait = std::chrono::seconds(60);

// FNV-1a in eight lanes (byte i goes to lane i mod 8), so that bytes can be hashed in pieces and
// the lanes' chains run side by side.
class BytesHash {
public:
    void add(std::span<const std::uint8_t> bytes) {
        // Kept in locals: the bytes could alias the members, which would keep them in memory.
        std::uint64_t lanes[8];
        std::copy(std::begin(m_lanes), std::end(m_lanes), lanes);
        std::uint64_t count = m_count;
        std::size_t i = 0;
        for (; i < bytes.size() && count % 8 != 0; ++i, ++count) lanes[count % 8] = (lanes[count % 8] ^ bytes[i]) * k_prime;
        for (; i + 8 <= bytes.size(); i += 8, count += 8) {
            for (std::size_t lane = 0; lane < 8; ++lane) lanes[lane] = (lanes[lane] ^ bytes[i + lane]) * k_prime;
        }
        for (; i < bytes.size(); ++i, ++count) lanes[count % 8] = (lanes[count % 8] ^ bytes[i]) * k_prime;
        std::copy(std::begin(lanes), std::end(lanes), m_lanes);
        m_count = count;
    }
    std::uint64_t value() const {
        std::uint64_t h = m_count;
        for (std::uint64_t lane : m_lanes) h = (h ^ lane) * k_prime;
        return h;
    }

private:
    static constexpr std::uint64_t k_prime = 0x100000001b3ULL;
    static constexpr std::uint64_t k_basis = 0xcbf29ce484222325ULL;
    std::uint64_t m_lanes[8] = {k_basis, k_basis, k_basis, k_basis, k_basis, k_basis, k_basis, k_basis};
    std::uint64_t m_count = 0;
};

std::uint64_t hash_of(std::span<const std::uint8_t> bytes) {
    BytesHash hash;
    hash.add(bytes);
    return hash.value();
}

bool is_page_data(const std::string& url) { return url.rfind("data:", 0) == 0 || url.rfind("blob:", 0) == 0; }

// The size and hash of a file's bytes, read a megabyte at a time.
std::pair<std::uint64_t, std::uint64_t> hash_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> piece(1 << 20);
    BytesHash hash;
    std::uint64_t size = 0;
    while (in) {
        in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        hash.add(std::span<const std::uint8_t>(piece.data(), got));
        size += got;
    }
    return {size, hash.value()};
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
        m_entries.push_back({std::string(window_label), bytes.size(), hash_of(bytes), now});
    }
    m_recorded.notify_all();
}

bool RecentSaves::take(std::string_view window_label, std::span<const std::uint8_t> bytes,
                       std::chrono::milliseconds wait) {
    return take(window_label, bytes.size(), hash_of(bytes), wait);
}

bool RecentSaves::take_file(std::string_view window_label, const std::filesystem::path& path,
                            std::chrono::milliseconds wait) {
    const auto [size, hash] = hash_file(path);
    return take(window_label, size, hash, wait);
}

bool RecentSaves::take(std::string_view window_label, std::uint64_t size, std::uint64_t hash,
                       std::chrono::milliseconds wait) {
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
    // The web view writes into the place of a partial file of the program's own, under the same
    // hidden name as the commands' downloads, so that it is handled as theirs are at the end of
    // the program and at the next start.
    auto partial = platform::PartialFile::create(target->folder, target->name);
    if (!partial) {
        if (page_data) toast(info.window, util::DownloadMessageKind::Start);
        toast(info.window, util::DownloadMessageKind::Failure);
        return unexpected(std::move(partial).error().message);
    }
    std::filesystem::path path = partial->path();
    Pending pending{std::move(target).value(),
                    page_data,
                    {},
                    std::make_shared<platform::PartialFile>(std::move(partial).value())};
    if (info.url.rfind("blob:", 0) == 0 && info.window) {
        // The page script keeps every object address it handed out; only those can be saved by
        // the script as well. Asked now, while the page that clicked is still shown, of the top
        // document and of every frame of its origin, where the page scripts run too.
        auto answer = std::make_shared<std::promise<bool>>();
        pending.recorded_by_page = answer->get_future().share();
        const std::string script =
            "(function(){var u=" + json::quote(info.url) +
            ";function has(w){var c;try{c=w.blobToUrlCaches;if(c instanceof w.Map&&c.has(u))return true;}"
            "catch(e){}for(var i=0;i<w.frames.length;i++){if(has(w.frames[i]))return true;}return false;}"
            "return has(window);})()";
        auto handed = info.window->evaluate_for_value(script, [answer](Result<std::string> value) {
            answer->set_value(value && *value == "true");
        });
        if (!handed) answer->set_value(false);
    }
    m_pending.emplace(path, std::move(pending));
    return path;
}

void WebDownloads::on_download_finished(const shell::DownloadInfo& info, const std::filesystem::path& path) {
    auto node = m_pending.extract(path);
    if (node.empty()) return;
    Pending pending = std::move(node.mapped());
    shell::WindowPtr window = info.window;
    const bool page_data = pending.page_data;
    auto started = shell::spawn([window, path, pending = std::move(pending)] {
        // The web view has put its file in the place of the program's: the lock moves to it.
        if (auto locked = pending.partial->relock(); !locked) {
            if (pending.page_data) toast(window, util::DownloadMessageKind::Start);
            toast(window, util::DownloadMessageKind::Failure);
            return;
        }
        if (pending.page_data) {
            std::chrono::milliseconds wait = k_data_pairing_wait;
            if (pending.recorded_by_page.valid()) {
                const bool recorded = pending.recorded_by_page.wait_for(std::chrono::seconds(10)) ==
                                          std::future_status::ready &&
                                      pending.recorded_by_page.get();
                wait = recorded ? k_blob_pairing_wait : std::chrono::milliseconds(0);
            }
            if (window && RecentSaves::instance().take_file(window->label(), path, wait)) return;
            toast(window, util::DownloadMessageKind::Start);
        }
        util::FreeNameChooser chooser(pending.target.path);
        auto moved =
            pending.partial->commit([&chooser](const std::string* taken) { return chooser.choose(taken); });
        if (!moved) {
            toast(window, util::DownloadMessageKind::Failure);
            return;
        }
        toast(window, util::DownloadMessageKind::Success);
    });
    if (!started) {
        // Without a thread the file cannot be looked at or given its name: it is dropped, as a
        // failed download is.
        std::fprintf(stderr, "tovix: a finished download is dropped: %s\n", started.error().c_str());
        if (page_data) toast(window, util::DownloadMessageKind::Start);
        toast(window, util::DownloadMessageKind::Failure);
    }
}

void WebDownloads::on_download_failed(const shell::DownloadInfo& info, const std::filesystem::path& path,
                                      const std::string&) {
    auto node = m_pending.extract(path);
    if (node.empty()) return;
    node.mapped().partial.reset();  // removes what was written
    if (node.mapped().page_data) toast(info.window, util::DownloadMessageKind::Start);
    toast(info.window, util::DownloadMessageKind::Failure);
}

}  // namespace tovix::app
