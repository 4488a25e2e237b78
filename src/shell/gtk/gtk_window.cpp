// The GTK window: its widgets and web view, its operations and its signals.
#include <cmath>
#include <utility>

#include "shell/gtk/gtk_menu.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/rendering.h"

namespace tovix::shell::gtk::embedded {
extern const std::string_view page_api_script;
extern const std::string_view bridge_script;
extern const std::string_view transport_script;
}  // namespace tovix::shell::gtk::embedded

namespace tovix::shell::gtk {
namespace {

// The bridge scripts run in this script world, whose globals the page's own scripts do not share.
// The two handler names below are repeated as the details of the signals connected in create(), so
// a name and its detail must change together.
constexpr const char* k_bridge_world = "tovix-bridge";
constexpr const char* k_message_handler = "tovix";
constexpr const char* k_download_notices = "tovixDownload";

// Replaces the first occurrence alone and leaves the script as it is when the placeholder is
// missing. With placeholder __A__ and text 1, "x=__A__;" becomes "x=1;".
void fill_in(std::string& script, std::string_view placeholder, std::string_view text) {
    const auto at = script.find(placeholder);
    if (at != std::string::npos) script.replace(at, placeholder.size(), text);
}

// The page interface with this backend's transport, which talks to the bridge. The transport goes
// in first: the label comes from the configuration and is never searched for placeholders.
std::string page_api_for(const std::string& label) {
    std::string script(embedded::page_api_script);
    fill_in(script, "__TOVIX_TRANSPORT__", embedded::transport_script);
    // The quoting brings its own quotation marks, so the label main goes in as "main" and the
    // placeholder has to stand bare in the script.
    fill_in(script, "__TOVIX_WINDOW_LABEL__", json::quote(label));
    return script;
}

// Every script goes into every document of the window, frames included.
void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
    // A null world selects the one the page's own scripts run in; a name selects an isolated one.
    // The wrapper drops this function's reference on return, while the manager holds its own.
    GOwned<WebKitUserScript, webkit_user_script_unref> script(
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                 nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

// No page opens a window inside the program. A link or form that asks for a new window goes to the
// default browser; a script's window opening was already handled by the page scripts, which open
// such addresses themselves, so opening it here too would open it twice.
void route_new_window(WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    const WebKitNavigationType nav = webkit_navigation_action_get_navigation_type(action);
    if (nav == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || nav == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
        nav == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED) {
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri) (void)open_default_browser(uri);
    }
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
}

}  // namespace

GtkShellWindow::GtkShellWindow(GtkShellApp& app, WindowSettings settings)
    : m_app(app),
      m_settings(std::move(settings)),
      m_channel(app, app.context().config, app.definition().invoke_handler) {}

GtkShellWindow::~GtkShellWindow() = default;

Status<> GtkShellWindow::create() {
    TOVIX_REQUIRE_MAIN_THREAD();
    WebKitWebContext* context = nullptr;
    if (m_settings.data_directory) {
        auto found = m_app.web_context_for(*m_settings.data_directory);
        if (!found) return unexpected(std::move(found).error());
        context = *found;
    } else {
        context = m_app.default_web_context();
    }

    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    if (m_app.context().config.with_global_page_api) {
        add_script(content.get(), page_api_for(m_settings.label), nullptr);
        add_script(content.get(), std::string(embedded::bridge_script), k_bridge_world);
        // The handler answers each message through the web view's reply handle, which settles the
        // message's promise in the sending document alone.
        g_signal_connect(content.get(), "script-message-with-reply-received::tovix",
                         G_CALLBACK(on_script_message), this);
        if (!webkit_user_content_manager_register_script_message_handler_with_reply(
                content.get(), k_message_handler, k_bridge_world)) {
            return unexpected(std::string("the command channel cannot be opened"));
        }
        g_signal_connect(content.get(), "script-message-received::tovixDownload",
                         G_CALLBACK(on_download_notice), this);
        if (!webkit_user_content_manager_register_script_message_handler_in_world(
                content.get(), k_download_notices, k_bridge_world)) {
            return unexpected(std::string("the command channel cannot be opened"));
        }
    }
    for (const std::string& script : m_settings.init_scripts) add_script(content.get(), script, nullptr);

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    if (m_settings.user_agent) webkit_settings_set_user_agent(settings.get(), m_settings.user_agent->c_str());
    // Without a GPU, compositing would run on a software GL renderer: slower to the first frame and
    // larger than painting without it. With one, WebKit's own choice stands.
    if (!has_hardware_gl()) {
        webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    m_view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                     content.get(), "settings", settings.get(), nullptr));
    if (!m_view) return unexpected(std::string("the web view cannot be created"));
    g_object_set_data(G_OBJECT(m_view), "tovix-window", this);

    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, m_settings.title.c_str());
    gtk_window_set_resizable(m_window, m_settings.resizable);
    m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(m_box), GTK_WIDGET(m_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), m_box);
    if (const auto& menu = m_app.definition().menu) {
        // The shortcuts live on the window's own group, so they act also while the bar is hidden.
        GObjectPtr<GtkAccelGroup> accels(gtk_accel_group_new());
        gtk_window_add_accel_group(m_window, accels.get());
        auto bar = create_menu_bar(*this, *menu, accels.get());
        if (!bar) {
            gtk_widget_destroy(GTK_WIDGET(m_window));
            return unexpected(std::move(bar).error());
        }
        m_menu_bar = *bar;
        gtk_box_pack_start(GTK_BOX(m_box), m_menu_bar, FALSE, FALSE, 0);
        gtk_widget_show(m_menu_bar);
    }
    // GTK sizes the whole client area in logical pixels; the inner size is the web view's.
    gtk_window_set_default_size(m_window, static_cast<int>(std::lround(m_settings.inner_width)),
                                static_cast<int>(std::lround(m_settings.inner_height)) + menu_bar_height());
    if (m_settings.fullscreen) {
        gtk_window_fullscreen(m_window);
        m_fullscreen = true;
    }

    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_top_document_committed), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_documents_replaced), this);

    webkit_web_view_load_uri(m_view, m_settings.url.c_str());
    gtk_widget_show(GTK_WIDGET(m_view));
    gtk_widget_show(m_box);
    if (m_settings.visible) gtk_widget_show(GTK_WIDGET(m_window));
    return Ok{};
}

// Runs the operation at once on the main thread and queues it from any other. Off the main thread
// Ok means only that the request was queued: if the window is destroyed before its turn, the
// operation is dropped silently.
Status<> GtkShellWindow::on_main(std::function<void(GtkShellWindow&)> op) {
    if (is_main_thread()) {
        // The flag is read on the main thread alone, here and in the queued function, which is why
        // the other branch does not test it before posting.
        if (m_destroyed) return unexpected("window " + label() + " is gone");
        op(*this);
        return Ok{};
    }
    // The queued function shares ownership, so this object outlives the wait even if the
    // application lets go of it meanwhile.
    auto self = shared_from_this();
    if (!gtk::post_to_main([self, op = std::move(op)] {
            if (!self->m_destroyed) op(*self);
        })) {
        return unexpected(std::string("the event loop has ended"));
    }
    return Ok{};
}

Status<> GtkShellWindow::run_script(std::string script) {
    return on_main([script = std::move(script)](GtkShellWindow& w) {
        webkit_web_view_evaluate_javascript(w.m_view, script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

Status<> GtkShellWindow::evaluate_for_value(std::string script,
                                            std::function<void(Result<std::string>)> done) {
    return on_main([script = std::move(script), done = std::move(done)](GtkShellWindow& w) mutable {
        auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
        webkit_web_view_evaluate_javascript(
            w.m_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void(Result<std::string>)>> finish(
                    static_cast<std::function<void(Result<std::string>)>*>(data));
                GErrorPtr error;
                GObjectPtr<JSCValue> value(
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
                if (!value) {
                    (*finish)(unexpected(std::string(message_of(error, "the script failed"))));
                    return;
                }
                GFreePtr<char> json(jsc_value_to_json(value.get(), 0));
                if (!json.get()) {
                    (*finish)(unexpected(std::string("the value has no JSON form")));
                    return;
                }
                (*finish)(std::string(json.get()));
            },
            callback);
    });
}

Status<> GtkShellWindow::show() {
    return on_main([](GtkShellWindow& w) {
        // A hidden window forgets its place; put it back where it was.
        if (w.m_hidden_position)
            gtk_window_move(w.m_window, w.m_hidden_position->first, w.m_hidden_position->second);
        w.m_hidden_position.reset();
        gtk_widget_show(GTK_WIDGET(w.m_window));
    });
}

Status<> GtkShellWindow::hide() {
    return on_main([](GtkShellWindow& w) {
        // Only a visible window has a place worth saving. A second hide() would otherwise
        // overwrite the saved place with the one a hidden window reports.
        if (gtk_widget_get_visible(GTK_WIDGET(w.m_window))) {
            int x = 0, y = 0;
            gtk_window_get_position(w.m_window, &x, &y);
            w.m_hidden_position = std::make_pair(x, y);
        }
        gtk_widget_hide(GTK_WIDGET(w.m_window));
    });
}

Status<> GtkShellWindow::minimize() {
    return on_main([](GtkShellWindow& w) { gtk_window_iconify(w.m_window); });
}

Status<> GtkShellWindow::maximize() {
    return on_main([](GtkShellWindow& w) { gtk_window_maximize(w.m_window); });
}

Status<> GtkShellWindow::set_fullscreen(bool on) {
    return on_main([on](GtkShellWindow& w) {
        if (on) {
            gtk_window_fullscreen(w.m_window);
        } else {
            gtk_window_unfullscreen(w.m_window);
        }
        // The window manager confirms later; until then the window counts as what was asked.
        w.m_fullscreen = on;
    });
}

Status<> GtkShellWindow::set_decorations(bool on) {
    return on_main([on](GtkShellWindow& w) { gtk_window_set_decorated(w.m_window, on); });
}

Status<> GtkShellWindow::set_focus() {
    return on_main([](GtkShellWindow& w) {
        gtk_window_present(w.m_window);
        // Presenting activates the window as a whole; the view needs the keyboard focus as well
        // for key presses to reach the page.
        gtk_widget_grab_focus(GTK_WIDGET(w.m_view));
    });
}

Status<> GtkShellWindow::hide_menu() {
    return on_main([](GtkShellWindow& w) {
        // A program without a menu has no bar, and the call then succeeds without effect.
        if (w.m_menu_bar) gtk_widget_hide(w.m_menu_bar);
    });
}

Status<> GtkShellWindow::show_menu() {
    return on_main([](GtkShellWindow& w) {
        if (w.m_menu_bar) gtk_widget_show(w.m_menu_bar);
    });
}

Status<> GtkShellWindow::can_query() const {
    TOVIX_REQUIRE_MAIN_THREAD();
    if (!is_main_thread()) return unexpected(std::string("windows are queried on the main thread"));
    if (m_destroyed) return unexpected("window " + label() + " is gone");
    return Ok{};
}

Result<bool> GtkShellWindow::is_maximized() {
    if (auto ok = can_query(); !ok) return unexpected(std::move(ok).error());
    return static_cast<bool>(gtk_window_is_maximized(m_window));
}

Result<bool> GtkShellWindow::is_fullscreen() {
    if (auto ok = can_query(); !ok) return unexpected(std::move(ok).error());
    // Answers from the flag, which set_fullscreen() sets ahead of the window manager and
    // on_window_state() later corrects.
    return m_fullscreen;
}

Result<bool> GtkShellWindow::is_decorated() {
    if (auto ok = can_query(); !ok) return unexpected(std::move(ok).error());
    return static_cast<bool>(gtk_window_get_decorated(m_window));
}

Result<bool> GtkShellWindow::is_visible() {
    if (auto ok = can_query(); !ok) return unexpected(std::move(ok).error());
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(m_window)));
}

// Destroys the widget directly, which skips "delete-event": no CloseRequested goes out and no
// handler can prevent it. The end is still announced through on_destroy().
Status<> GtkShellWindow::close() {
    if (is_main_thread() && m_destroyed) return unexpected("window " + label() + " is gone");
    // The close is carried out on a later turn of the loop, also when asked on the main thread.
    auto self = shared_from_this();
    if (!post_to_main([self] {
            // Tested again at run time, since the window may have gone while the request waited,
            // for instance through an earlier close().
            if (!self->m_destroyed) gtk_widget_destroy(GTK_WIDGET(self->m_window));
        })) {
        return unexpected(std::string("the event loop has ended"));
    }
    return Ok{};
}

// Asks the program first. TRUE stops GTK and the window stays; FALSE lets GTK destroy it, which
// leads to on_destroy().
gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkShellWindow*>(data);
    WindowEvent event(WindowEvent::Kind::CloseRequested, self->shared_from_this());
    self->m_app.dispatch_window_event(event);
    return event.close_prevented() ? TRUE : FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkShellWindow*>(data);
    if (self->m_destroyed) return;
    self->m_destroyed = true;
    if (self->m_idle_check) g_source_remove(std::exchange(self->m_idle_check, 0));
    auto keep = self->shared_from_this();
    WindowEvent event(WindowEvent::Kind::Destroyed, keep);
    self->m_app.dispatch_window_event(event);
    self->m_app.remove_window(self->label());
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkShellWindow*>(data);
    // Also catches changes the program did not ask for, such as the user leaving fullscreen
    // through the window manager.
    self->m_fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

gboolean GtkShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkShellWindow*>(data);
    // GTK reports double and triple clicks as extra events of other types; only plain presses are
    // kept. begin_move_drag() later needs this button, place and time.
    if (event->type == GDK_BUTTON_PRESS) {
        self->m_last_press = Press{event->button, event->x_root, event->y_root, event->time};
    }
    return FALSE;
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data) {
    TOVIX_REQUIRE_MAIN_THREAD();
    auto* self = static_cast<GtkShellWindow*>(data);
    switch (type) {
        // The web view decides navigations itself; the downloads' policy takes note of them.
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            self->note_navigation_for_downloads(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            return FALSE;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            route_new_window(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            break;
    }
    return FALSE;
}

// Null tells WebKit that no new view is provided, so the request to open one comes to nothing.
GtkWidget* GtkShellWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace tovix::shell::gtk
