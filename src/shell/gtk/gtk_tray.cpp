#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>

#include "platform/files.h"
#include "shell/gtk/gtk_menu.h"
#include "shell/gtk/gtk_shell.h"

namespace tovix::shell::gtk {
namespace {

struct ItemClick {
    GtkShellApp* app;
    TrayEvent event;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    const auto* click = static_cast<const ItemClick*>(data);
    for (auto& handler : click->app->definition().tray_handlers) {
        handler(*click->app, click->event);
    }
}

// The indicator names its icon by a file in a folder of icons, so the program's icon is written out
// where the session's own files belong: the runtime folder (the cache folder without one). The
// tray host reads it from there by name whenever it likes, so the folder must be one that no one
// but the user can change; when its usual place holds anything else, a fresh folder is made
// beside it. `note` is given what start-up should say about it, if anything.
Result<std::pair<std::string, std::string>> write_icon(const Context& context, std::string& note) {
    const std::string base = context.identifier.empty() ? context.product_name : context.identifier;
    const std::filesystem::path parent(g_get_user_runtime_dir());
    std::filesystem::path folder = parent / base;
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (auto usable = platform::use_private_dir(folder); !usable) {
        auto fresh = platform::create_unique_private_dir(parent, base + "-");
        if (!fresh) {
            return unexpected("no folder of its own can be had for the tray icon: " + folder.string() + ": " +
                              usable.error().message + "; " + fresh.error().message);
        }
        note = "the tray icon is kept in " + fresh->string() + ", since " + folder.string() +
               " cannot be used: " + usable.error().message;
        folder = std::move(fresh).value();
    }
    const std::string name = base + "-tray";
    const std::filesystem::path file = folder / (name + ".png");
    GErrorPtr gerror;
    // Written to a temporary file and renamed, so another running copy never reads half an icon.
    if (!g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(context.tray_icon.data()),
                             static_cast<gssize>(context.tray_icon.size()), gerror.out())) {
        return unexpected("the tray icon cannot be written: " +
                          std::string(message_of(gerror, "write error")));
    }
    return std::make_pair(name, folder.string());
}

class IndicatorTray final : public GtkTray {
public:
    IndicatorTray(GObjectPtr<AppIndicator> indicator, GObjectPtr<GtkWidget> menu)
        : m_indicator(std::move(indicator)), m_menu(std::move(menu)) {}
    ~IndicatorTray() override {
        // Hides the icon before the members drop their references, since another holder could keep
        // the indicator alive longer.
        if (m_indicator) app_indicator_set_status(m_indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
    }

private:
    GObjectPtr<AppIndicator> m_indicator;
    GObjectPtr<GtkWidget> m_menu;
};

}  // namespace

Result<std::unique_ptr<GtkTray>> create_tray(GtkShellApp& app, const Tray& tray) {
    std::string icon_name = "application-x-executable";
    std::string icon_folder;
    if (!app.context().tray_icon.empty()) {
        // Without a file of its own the tray shows a stock icon: no reason to keep the program from
        // starting.
        std::string note;
        auto written = write_icon(app.context(), note);
        if (written) {
            std::tie(icon_name, icon_folder) = std::move(written).value();
        } else {
            note = written.error() + "; the tray shows a stock icon";
        }
        if (!note.empty()) std::fprintf(stderr, "tovix: %s\n", note.c_str());
    }

    GtkWidget* raw_menu = gtk_menu_new();
    GObjectPtr<GtkWidget> menu(GTK_WIDGET(g_object_ref_sink(raw_menu)));
    for (const CustomItem& entry : tray.menu) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.title.c_str());
        gtk_widget_set_sensitive(item, entry.enabled);
        auto* click = new ItemClick{&app, TrayEvent{TrayEvent::Kind::MenuItemClick, tray.id, entry.id}};
        g_signal_connect_data(
            item, "activate", G_CALLBACK(on_item_activate), click,
            [](gpointer data, GClosure*) { delete static_cast<ItemClick*>(data); }, GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(raw_menu), item);
    }
    gtk_widget_show_all(raw_menu);

    GObjectPtr<AppIndicator> indicator(
        icon_folder.empty()
            ? app_indicator_new(tray.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
            : app_indicator_new_with_path(tray.id.c_str(), icon_name.c_str(),
                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder.c_str()));
    if (!indicator) return unexpected(std::string("the tray icon cannot be created"));
    app_indicator_set_menu(indicator.get(), GTK_MENU(raw_menu));
    app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    return std::unique_ptr<GtkTray>(new IndicatorTray(std::move(indicator), std::move(menu)));
}

}  // namespace tovix::shell::gtk
