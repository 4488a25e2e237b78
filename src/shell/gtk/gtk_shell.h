// The GTK3 + WebKitGTK backend's application and window types.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/app_definition.h"
#include "shell/download_policy.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/page_channel.h"

namespace tovix::shell::gtk {

class GtkShellWindow;

class GtkShellApp final : public App {
public:
    GtkShellApp(AppDefinition parts, Context context);
    ~GtkShellApp() override;

    WindowPtr get_window(std::string_view label) override;
    Plugin* find_plugin(std::string_view name) override;
    Status<> open_in_default_browser(const std::string& url) override;
    bool post_to_main(std::function<void()> fn) override;
    void exit(int status) override;

    const Context& context() const { return m_context; }
    AppDefinition& definition() { return m_definition; }

    // The web context for a data folder; windows with the same folder share it. An error when the
    // folder cannot be used: it is no folder, or the program cannot write in it.
    Result<WebKitWebContext*> web_context_for(const std::filesystem::path& data_dir);
    // The default web context, for windows without a data folder of their own.
    WebKitWebContext* default_web_context();

    void add_window(std::shared_ptr<GtkShellWindow> window);
    // Called when a window is gone; ends the event loop after the last one.
    void remove_window(const std::string& label);

    void dispatch_window_event(WindowEvent& event);

    // Releases the web contexts so that the web processes can store their data before the exit.
    void release_web_contexts();

private:
    AppDefinition m_definition;
    Context m_context;
    std::mutex m_windows_lock;
    std::map<std::string, std::shared_ptr<GtkShellWindow>, std::less<>> m_windows;
    std::map<std::filesystem::path, GObjectPtr<WebKitWebContext>> m_web_contexts;
    bool m_default_context_ready = false;
};

class GtkShellWindow final : public PageWindow, public std::enable_shared_from_this<GtkShellWindow> {
public:
    GtkShellWindow(GtkShellApp& app, WindowSettings settings);
    ~GtkShellWindow() override;

    // Creates the widgets; main thread only.
    Status<> create();

    const std::string& label() const override { return m_settings.label; }
    App& app() override { return m_app; }
    Status<> run_script(std::string script) override;
    Status<> evaluate_for_value(std::string script, std::function<void(Result<std::string>)> done) override;
    Status<> show() override;
    Status<> hide() override;
    Status<> minimize() override;
    Status<> close() override;
    Status<> maximize() override;
    Status<> set_fullscreen(bool on) override;
    Status<> set_decorations(bool on) override;
    Status<> set_inner_size(double width, double height) override;
    Status<> set_outer_position(PhysicalPosition position) override;
    Status<> set_focus() override;
    Status<> hide_menu() override;
    Status<> show_menu() override;

    Result<bool> is_maximized() override;
    Result<bool> is_fullscreen() override;
    Result<bool> is_decorated() override;
    Result<bool> is_visible() override;
    Result<PhysicalSize> inner_size() override;
    Result<std::optional<PhysicalPosition>> outer_position() override;
    Result<std::optional<Monitor>> current_monitor() override;
    Result<std::vector<Monitor>> available_monitors() override;

    Status<> begin_move_drag() override;
    void request_fullscreen(bool on) override;
    bool fullscreen_state() const override;
    bool is_open() const override;

    GtkWindow* gtk_window() const { return m_window; }
    WebKitWebView* web_view() const { return m_view; }

    // Whether a download that the web view started by itself may go on (main thread).
    bool download_allowed(WebKitDownload* download);

private:
    // Runs the operation now on the main thread, or queues it from elsewhere.
    Status<> on_main(std::function<void(GtkShellWindow&)> op);
    // Queries answer on the main thread only (checked in debug builds), for a window that still
    // exists.
    Status<> can_query() const;
    // What the downloads' policy is told of the web view's decisions (gtk_window_downloads.cpp).
    void note_navigation_for_downloads(WebKitNavigationPolicyDecision* decision);
    // The height the menu bar takes above the web view; 0 without a shown menu bar.
    int menu_bar_height() const;
    // The window's scale factor: physical pixels per logical pixel.
    int scale_factor() const;

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
    static void on_download_notice(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                      gpointer self);
    // The downloads' policy learns the top document the web view committed.
    static void on_top_document_committed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                     gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    // A committed top document replaced every document of the window: their byte arrays go.
    static void on_documents_replaced(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    // Starts the timer that drops byte arrays left unfinished, unless it runs.
    void watch_idle_byte_arrays();

    GtkShellApp& m_app;
    WindowSettings m_settings;
    GtkWindow* m_window = nullptr;  // owned by GTK's toplevel list until destroyed
    GtkWidget* m_box = nullptr;     // the window's child: the menu bar, when there is one, above the view
    GtkWidget* m_menu_bar = nullptr;
    WebKitWebView* m_view = nullptr;
    bool m_destroyed = false;
    bool m_fullscreen = false;
    std::optional<std::pair<int, int>> m_hidden_position;
    struct Press {
        guint button = 0;
        double x_root = 0;
        double y_root = 0;
        guint32 time = 0;
    };
    std::optional<Press> m_last_press;
    WebDownloadPolicy m_download_policy;
    PageChannel m_channel;
    guint m_idle_check = 0;  // the timer of watch_idle_byte_arrays, while it runs
};

// Hands a download the web view started to the program's delegate (the web context's
// "download-started" signal; the app is the user data).
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer app);

// Serves the shell's own origin (shell/origin.h) from the files in `assets`, which must outlive the
// context.
void register_app_scheme(WebKitWebContext* context, const std::vector<AppAsset>& assets);

// Where the answer of one bridge message goes (takes a reference on the reply).
std::shared_ptr<ReplyTarget> make_reply_target(WebKitScriptMessageReply* reply);

// Makes the web view follow the proxy variables of the environment, when any is set.
void apply_proxy_environment(WebKitWebsiteDataManager* manager);

// Opens an http or https address in the user's default browser.
Status<> open_default_browser(const std::string& url);

}  // namespace tovix::shell::gtk
