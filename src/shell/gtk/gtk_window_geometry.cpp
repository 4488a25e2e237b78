// The GTK window's size and place, in the physical pixels the window state speaks, and its monitors.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "shell/gtk/gtk_shell.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace tovix::shell::gtk {
namespace {

// GDK gives monitor areas in logical pixels; the window state speaks physical ones.
Monitor monitor_of(GdkMonitor* monitor) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    return Monitor{{area.x * scale, area.y * scale},
                   {area.width * scale, area.height * scale},
                   static_cast<double>(scale)};
}

// Wayland gives programs neither the position of their windows nor a way to set it.
bool display_places_windows() {
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) return false;
#endif
    return true;
}

}  // namespace

Status<> GtkShellWindow::set_inner_size(double width, double height) {
    return on_main([width, height](GtkShellWindow& w) {
        // GTK sizes the whole client area, the menu bar included; the inner size is the web view's.
        // X11 sizes are 16-bit; a size read from a file may be anything.
        auto pixels = [](double v) {
            return static_cast<int>(std::lround(std::isfinite(v) ? std::clamp(v, 1.0, 32767.0) : 1.0));
        };
        const int inner_width = pixels(width);
        const int inner_height = pixels(height);
        const int outer_height = inner_height + w.menu_bar_height();
        gtk_window_set_default_size(w.m_window, inner_width, outer_height);
        gtk_window_resize(w.m_window, inner_width, outer_height);
    });
}

Status<> GtkShellWindow::set_outer_position(PhysicalPosition position) {
    return on_main([position](GtkShellWindow& w) {
        // With the default gravity GTK places the frame's top-left corner, in logical pixels.
        const int scale = w.scale_factor();
        const int x = position.x / scale;
        const int y = position.y / scale;
        if (!gtk_widget_get_visible(GTK_WIDGET(w.m_window)) && w.m_hidden_position) {
            w.m_hidden_position = std::make_pair(x, y);
        }
        gtk_window_move(w.m_window, x, y);
    });
}

int GtkShellWindow::menu_bar_height() const {
    if (!m_menu_bar || !gtk_widget_get_visible(m_menu_bar)) return 0;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(m_menu_bar, &minimum, &natural);
    return natural;
}

int GtkShellWindow::scale_factor() const {
    return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(m_window)));
}

Result<PhysicalSize> GtkShellWindow::inner_size() {
    if (auto ok = can_query(); !ok) return unexpected(std::move(ok).error());
    int width = 0, height = 0;
    if (gtk_widget_get_mapped(GTK_WIDGET(m_view))) {
        width = gtk_widget_get_allocated_width(GTK_WIDGET(m_view));
        height = gtk_widget_get_allocated_height(GTK_WIDGET(m_view));
    } else {
        // Not on screen: the size the window will ask for, less the menu bar.
        gtk_window_get_size(m_window, &width, &height);
        height -= menu_bar_height();
    }
    const int scale = scale_factor();
    return PhysicalSize{width * scale, height * scale};
}

Result<std::optional<PhysicalPosition>> GtkShellWindow::outer_position() {
    if (auto ok = can_query(); !ok) return unexpected(std::move(ok).error());
    if (!display_places_windows()) return std::optional<PhysicalPosition>();
    int x = 0, y = 0;
    if (!gtk_widget_get_visible(GTK_WIDGET(m_window)) && m_hidden_position) {
        std::tie(x, y) = *m_hidden_position;
    } else {
        gtk_window_get_position(m_window, &x, &y);
    }
    const int scale = scale_factor();
    return std::optional<PhysicalPosition>(PhysicalPosition{x * scale, y * scale});
}

Result<std::optional<Monitor>> GtkShellWindow::current_monitor() {
    if (auto ok = can_query(); !ok) return unexpected(std::move(ok).error());
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window));
    GdkMonitor* monitor = nullptr;
    if (gdk_window) {
        monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    } else {
        int x = 0, y = 0;
        gtk_window_get_position(m_window, &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (!monitor) return std::optional<Monitor>();
    return std::optional<Monitor>(monitor_of(monitor));
}

Result<std::vector<Monitor>> GtkShellWindow::available_monitors() {
    if (auto ok = can_query(); !ok) return unexpected(std::move(ok).error());
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    std::vector<Monitor> monitors;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
            monitors.push_back(monitor_of(monitor));
    }
    return monitors;
}

}  // namespace tovix::shell::gtk
