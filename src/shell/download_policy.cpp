#include "shell/download_policy.h"

#include "base/ascii.h"
#include "shell/access.h"

namespace tovix::shell {

std::string origin_of(std::string_view url) {
    const auto authority = address_authority(url);
    if (!authority || authority->empty()) return {};
    return ascii_lowered(std::string(url.substr(0, url.find(':'))) + "://" + std::string(*authority));
}

void WebDownloadPolicy::remember(Seen seen) {
    m_seen.push_back(std::move(seen));
    if (m_seen.size() > k_remembered) m_seen.pop_front();
}

void WebDownloadPolicy::note_navigation(std::string_view url, bool user_gesture) {
    remember(Seen{Seen::Kind::Navigation, std::string(url), user_gesture, false});
}

void WebDownloadPolicy::note_response(std::string_view url, bool main_frame) {
    remember(Seen{Seen::Kind::Response, std::string(url), false, main_frame});
}

void WebDownloadPolicy::note_page_link(std::string_view url, bool same_origin_as_top) {
    remember(Seen{Seen::Kind::PageLink, std::string(url), false, same_origin_as_top});
}

bool WebDownloadPolicy::allows(std::string_view url, std::string_view referrer,
                               std::string_view top_url) const {
    // What the web view last said of this address decides first: the top document's own answer,
    // or a navigation the user started.
    const Seen* latest[3] = {nullptr, nullptr, nullptr};
    for (auto it = m_seen.rbegin(); it != m_seen.rend(); ++it) {
        if (it->url != url) continue;
        const Seen*& slot = latest[static_cast<int>(it->kind)];
        if (!slot) slot = &*it;
    }
    const Seen* navigation = latest[static_cast<int>(Seen::Kind::Navigation)];
    const Seen* response = latest[static_cast<int>(Seen::Kind::Response)];
    const Seen* link = latest[static_cast<int>(Seen::Kind::PageLink)];
    if ((response && response->main_frame) || (navigation && navigation->user_gesture) ||
        (link && link->main_frame)) {
        return true;
    }
    const std::string top = origin_of(top_url);
    if (top.empty()) return false;
    constexpr std::string_view blob = "blob:";
    if (url.substr(0, blob.size()) == blob) return origin_of(url.substr(blob.size())) == top;
    return origin_of(referrer) == top;
}

}  // namespace tovix::shell
