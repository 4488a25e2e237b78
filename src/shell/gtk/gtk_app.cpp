#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/gtk/gtk_menu.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/main_loop.h"

namespace tovix::shell::gtk {
namespace {

void set_default_icon(const std::vector<std::uint8_t>& png) {
    if (png.empty()) return;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    GErrorPtr error;
    if (!gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), error.out()) ||
        !gdk_pixbuf_loader_close(loader.get(), error.out())) {
        std::fprintf(stderr, "tovix: the window icon does not load: %s\n", message_of(error, ""));
        return;
    }
    gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

// The web view follows the proxy variables of the environment, the Linux convention, like the
// program's own HTTP client; without them it uses the desktop's proxy settings.
void apply_proxy_environment(WebKitWebsiteDataManager* manager) {
    auto env = [](const char* lower, const char* upper) -> const char* {
        const char* v = std::getenv(lower);
        if (!v || !*v) v = std::getenv(upper);
        return v && *v ? v : nullptr;
    };
    const char* http = env("http_proxy", "HTTP_PROXY");
    const char* https = env("https_proxy", "HTTPS_PROXY");
    const char* all = env("all_proxy", "ALL_PROXY");
    if (!http && !https && !all) return;
    const char* no_proxy = env("no_proxy", "NO_PROXY");
    GStrvPtr ignore(no_proxy ? g_strsplit(no_proxy, ",", -1) : nullptr);
    GOwned<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> settings(
        webkit_network_proxy_settings_new(all, ignore.get()));
    if (http) webkit_network_proxy_settings_add_proxy_for_scheme(settings.get(), "http", http);
    if (https) webkit_network_proxy_settings_add_proxy_for_scheme(settings.get(), "https", https);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           settings.get());
}

}  // namespace

GtkShellApp::GtkShellApp(Builder::Parts parts, Context context)
    : m_parts(std::move(parts)), m_context(std::move(context)) {}

GtkShellApp::~GtkShellApp() = default;

WindowPtr GtkShellApp::get_window(std::string_view label) {
    std::lock_guard lock(m_windows_lock);
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second;
}

Plugin* GtkShellApp::find_plugin(std::string_view name) {
    for (auto& plugin : m_parts.plugins) {
        if (plugin->name() == name) return plugin.get();
    }
    return nullptr;
}

void GtkShellApp::exit(int status) {
    std::fflush(nullptr);
    std::exit(status);
}

std::shared_ptr<PageWindow> GtkShellApp::page_window(std::string_view label) {
    return std::dynamic_pointer_cast<GtkShellWindow>(get_window(label));
}

Status<> GtkShellApp::open_in_default_browser(const std::string& url) { return open_default_browser(url); }

bool GtkShellApp::post_to_main(std::function<void()> fn) { return gtk::post_to_main(std::move(fn)); }

void GtkShellApp::add_window(std::shared_ptr<GtkShellWindow> window) {
    std::lock_guard lock(m_windows_lock);
    m_windows[window->label()] = std::move(window);
}

void GtkShellApp::remove_window(const std::string& label) {
    bool last = false;
    {
        std::lock_guard lock(m_windows_lock);
        m_windows.erase(label);
        last = m_windows.empty();
    }
    if (last) gtk_main_quit();
}

void GtkShellApp::dispatch_window_event(WindowEvent& event) {
    for (auto& plugin : m_parts.plugins) plugin->on_window_event(event);
    for (auto& handler : m_parts.window_handlers) handler(event);
}

namespace {

// The web view needs a folder that it can write in; without one every login would be lost unseen.
Status<> check_data_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    const auto status = std::filesystem::status(dir, ec);
    if (ec || !std::filesystem::exists(status)) return unexpected("the data folder " + dir.string() + " does not exist");
    if (!std::filesystem::is_directory(status)) return unexpected("the data folder " + dir.string() + " is not a folder");
    // Permission bits do not tell (they do not bind every user, and a file system can be read-only),
    // so a file is made and removed again.
    std::string probe = (dir / ".tovix-write-check-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return unexpected("the data folder " + dir.string() + " cannot be written: " + std::strerror(errno));
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return Ok{};
}

}  // namespace

Result<WebKitWebContext*> GtkShellApp::web_context_for(const std::filesystem::path& data_dir) {
    auto it = m_web_contexts.find(data_dir);
    if (it != m_web_contexts.end()) return it->second.get();
    if (auto usable = check_data_folder(data_dir); !usable) return unexpected(std::move(usable).error());
    const std::filesystem::path cache_dir =
        std::filesystem::path(g_get_user_cache_dir()) / data_dir.filename();
    GObjectPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                     "base-cache-directory", cache_dir.c_str(), nullptr)));
    // Cookies live in memory unless they are given a store: keep them in the data folder so that
    // a login survives a restart.
    const std::string cookies = (data_dir / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    apply_proxy_environment(manager.get());
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
    WebKitWebContext* raw = context.get();
    g_signal_connect(raw, "download-started", G_CALLBACK(on_download_started), this);
    register_app_scheme(raw, m_context.app_assets);
    m_web_contexts.emplace(data_dir, std::move(context));
    return raw;
}

WebKitWebContext* GtkShellApp::default_web_context() {
    WebKitWebContext* context = webkit_web_context_get_default();
    if (!m_default_context_ready) {
        register_app_scheme(context, m_context.app_assets);
        m_default_context_ready = true;
    }
    return context;
}

void GtkShellApp::release_web_contexts() { m_web_contexts.clear(); }

Status<> open_default_browser(const std::string& url) {
    GFreePtr<gchar> scheme(g_uri_parse_scheme(url.c_str()));
    const bool web = scheme && (g_ascii_strcasecmp(scheme.get(), "http") == 0 ||
                                g_ascii_strcasecmp(scheme.get(), "https") == 0);
    if (!web) return unexpected("only http and https addresses are opened: " + url);
    GErrorPtr error;
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, error.out())) {
        return unexpected("not an address: " + std::string(message_of(error, "")));
    }
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out())) {
        return unexpected(std::string(message_of(error, "no default browser")));
    }
    return Ok{};
}

}  // namespace tovix::shell::gtk

namespace tovix::shell {

using gtk::GtkShellApp;
using gtk::GtkShellWindow;

Status<> Builder::run(Context context) && {
    // Command-line arguments are the program's business, not the toolkit's.
    if (!gtk_init_check(nullptr, nullptr)) return unexpected(std::string("the display cannot be opened"));
    gtk::start_main_loop_bookkeeping();

    auto app = std::make_unique<GtkShellApp>(std::move(*m_parts), std::move(context));
    gtk::set_default_icon(app->context().window_icon);

    for (auto& plugin : app->parts().plugins) {
        auto status = plugin->setup(*app, app->context());
        if (!status) return unexpected("plug-in " + plugin->name() + " failed to set up: " + status.error());
    }
    std::unique_ptr<gtk::GtkTray> tray;
    if (app->parts().tray) {
        auto shown = gtk::create_tray(*app, *app->parts().tray);
        if (!shown) return unexpected(std::move(shown).error());
        tray = std::move(shown).value();
    }

    SetupHook setup = std::move(app->parts().setup);
    if (auto status = setup(*app); !status) return unexpected(std::move(status).error());

    gtk_main();

    gtk::stop_accepting_requests();
    for (auto& plugin : app->parts().plugins) plugin->on_exit(*app);
    app->release_web_contexts();
    // The process ends next. Its windows are gone; the application, its tray and its plug-ins are
    // left standing rather than taken apart on a toolkit whose loop is over.
    (void)app.release();
    (void)tray.release();
    return Ok{};
}

Result<WindowPtr> WindowBuilder::build() {
    if (!gtk::is_main_thread()) return unexpected(std::string("windows are built on the main thread"));
    if (m_settings.file_drop) {
        return unexpected(std::string("this shell raises no file-drop events: turn its file-drop handling off"));
    }
    auto* app = dynamic_cast<GtkShellApp*>(&m_app);
    if (!app) return unexpected(std::string("not an application of this shell"));
    if (app->get_window(m_settings.label)) {
        return unexpected("a window labelled " + m_settings.label + " already exists");
    }
    auto window = std::make_shared<GtkShellWindow>(*app, m_settings);
    if (auto status = window->create(); !status) return unexpected(std::move(status).error());
    app->add_window(window);
    for (auto& plugin : app->parts().plugins) plugin->on_window_created(*window);
    return WindowPtr(window);
}

}  // namespace tovix::shell
