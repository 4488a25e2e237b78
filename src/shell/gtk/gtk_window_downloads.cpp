// The GTK window's side of the downloads' policy: what the web view and the page scripts say of the
// loads that may turn into downloads, and the judgement of a download the web view starts itself.
#include "shell/gtk/gtk_shell.h"
#include "shell/main_thread.h"

namespace tovix::shell::gtk {

// Feeds the policy that download_allowed later asks, passing on whether a user gesture started the
// navigation.
void GtkShellWindow::note_navigation_for_downloads(WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri) m_download_policy.note_navigation(uri, webkit_navigation_action_is_user_gesture(action));
}

void GtkShellWindow::on_top_document_committed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // A load reports several events; by the commit the view's address is final, with any redirects
    // followed.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<GtkShellWindow*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    self->m_download_policy.note_top_document(uri ? uri : "");
}

// The notice is a string of JSON holding an object with the string members url, origin and top;
// anything else is dropped before it reaches the policy.
void GtkShellWindow::on_download_notice(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                        gpointer data) {
    auto* self = static_cast<GtkShellWindow*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    // jsc_value_to_string returns memory the caller must free, hence the owning pointer.
    GFreePtr<char> text(jsc_value_to_string(value));
    auto notice = json::parse(text.get());
    if (!notice || !notice->is_object()) return;
    const json::Value* url = notice->find("url");
    const json::Value* origin = notice->find("origin");
    const json::Value* top = notice->find("top");
    if (!url || !origin || !top || !url->is_string() || !origin->is_string() || !top->is_string()) return;
    // An empty top counts as the same origin. Otherwise both must reduce to one non-empty origin:
    // two values that origin_of turns into empty strings would compare equal, yet do not match.
    const bool same_origin =
        top->as_string().empty() || (!origin_of(origin->as_string()).empty() &&
                                     origin_of(origin->as_string()) == origin_of(top->as_string()));
    self->m_download_policy.note_page_link(url->as_string(), same_origin);
}

bool GtkShellWindow::download_allowed(WebKitDownload* download) {
    TOVIX_REQUIRE_MAIN_THREAD();
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return false;
    // Stays null when the request has no HTTP headers or no Referer, and the policy then gets an
    // empty string. The text belongs to the headers, so it is not freed here.
    const char* referrer = nullptr;
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
        referrer = soup_message_headers_get_one(headers, "Referer");
    }
    return m_download_policy.allows(uri, referrer ? referrer : "");
}

}  // namespace tovix::shell::gtk
