// The GTK backend's application: its windows, plug-ins and web contexts.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/gtk/gtk_menu.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/main_loop.h"

namespace tovix::shell::gtk {

GtkShellApp::GtkShellApp(AppDefinition parts, Context context)
    : m_definition(std::move(parts)), m_context(std::move(context)) {}

GtkShellApp::~GtkShellApp() = default;

// The result shares ownership, so a window found here stays alive for the caller even if it is
// removed from the map after the lock is released.
WindowPtr GtkShellApp::get_window(std::string_view label) {
    std::lock_guard lock(m_windows_lock);
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second;
}

Plugin* GtkShellApp::find_plugin(std::string_view name) {
    TOVIX_REQUIRE_MAIN_THREAD();
    for (auto& plugin : m_definition.plugins) {
        if (plugin->name() == name) return plugin.get();
    }
    return nullptr;
}

Status<> GtkShellApp::open_in_default_browser(const std::string& url) { return open_default_browser(url); }

// The qualified name is needed: inside the class a plain post_to_main would find this method and
// call itself.
bool GtkShellApp::post_to_main(std::function<void()> fn) { return gtk::post_to_main(std::move(fn)); }

void GtkShellApp::exit(int status) {
    TOVIX_REQUIRE_MAIN_THREAD();
    std::fflush(nullptr);
    std::exit(status);
}

void GtkShellApp::add_window(std::shared_ptr<GtkShellWindow> window) {
    std::lock_guard lock(m_windows_lock);
    // std::move is only a cast here; the pointer is emptied inside the assignment, after label()
    // has been read. A window already held under the label is replaced.
    m_windows[window->label()] = std::move(window);
}

void GtkShellApp::remove_window(const std::string& label) {
    // Decided under the lock, acted on after it: the main loop is told to quit without
    // m_windows_lock being held.
    bool last = false;
    {
        std::lock_guard lock(m_windows_lock);
        m_windows.erase(label);
        last = m_windows.empty();
    }
    if (last) gtk_main_quit();
}

void GtkShellApp::dispatch_window_event(WindowEvent& event) {
    for (auto& plugin : m_definition.plugins) plugin->on_window_event(event);
    for (auto& handler : m_definition.window_handlers) handler(event);
}

namespace {

// The web view needs a folder that it can write in; without one every login would be lost unseen.
Status<> check_data_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    const auto status = std::filesystem::status(dir, ec);
    if (ec || !std::filesystem::exists(status))
        return unexpected("the data folder " + dir.string() + " does not exist");
    if (!std::filesystem::is_directory(status))
        return unexpected("the data folder " + dir.string() + " is not a folder");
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
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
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
        apply_proxy_environment(webkit_web_context_get_website_data_manager(context));
        m_default_context_ready = true;
    }
    return context;
}

// Drops the references held here; pointers handed out by web_context_for must not be used
// afterwards without a reference of their own.
void GtkShellApp::release_web_contexts() { m_web_contexts.clear(); }

}  // namespace tovix::shell::gtk
