#include "shell/gtk/gtk_menu.h"

#include <cctype>
#include <optional>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "shell/accelerator.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/mnemonic.h"

namespace tovix::shell::gtk {
namespace {

// Frees a widget that was never put anywhere: it is floating, owned by nobody yet.
void discard_floating(GtkWidget* widget) {
    GObjectPtr<GtkWidget> sunk(GTK_WIDGET(g_object_ref_sink(widget)));
}

// What an item does when activated; owned by the item widget.
struct ItemAction {
    // Weak, so the menu's widgets do not keep the window object alive; on_item_activate does
    // nothing once the window is gone.
    std::weak_ptr<GtkShellWindow> window;
    // Empty for a custom item, which makes on_item_activate raise a menu event instead of acting
    // itself.
    std::optional<NativeItem> native;
    std::string id;  // of a custom item
};

struct Shortcut {
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
};

guint keyval_of(NamedKey key) {
    switch (key) {
        case NamedKey::Enter:
            return GDK_KEY_Return;
        case NamedKey::Escape:
            return GDK_KEY_Escape;
        case NamedKey::Space:
            return GDK_KEY_space;
        case NamedKey::Tab:
            return GDK_KEY_Tab;
        case NamedKey::Backspace:
            return GDK_KEY_BackSpace;
        case NamedKey::Delete:
            return GDK_KEY_Delete;
        case NamedKey::Insert:
            return GDK_KEY_Insert;
        case NamedKey::Home:
            return GDK_KEY_Home;
        case NamedKey::End:
            return GDK_KEY_End;
        case NamedKey::PageUp:
            return GDK_KEY_Page_Up;
        case NamedKey::PageDown:
            return GDK_KEY_Page_Down;
        case NamedKey::Up:
            return GDK_KEY_Up;
        case NamedKey::Down:
            return GDK_KEY_Down;
        case NamedKey::Left:
            return GDK_KEY_Left;
        case NamedKey::Right:
            return GDK_KEY_Right;
        case NamedKey::Plus:
            return GDK_KEY_plus;
    }
    return 0;
}

guint keyval_of(const std::string& key) {
    if (key.size() == 1) {
        return gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(ascii_lower(key[0]))));
    }
    if (const auto named = named_key(key)) return keyval_of(*named);
    if (key[0] == 'F' && key.size() > 1 && std::isdigit(static_cast<unsigned char>(key[1]))) {
        return GDK_KEY_F1 + static_cast<guint>(std::stoi(key.substr(1)) - 1);
    }
    return 0;
}

// Ctrl and Shift with the key "S" become GDK_KEY_s with the modifiers 4 | 1 = 5. A text that does
// not parse and a key without a symbol both come back as errors, so a returned Shortcut has a
// nonzero key.
Result<Shortcut> shortcut_of(const std::string& text) {
    auto accelerator = parse_accelerator(text);
    if (!accelerator) return unexpected(std::move(accelerator).error());
    Shortcut shortcut;
    shortcut.key = keyval_of(accelerator->key);
    if (shortcut.key == 0) return unexpected("accelerator " + text + ": the key has no keyboard symbol here");
    int modifiers = 0;
    if (accelerator->ctrl) modifiers |= GDK_CONTROL_MASK;
    if (accelerator->shift) modifiers |= GDK_SHIFT_MASK;
    if (accelerator->alt) modifiers |= GDK_MOD1_MASK;
    if (accelerator->super) modifiers |= GDK_SUPER_MASK;
    shortcut.modifiers = GdkModifierType(modifiers);
    return shortcut;
}

void on_item_activate(GtkMenuItem*, gpointer data) {
    auto* action = static_cast<ItemAction*>(data);
    std::shared_ptr<GtkShellWindow> window = action->window.lock();
    if (!window) return;
    if (!action->native) {
        auto& app = static_cast<GtkShellApp&>(window->app());
        for (auto& handler : app.definition().menu_handlers) handler(MenuEvent{window, action->id});
        return;
    }
    // The editing items act like their key chords in the page.
    switch (*action->native) {
        case NativeItem::Copy:
            webkit_web_view_execute_editing_command(window->web_view(), WEBKIT_EDITING_COMMAND_COPY);
            break;
        case NativeItem::Cut:
            webkit_web_view_execute_editing_command(window->web_view(), WEBKIT_EDITING_COMMAND_CUT);
            break;
        case NativeItem::Paste:
            webkit_web_view_execute_editing_command(window->web_view(), WEBKIT_EDITING_COMMAND_PASTE);
            break;
        case NativeItem::SelectAll:
            webkit_web_view_execute_editing_command(window->web_view(), WEBKIT_EDITING_COMMAND_SELECT_ALL);
            break;
        case NativeItem::Minimize:
            (void)window->minimize();
            break;
        case NativeItem::Hide:
            (void)window->hide();
            break;
        case NativeItem::Quit:
            // The normal way out: the loop ends, the plug-ins are told, the process exits with 0.
            gtk_main_quit();
            break;
        default:
            break;
    }
}

// A shortcut of the window's accel group clicks its item, unless the item is disabled.
gboolean on_shortcut(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer item) {
    // Checked at each key press, so a later change of the item's state counts at once. FALSE
    // reports the key as unhandled and lets it travel on; TRUE ends its handling here.
    if (!gtk_widget_is_sensitive(GTK_WIDGET(item))) return FALSE;
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    return TRUE;
}

// Sets only the text drawn beside the label and connects no key. It relies on the item having been
// made with a label, since GTK then gives it a GtkAccelLabel as its child.
void show_shortcut(GtkWidget* item, Shortcut shortcut) {
    if (auto* label = GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item)))) {
        gtk_accel_label_set_accel(label, shortcut.key, shortcut.modifiers);
    }
}

// The item owns the action and frees it when it is itself finalized, so the raw pointer given to
// the signal stays valid while the item can emit. Call this once per item: setting the data again
// would free the first action while its handler still points to it.
void attach_action(GtkWidget* item, ItemAction action) {
    auto* owned = new ItemAction(std::move(action));
    g_object_set_data_full(G_OBJECT(item), "tovix-item", owned,
                           [](gpointer data) { delete static_cast<ItemAction*>(data); });
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), owned);
}

// The items Windows shows, with their access keys and the shortcut texts it shows beside them.
// The others (undo, redo, enter full screen, hide others, show all) are left out.
struct NativeLook {
    const char* label;
    // Shown together with Control; 0 means no shortcut text.
    guint key;
};
std::optional<NativeLook> native_look(NativeItem item) {
    switch (item) {
        case NativeItem::Copy:
            return NativeLook{"&Copy", GDK_KEY_c};
        case NativeItem::Cut:
            return NativeLook{"&Cut", GDK_KEY_x};
        case NativeItem::Paste:
            return NativeLook{"&Paste", GDK_KEY_v};
        case NativeItem::SelectAll:
            return NativeLook{"&Select all", GDK_KEY_a};
        case NativeItem::Minimize:
            return NativeLook{"&Minimize", 0};
        case NativeItem::Hide:
            return NativeLook{"&Hide", GDK_KEY_h};
        case NativeItem::Quit:
            return NativeLook{"&Quit", 0};
        default:
            return std::nullopt;
    }
}

Status<> append_menu_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                             GtkShellWindow& window, GtkAccelGroup* accels);

Result<GtkWidget*> entry_widget(const MenuEntry& entry, GtkShellWindow& window, GtkAccelGroup* accels) {
    if (const auto* native = std::get_if<NativeItem>(&entry)) {
        if (*native == NativeItem::Separator) return gtk_separator_menu_item_new();
        const auto look = native_look(*native);
        if (!look) return static_cast<GtkWidget*>(nullptr);
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(mnemonic_label(look->label).c_str());
        // A label only: the shell registers no shortcut for a native item.
        if (look->key) show_shortcut(item, Shortcut{look->key, GDK_CONTROL_MASK});
        attach_action(item, ItemAction{window.weak_from_this(), *native, {}});
        return item;
    }
    if (const auto* custom = std::get_if<CustomItem>(&entry)) {
        const std::string label = mnemonic_label(custom->title);
        GtkWidget* item = custom->selected ? gtk_check_menu_item_new_with_mnemonic(label.c_str())
                                           : gtk_menu_item_new_with_mnemonic(label.c_str());
        if (custom->selected) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
        gtk_widget_set_sensitive(item, custom->enabled);
        if (custom->accelerator) {
            auto shortcut = shortcut_of(*custom->accelerator);
            if (!shortcut) {
                discard_floating(item);
                return unexpected("menu item " + custom->id + ": " + shortcut.error());
            }
            show_shortcut(item, *shortcut);
            GClosure* closure = g_cclosure_new(G_CALLBACK(on_shortcut), g_object_ref(item),
                                               [](gpointer data, GClosure*) { g_object_unref(data); });
            gtk_accel_group_connect(accels, shortcut->key, shortcut->modifiers, GTK_ACCEL_VISIBLE, closure);
        }
        attach_action(item, ItemAction{window.weak_from_this(), std::nullopt, custom->id});
        return item;
    }
    const auto& submenu = std::get<Submenu>(entry);
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(mnemonic_label(submenu.title).c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    gtk_widget_set_sensitive(item, submenu.enabled);
    if (auto filled = append_menu_entries(GTK_MENU_SHELL(menu), submenu.entries, window, accels); !filled) {
        discard_floating(item);
        return unexpected(std::move(filled).error());
    }
    return item;
}

Status<> append_menu_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                             GtkShellWindow& window, GtkAccelGroup* accels) {
    for (const MenuEntry& entry : entries) {
        auto widget = entry_widget(entry, window, accels);
        if (!widget) return unexpected(std::move(widget).error());
        if (!*widget) continue;
        // Shown one by one: showing the bar does not reach into its submenus.
        gtk_widget_show(*widget);
        gtk_menu_shell_append(shell, *widget);
    }
    return Ok{};
}

}  // namespace

Result<GtkWidget*> create_menu_bar(GtkShellWindow& window, const Menu& menu, GtkAccelGroup* accels) {
    GtkWidget* bar = gtk_menu_bar_new();
    if (auto filled = append_menu_entries(GTK_MENU_SHELL(bar), menu.entries, window, accels); !filled) {
        discard_floating(bar);
        return unexpected(std::move(filled).error());
    }
    return bar;
}

}  // namespace tovix::shell::gtk
