// Which downloads that the web view starts by itself may go on.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace tovix::shell {

// The origin of an address, "scheme://host[:port]" in lower case without user information; empty
// when it has none (about:, data:, "null").
std::string origin_of(std::string_view url);

// A document of another origin than the window's top document may not start a download without a
// user gesture, whether it loads the file into a frame or moves the top window to it. The web view
// names neither the document that started a navigation nor the gesture of a download, so the
// policy is told what the web view does say, as it decides navigations and commits the top
// document, and judges a download by its address and its request's referrer: the document that
// started it (on a redirect, the one that started the first request). A download whose starter
// cannot be told (no referrer) counts as another origin's. One per window; main thread.
class WebDownloadPolicy {
public:
    // The window's top document, once the web view has committed it. While the top window loads
    // another address, the web view's own address already names that one; the top document is
    // still the one before.
    void note_top_document(std::string_view url);
    // A navigation of any frame that the web view decided.
    void note_navigation(std::string_view url, bool user_gesture);
    // A page's download link to a data: address was clicked in a document of the top document's
    // origin (`same_origin_as_top`) or of another.
    void note_page_link(std::string_view url, bool same_origin_as_top);

    // Whether a download of `url`, whose request came with `referrer` (empty when none), may go on.
    bool allows(std::string_view url, std::string_view referrer) const;

private:
    // What the web view or a page script said of a load that may turn into a download.
    struct LoadReport {
        enum class Source { NavigationDecision, PageLinkClick } source;
        std::string url;
        bool user_gesture = false;           // a navigation that the user started
        bool clicked_in_top_origin = false;  // a link clicked in a document of the top document's origin
    };
    void keep(LoadReport report);

    static constexpr std::size_t k_reports_kept = 64;
    std::deque<LoadReport> m_reports;  // newest last
    std::string m_top_origin;          // empty until a top document with an origin is committed
};

}  // namespace tovix::shell
