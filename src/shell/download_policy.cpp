#include "shell/download_policy.h"

#include "base/ascii.h"
#include "shell/access.h"
#include "shell/main_thread.h"

namespace tovix::shell {

std::string origin_of(std::string_view url) {
    const auto authority = address_authority(url);
    if (!authority || authority->empty()) return {};
    return ascii_lowered(std::string(url.substr(0, url.find(':'))) + "://" + std::string(*authority));
}

void WebDownloadPolicy::keep(LoadReport report) {
    m_reports.push_back(std::move(report));
    if (m_reports.size() > k_reports_kept) m_reports.pop_front();
}

void WebDownloadPolicy::note_top_document(std::string_view url) {
    TOVIX_REQUIRE_MAIN_THREAD();
    m_top_origin = origin_of(url);
}

void WebDownloadPolicy::note_navigation(std::string_view url, bool user_gesture) {
    TOVIX_REQUIRE_MAIN_THREAD();
    LoadReport report{LoadReport::Source::NavigationDecision, std::string(url)};
    report.user_gesture = user_gesture;
    keep(std::move(report));
}

void WebDownloadPolicy::note_page_link(std::string_view url, bool same_origin_as_top) {
    TOVIX_REQUIRE_MAIN_THREAD();
    LoadReport report{LoadReport::Source::PageLinkClick, std::string(url)};
    report.clicked_in_top_origin = same_origin_as_top;
    keep(std::move(report));
}

bool WebDownloadPolicy::allows(std::string_view url, std::string_view referrer) const {
    TOVIX_REQUIRE_MAIN_THREAD();
    // What was last said of this address decides first: a navigation the user started, or a link
    // of the top document's origin.
    constexpr int k_sources = 2;
    const LoadReport* newest[k_sources] = {nullptr, nullptr};
    for (auto it = m_reports.rbegin(); it != m_reports.rend(); ++it) {
        if (it->url != url) continue;
        const LoadReport*& slot = newest[static_cast<int>(it->source)];
        if (!slot) slot = &*it;
    }
    const LoadReport* navigation = newest[static_cast<int>(LoadReport::Source::NavigationDecision)];
    const LoadReport* link = newest[static_cast<int>(LoadReport::Source::PageLinkClick)];
    if ((navigation && navigation->user_gesture) || (link && link->clicked_in_top_origin)) return true;
    // Else the download is the top document's own only when a document of its origin started it.
    // That the top window itself is the one that loads the file says nothing: any frame that may
    // move the top window sends it there.
    if (m_top_origin.empty()) return false;
    constexpr std::string_view blob = "blob:";
    if (url.substr(0, blob.size()) == blob) return origin_of(url.substr(blob.size())) == m_top_origin;
    return origin_of(referrer) == m_top_origin;
}

}  // namespace tovix::shell
