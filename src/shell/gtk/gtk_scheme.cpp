// The shell's own origin on the web view: its address scheme, serving the program's built-in files.
#include <string>

#include "shell/gtk/gtk_shell.h"
#include "shell/origin.h"

namespace tovix::shell::gtk {
namespace {

// A string literal with static storage, as finish needs for the bytes it is given.
constexpr std::string_view k_not_found_page =
    "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Not found</title></head>\n"
    "<body><h1>Not found</h1><p>The program holds no such page.</p></body></html>\n";

// Wraps the bytes in a stream without copying them. WebKit may read the stream after this returns,
// so a caller must not pass a local buffer.
void finish(WebKitURISchemeRequest* request, int status, std::string_view media_type,
            std::string_view bytes) {
    // The bytes live as long as the program, so the stream reads them where they are.
    GObjectPtr<GInputStream> stream(
        g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    // A string_view need not end in a null character, which the C function requires.
    const std::string type(media_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const std::vector<AppAsset>*>(data);
    const AppAsset* asset = nullptr;
    GOwned<GUri, g_uri_unref> uri(
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr));
    if (uri) {
        const char* host = g_uri_get_host(uri.get());
        if (host && g_ascii_strcasecmp(host, std::string(k_app_host).c_str()) == 0) {
            GFreePtr<char> path(g_uri_unescape_string(g_uri_get_path(uri.get()), nullptr));
            if (path.get()) asset = find_app_asset(*assets, path.get());
        }
    }
    if (!asset) {
        finish(request, 404, "text/html; charset=utf-8", k_not_found_page);
        return;
    }
    finish(request, 200, app_asset_media_type(asset->path), asset->bytes);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const std::vector<AppAsset>& assets) {
    // The context keeps the bare address of `assets` and frees nothing, hence the null last
    // argument. The const_cast only fits the untyped parameter; on_app_request casts back to
    // const.
    webkit_web_context_register_uri_scheme(context, std::string(k_app_scheme).c_str(), on_app_request,
                                           const_cast<std::vector<AppAsset>*>(&assets), nullptr);
}

}  // namespace tovix::shell::gtk
