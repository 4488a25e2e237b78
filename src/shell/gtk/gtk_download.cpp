// Downloads the web view starts by itself, handed to the program's download delegate.
#include <cstdio>
#include <memory>
#include <string>

#include "shell/gtk/gtk_shell.h"

namespace tovix::shell::gtk {
namespace {

struct DownloadState {
    GtkShellApp* app;
    DownloadInfo info;
    std::filesystem::path path;
    std::string error;
    bool failed = false;
    bool decided = false;
};

void free_download_state(gpointer data) { delete static_cast<DownloadState*>(data); }

DownloadState* download_state_of(WebKitDownload* download) {
    return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), "tovix-download"));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    DownloadState* t = download_state_of(download);
    const auto& delegate = t->app->definition().download_delegate;
    t->info.suggested_filename = suggested ? suggested : "";
    // The destination is always decided here: left alone, the web view saves under the suggested
    // name and may replace a file that is already there.
    if (!delegate || !t->info.window) {
        webkit_download_cancel(download);
        return TRUE;
    }
    auto path = delegate->on_download_started(t->info);
    if (!path) {
        std::fprintf(stderr, "tovix: a download was not started: %s\n", path.error().c_str());
        webkit_download_cancel(download);
        return TRUE;
    }
    t->decided = true;
    t->path = std::move(path).value();
    // The delegate may have put an empty file of its own there (to hold a lock on the name).
    webkit_download_set_allow_overwrite(download, TRUE);
    GFreePtr<gchar> uri(g_filename_to_uri(t->path.c_str(), nullptr, nullptr));
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
    DownloadState* t = download_state_of(download);
    t->failed = true;
    t->error = error ? error->message : "download failed";
}

void on_finished(WebKitDownload* download, gpointer) {
    DownloadState* t = download_state_of(download);
    const auto& delegate = t->app->definition().download_delegate;
    if (!delegate || !t->decided) return;
    // The web view reports a connection that ended early as a finished download: a body shorter
    // than the length the server announced is a failure.
    if (!t->failed) {
        WebKitURIResponse* response = webkit_download_get_response(download);
        const guint64 expected = response ? webkit_uri_response_get_content_length(response) : 0;
        const guint64 received = webkit_download_get_received_data_length(download);
        if (expected > 0 && received < expected) {
            t->failed = true;
            t->error = "the connection ended after " + std::to_string(received) + " of " +
                       std::to_string(expected) + " bytes";
        }
    }
    if (t->failed) {
        delegate->on_download_failed(t->info, t->path, t->error);
    } else {
        delegate->on_download_finished(t->info, t->path);
    }
}

}  // namespace

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* app = static_cast<GtkShellApp*>(data);
    GtkShellWindow* window = nullptr;
    if (WebKitWebView* view = webkit_download_get_web_view(download)) {
        window = static_cast<GtkShellWindow*>(g_object_get_data(G_OBJECT(view), "tovix-window"));
    }
    // A document of another origin than the top document that starts a download without the user's
    // say, in its own frame or by moving the top window, gets nothing: no file, no toast.
    if (window && !window->download_allowed(download)) {
        webkit_download_cancel(download);
        return;
    }
    auto* t = new DownloadState{app, {}, {}, {}};
    if (window) t->info.window = window->shared_from_this();
    if (WebKitURIRequest* request = webkit_download_get_request(download)) {
        if (const char* uri = webkit_uri_request_get_uri(request)) t->info.url = uri;
    }
    g_object_set_data_full(G_OBJECT(download), "tovix-download", t, free_download_state);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace tovix::shell::gtk
