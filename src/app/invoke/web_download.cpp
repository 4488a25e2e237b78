#include "app/invoke/web_download.h"

#include <cstdio>
#include <vector>

#include "app/invoke/download_messages.h"
#include "app/invoke/toast.h"
#include "app/page_scripts.h"
#include "json/value.h"
#include "platform/partial_files.h"
#include "shell/main_thread.h"
#include "shell/runtime.h"
#include "util/free_file_path.h"

namespace tovix::app::invoke {
namespace {

// How long a finished data: download waits for the page's save of the same bytes. The page sends
// data: contents during the click, before the web view starts its copy, so only the reading of the
// message lies between them.
constexpr auto k_data_pairing_wait = std::chrono::seconds(5);
// How long a blob: download whose address the page script handed out waits for the page's save:
// the page reads the object first, which takes seconds for large files. When no save comes the
// copy is kept, so nothing is lost.
constexpr auto k_blob_pairing_wait = std::chrono::seconds(60);
// How long a finished blob: download waits for the page's answer whether its script handed the
// address out. The question is asked when the download starts; without an answer in time the
// copy is kept.
constexpr auto k_page_answer_wait = std::chrono::seconds(10);

bool is_page_data(const std::string& url) { return url.rfind("data:", 0) == 0 || url.rfind("blob:", 0) == 0; }

void toast(const shell::WindowPtr& window, DownloadMessageKind kind) {
    if (window) show_toast(*window, get_download_message(kind));
}

}  // namespace

Result<std::filesystem::path> WebViewDownloadDelegate::on_download_started(const shell::DownloadInfo& info) {
    TOVIX_REQUIRE_MAIN_THREAD();
    auto target = make_save_target(info.suggested_filename);
    if (!target) target = make_save_target("download");
    if (!target) {
        toast(info.window, DownloadMessageKind::Start);
        toast(info.window, DownloadMessageKind::Failure);
        return unexpected(std::move(target).error());
    }
    const bool page_data = is_page_data(info.url);
    // The page's own data is only announced once it is known not to be a copy of a save the page
    // script made itself.
    if (!page_data) toast(info.window, DownloadMessageKind::Start);
    // The web view writes into the place of a partial file of the program's own, under the same
    // hidden name as the commands' downloads, so that it is handled as theirs are at the end of
    // the program and at the next start.
    auto partial = platform::PartialFile::create(target->folder, target->name);
    if (!partial) {
        if (page_data) toast(info.window, DownloadMessageKind::Start);
        toast(info.window, DownloadMessageKind::Failure);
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
            "(function(){var u=" + json::quote(info.url) + ";function has(w){var c;try{c=w." +
            std::string(k_blob_cache_global) +
            ";if(c instanceof w.Map&&c.has(u))return true;}"
            "catch(e){}for(var i=0;i<w.frames.length;i++){if(has(w.frames[i]))return true;}return false;}"
            "return has(window);})()";
        auto handed = info.window->evaluate_for_value(
            script, [answer](Result<std::string> value) { answer->set_value(value && *value == "true"); });
        if (!handed) answer->set_value(false);
    }
    m_pending.emplace(path, std::move(pending));
    return path;
}

void WebViewDownloadDelegate::on_download_finished(const shell::DownloadInfo& info,
                                                   const std::filesystem::path& path) {
    TOVIX_REQUIRE_MAIN_THREAD();
    auto node = m_pending.extract(path);
    if (node.empty()) return;
    Pending pending = std::move(node.mapped());
    shell::WindowPtr window = info.window;
    const bool page_data = pending.page_data;
    auto started = shell::spawn([window, path, pending = std::move(pending), saves = m_saves] {
        // The web view has put its file in the place of the program's: the lock moves to it.
        if (auto locked = pending.partial->relock(); !locked) {
            if (pending.page_data) toast(window, DownloadMessageKind::Start);
            toast(window, DownloadMessageKind::Failure);
            return;
        }
        if (pending.page_data) {
            std::chrono::milliseconds wait = k_data_pairing_wait;
            if (pending.recorded_by_page.valid()) {
                const bool recorded =
                    pending.recorded_by_page.wait_for(k_page_answer_wait) == std::future_status::ready &&
                    pending.recorded_by_page.get();
                wait = recorded ? k_blob_pairing_wait : std::chrono::milliseconds(0);
            }
            if (window && saves->take_save_matching_file(window->label(), path, wait)) return;
            toast(window, DownloadMessageKind::Start);
        }
        util::FreeNameChooser chooser(pending.target.path);
        auto moved =
            pending.partial->commit([&chooser](const std::string* taken) { return chooser.choose(taken); });
        if (!moved) {
            toast(window, DownloadMessageKind::Failure);
            return;
        }
        toast(window, DownloadMessageKind::Success);
    });
    if (!started) {
        // Without a thread the file cannot be looked at or given its name: it is dropped, as a
        // failed download is.
        std::fprintf(stderr, "tovix: a finished download is dropped: %s\n", started.error().c_str());
        if (page_data) toast(window, DownloadMessageKind::Start);
        toast(window, DownloadMessageKind::Failure);
    }
}

void WebViewDownloadDelegate::on_download_failed(const shell::DownloadInfo& info,
                                                 const std::filesystem::path& path, const std::string&) {
    TOVIX_REQUIRE_MAIN_THREAD();
    auto node = m_pending.extract(path);
    if (node.empty()) return;
    node.mapped().partial.reset();  // removes what was written
    if (node.mapped().page_data) toast(info.window, DownloadMessageKind::Start);
    toast(info.window, DownloadMessageKind::Failure);
}

}  // namespace tovix::app::invoke
