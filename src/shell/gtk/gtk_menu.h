// The window menu as a GtkMenuBar, and the tray as an application indicator.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "base/result.h"
#include "shell/menu.h"

namespace tovix::shell::gtk {

class GtkShellApp;
class GtkShellWindow;

// The menu bar of the window, not yet packed and not shown. Native items are carried out here;
// custom items raise menu events. The custom items' shortcuts are connected on `accels`, the
// window's own group, so they also act while the bar is hidden. Fails on an accelerator that does
// not read.
Result<GtkWidget*> create_menu_bar(GtkShellWindow& window, const Menu& menu, GtkAccelGroup* accels);

// The application's tray icon, shown from creation until it is destroyed.
class GtkTray {
public:
    virtual ~GtkTray() = default;
};

// Shows the tray with the application's tray icon; its menu's clicks raise tray events.
Result<std::unique_ptr<GtkTray>> create_tray(GtkShellApp& app, const Tray& tray);

}  // namespace tovix::shell::gtk
