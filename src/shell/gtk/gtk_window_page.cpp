// The GTK window's side of the command channel: the bridge's messages read off the wire and handed
// to the portable channel, and the primitives the page interface's operations stand on.
#include <cstdio>

#include "shell/gtk/bridge_message.h"
#include "shell/gtk/gtk_shell.h"

namespace tovix::shell::gtk {

gboolean GtkShellWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                           gpointer data) {
    auto* self = static_cast<GtkShellWindow*>(data);
    // A message that is no call is left unanswered: the web view settles its promise itself.
    if (!jsc_value_is_string(value)) return FALSE;
    self->on_page_message(jsc_value_to_string(value), make_reply_target(reply));
    return TRUE;
}

void GtkShellWindow::on_page_message(char* text, std::shared_ptr<ReplyTarget> reply) {
    // A message is read where it lies, without a copy.
    auto owned = std::make_shared<GFreePtr<char>>(text);
    auto sent = split_page_message(owned->get());
    if (!sent) {
        std::fprintf(stderr, "tovix: a page call was dropped: %s\n", sent.error().c_str());
        return;
    }
    m_channel.receive(shared_from_this(), sender_of(*sent), CallText{owned, sent->text}, std::move(reply));
}

Status<> GtkShellWindow::begin_move_drag() {
    if (!m_last_press) return unexpected(std::string("no pointer press to start a drag from"));
    const Press& p = *m_last_press;
    gtk_window_begin_move_drag(m_window, static_cast<gint>(p.button), static_cast<gint>(p.x_root),
                               static_cast<gint>(p.y_root), p.time);
    return Ok{};
}

void GtkShellWindow::request_fullscreen(bool on) {
    if (on) {
        gtk_window_fullscreen(m_window);
    } else {
        gtk_window_unfullscreen(m_window);
    }
}

}  // namespace tovix::shell::gtk
