// The GTK window's side of the command channel: the bridge's messages read off the wire and handed
// to the portable channel, and the primitives the page interface's operations stand on.
#include <cstdio>

#include "shell/gtk/bridge_message.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/main_thread.h"

namespace tovix::shell::gtk {

gboolean GtkShellWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                           WebKitScriptMessageReply* reply, gpointer data) {
    TOVIX_REQUIRE_MAIN_THREAD();
    auto* self = static_cast<GtkShellWindow*>(data);
    // A message that is no bridge message is left unanswered: the web view settles its promise itself.
    if (!jsc_value_is_array(value)) return FALSE;
    GObjectPtr<JSCValue> head_value(jsc_value_object_get_property_at_index(value, 0));
    GObjectPtr<JSCValue> text_value(jsc_value_object_get_property_at_index(value, 1));
    if (!jsc_value_is_string(head_value.get()) || !jsc_value_is_string(text_value.get())) return FALSE;
    GFreePtr<char> head(jsc_value_to_string(head_value.get()));
    auto read = read_bridge_head(head.get());
    if (!read) {
        std::fprintf(stderr, "tovix: a page call was dropped: %s\n", read.error().c_str());
        return FALSE;
    }
    // The text is copied out of the message only when the channel reads it.
    JSCValue* text = text_value.get();
    const ReadCallText read_text = [text] {
        auto owned = std::make_shared<GFreePtr<char>>(jsc_value_to_string(text));
        return CallText{owned, owned->get()};
    };
    self->m_channel.receive(self->shared_from_this(), std::move(read->sender), read->kind, read_text,
                            make_reply_target(reply));
    self->watch_idle_byte_arrays();
    return TRUE;
}

void GtkShellWindow::watch_idle_byte_arrays() {
    if (m_idle_check || m_destroyed) return;
    // Checked every few seconds while arrays are being gathered, and not at all otherwise.
    m_idle_check = g_timeout_add_seconds(
        5,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<GtkShellWindow*>(data);
            if (self->m_channel.drop_idle_byte_arrays()) return G_SOURCE_CONTINUE;
            self->m_idle_check = 0;
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkShellWindow::on_documents_replaced(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // The top document was replaced, and every document of the window with it.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShellWindow*>(data)->m_channel.documents_gone();
}

Status<> GtkShellWindow::begin_move_drag() {
    TOVIX_REQUIRE_MAIN_THREAD();
    if (!m_last_press) return unexpected(std::string("no pointer press to start a drag from"));
    const Press& p = *m_last_press;
    gtk_window_begin_move_drag(m_window, static_cast<gint>(p.button), static_cast<gint>(p.x_root),
                               static_cast<gint>(p.y_root), p.time);
    return Ok{};
}

void GtkShellWindow::request_fullscreen(bool on) {
    TOVIX_REQUIRE_MAIN_THREAD();
    if (on) {
        gtk_window_fullscreen(m_window);
    } else {
        gtk_window_unfullscreen(m_window);
    }
}

bool GtkShellWindow::fullscreen_state() const {
    TOVIX_REQUIRE_MAIN_THREAD();
    return m_fullscreen;
}

bool GtkShellWindow::is_open() const {
    TOVIX_REQUIRE_MAIN_THREAD();
    return !m_destroyed;
}

}  // namespace tovix::shell::gtk
