// Start-up of the GTK backend: the application built and its event loop run, and windows built.
#include <cstdio>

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

}  // namespace
}  // namespace tovix::shell::gtk

namespace tovix::shell {

using gtk::GtkShellApp;
using gtk::GtkShellWindow;

Status<> Builder::run(Context context) && {
    // Command-line arguments are the program's business, not the toolkit's.
    if (!gtk_init_check(nullptr, nullptr)) return unexpected(std::string("the display cannot be opened"));
    mark_main_thread();
    gtk::start_main_loop_bookkeeping();

    auto app = std::make_unique<GtkShellApp>(std::move(*m_definition), std::move(context));
    gtk::set_default_icon(app->context().window_icon);

    for (auto& plugin : app->definition().plugins) {
        auto status = plugin->setup(*app, app->context());
        if (!status) return unexpected("plug-in " + plugin->name() + " failed to set up: " + status.error());
    }
    std::unique_ptr<gtk::GtkTray> tray;
    if (app->definition().tray) {
        auto shown = gtk::create_tray(*app, *app->definition().tray);
        if (!shown) return unexpected(std::move(shown).error());
        tray = std::move(shown).value();
    }

    SetupHook setup = std::move(app->definition().setup);
    if (auto status = setup(*app); !status) return unexpected(std::move(status).error());

    gtk_main();

    gtk::stop_accepting_requests();
    for (auto& plugin : app->definition().plugins) plugin->on_exit(*app);
    app->release_web_contexts();
    // The process ends next. Its windows are gone; the application, its tray and its plug-ins are
    // left standing rather than taken apart on a toolkit whose loop is over.
    (void)app.release();
    (void)tray.release();
    return Ok{};
}

Result<WindowPtr> WindowBuilder::build() {
    if (!is_main_thread()) return unexpected(std::string("windows are built on the main thread"));
    if (m_settings.file_drop) {
        return unexpected(
            std::string("this shell raises no file-drop events: turn its file-drop handling off"));
    }
    auto* app = dynamic_cast<GtkShellApp*>(&m_app);
    if (!app) return unexpected(std::string("not an application of this shell"));
    if (app->get_window(m_settings.label)) {
        return unexpected("a window labelled " + m_settings.label + " already exists");
    }
    auto window = std::make_shared<GtkShellWindow>(*app, m_settings);
    if (auto status = window->create(); !status) return unexpected(std::move(status).error());
    app->add_window(window);
    for (auto& plugin : app->definition().plugins) plugin->on_window_created(*window);
    return WindowPtr(window);
}

}  // namespace tovix::shell
