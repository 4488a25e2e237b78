/*
 * Checks menus by turning them into lines of text, and checks their handlers by passing in
 * hand-made events. The describe functions flatten entries so that one ElementsAre covers order,
 * count and the properties shown. Handler tests run on a FakeApp whose windows record the
 * operations and scripts asked of them, so the effect of an event is read back from the window.
 * The item ids link the two halves: the texts expected from the builders are the ones sent to the
 * handlers. TrayQuitTest also reads back the state file that quitting writes, and the last tests
 * cover accelerator texts and their keys.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/menu/tray.h"
#include "app/menu/window_menu.h"
#include "app/window/window_state_plugin.h"
#include "fake_shell.h"
#include "shell/accelerator.h"
#include "test_env.h"

namespace tovix {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new item here. Until it has a case, such an item shows up as "native ?" and fails the
// comparison.
const char* native_name(shell::NativeItem item) {
    switch (item) {
        case shell::NativeItem::Copy: return "copy";
        case shell::NativeItem::Cut: return "cut";
        case shell::NativeItem::Paste: return "paste";
        case shell::NativeItem::Undo: return "undo";
        case shell::NativeItem::Redo: return "redo";
        case shell::NativeItem::SelectAll: return "select all";
        case shell::NativeItem::Separator: return "separator";
        case shell::NativeItem::EnterFullScreen: return "enter full screen";
        case shell::NativeItem::Minimize: return "minimize";
        case shell::NativeItem::Hide: return "hide";
        case shell::NativeItem::HideOthers: return "hide others";
        case shell::NativeItem::ShowAll: return "show all";
        case shell::NativeItem::Quit: return "quit";
    }
    return "?";
}

// Every property is written out, also at its default, so a changed flag alters the line. A missing
// accelerator becomes "-", which keeps it apart from one that is present but empty.
std::string describe(const shell::CustomItem& item) {
    return "custom " + item.id + " | " + item.title + " | " + item.accelerator.value_or("-") + " | " +
           (item.enabled ? "enabled" : "disabled") + " | " + (item.selected ? "selected" : "not selected");
}

// One line per entry, submenus as "submenu TITLE | enabled" followed by their entries indented.
std::vector<std::string> describe(const std::vector<shell::MenuEntry>& entries, const std::string& indent = "") {
    // Lines come out depth first: a submenu's own line, then its entries, then whatever follows
    // the submenu at the outer level.
    std::vector<std::string> lines;
    for (const auto& entry : entries) {
        if (const auto* native = std::get_if<shell::NativeItem>(&entry)) {
            lines.push_back(indent + "native " + native_name(*native));
        } else if (const auto* custom = std::get_if<shell::CustomItem>(&entry)) {
            lines.push_back(indent + describe(*custom));
        } else {
            // Whatever is neither a native nor a custom item is taken for a submenu. If MenuEntry
            // gained another alternative, std::get would throw std::bad_variant_access here
            // instead of skipping it.
            const auto& submenu = std::get<shell::Submenu>(entry);
            lines.push_back(indent + "submenu " + submenu.title + " | " + (submenu.enabled ? "enabled" : "disabled"));
            // Each level adds two spaces, so an entry two submenus deep starts with four. The loop
            // keeps the returned vector alive while its lines are copied.
            for (auto& line : describe(submenu.entries, indent + "  ")) lines.push_back(line);
        }
    }
    return lines;
}

// The whole menu is compared, so adding, dropping or moving an entry means changing this list. The
// ids goto_url and close must stay the ones that handle_window_menu_event reacts to in the next
// test.
TEST(WindowMenu, IsOneFileSubmenuOfNativeItemsAndTheTwoCustomItemsInOrder) {
    EXPECT_THAT(describe(app::menu::build_window_menu().entries),
                ElementsAre("submenu File | enabled",
                            "  native copy",
                            "  native cut",
                            "  native paste",
                            "  native undo",
                            "  native redo",
                            "  native select all",
                            "  native separator",
                            "  custom goto_url | Go to URL... | CmdOrCtrl+Shift+L | enabled | not selected",
                            "  native separator",
                            "  native enter full screen",
                            "  native minimize",
                            "  native hide",
                            "  native hide others",
                            "  native show all",
                            "  native separator",
                            "  custom close | Close Window | CmdOrCtrl+W | enabled | not selected",
                            "  native quit"));
}

// Ids must match exactly: another case or a trailing space makes them unknown. The tray's ids quit
// and hide_app are in the list to show that this handler neither exits nor hides for them.
TEST(WindowMenu, CloseMinimizesGotoUrlOpensTheAddressDialogAndOtherIdsDoNothing) {
    struct Case {
        std::string id;
        std::vector<std::string> operations;
        std::vector<std::string> scripts;
    };
    const std::vector<Case> cases = {
        {"close", {"minimize"}, {}},
        {"goto_url", {}, {"showUrlModal();"}},
        {"Close", {}, {}},
        {"GOTO_URL", {}, {}},
        {"close ", {}, {}},
        {"quit", {}, {}},
        {"hide_app", {}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id \"" + c.id + "\"");
        // A new app for each case starts with empty records, so each expected list is complete and
        // not a running total.
        test::FakeApp app;
        auto window = app.add_window("dorv");
        app::menu::handle_window_menu_event(shell::MenuEvent{window, c.id});
        EXPECT_EQ(window->operations(), c.operations);
        EXPECT_EQ(window->scripts(), c.scripts);
        EXPECT_THAT(app.exit_statuses(), IsEmpty());
    }
}

TEST(WindowMenu, TheEventsWindowIsUsedWhateverItsLabel) {
    test::FakeApp app;
    auto dorv = app.add_window("dorv");
    auto other = app.add_window("other");
    // The event carries the window itself. With both windows open, a handler that looked up "dorv"
    // by label would minimize the wrong one.
    app::menu::handle_window_menu_event(shell::MenuEvent{other, "close"});
    EXPECT_THAT(other->operations(), ElementsAre("minimize"));
    EXPECT_THAT(dorv->operations(), IsEmpty());
}

using WindowMenuDeathTest = ::testing::Test;

TEST_F(WindowMenuDeathTest, AFailedMinimizeOrEvaluationStopsTheProgram) {
    // In this style the child process starts the test program afresh and runs this test's body up
    // to the statement under test, so the setup lines above each EXPECT_EXIT take effect in the
    // child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::FakeApp app;
    auto window = app.add_window("dorv");
    window->fail_command("minimize");
    // The anchors make the message the whole of the error output. The exit happens in the child,
    // so the window in this process stays usable for the second check.
    EXPECT_EXIT(app::menu::handle_window_menu_event(shell::MenuEvent{window, "close"}), ::testing::ExitedWithCode(101),
                "^can't minimize window\n$");
    // The minimize failure is still set, but goto_url runs a script and does not minimize, so the
    // message expected next can come only from the ended loop.
    window->end_event_loop();
    EXPECT_EXIT(app::menu::handle_window_menu_event(shell::MenuEvent{window, "goto_url"}),
                ::testing::ExitedWithCode(101), "^the event loop has ended\n$");
}

// A tray menu is a flat list of custom items, so each goes straight to the one-item describe,
// without indentation.
std::vector<std::string> describe_tray(const shell::Tray& tray) {
    std::vector<std::string> lines;
    for (const auto& item : tray.menu) lines.push_back(describe(item));
    return lines;
}

// The flag adds hide_menu and show_menu between show_app and quit; the other three items are the
// same in both forms, and quit stays last.
TEST(Tray, ItemsAndTitlesWithAndWithoutTheMenuBarItems) {
    EXPECT_THAT(describe_tray(app::menu::build_tray(false)),
                ElementsAre("custom hide_app | 隐藏AI | - | enabled | not selected",
                            "custom show_app | 打开AI | - | enabled | not selected",
                            "custom quit | 退出 | - | enabled | not selected"));
    const shell::Tray with_menu = app::menu::build_tray(true);
    EXPECT_THAT(describe_tray(with_menu),
                ElementsAre("custom hide_app | 隐藏AI | - | enabled | not selected",
                            "custom show_app | 打开AI | - | enabled | not selected",
                            "custom hide_menu | Hide Menu | - | enabled | not selected",
                            "custom show_menu | Show Menu | - | enabled | not selected",
                            "custom quit | 退出 | - | enabled | not selected"));
    // The titles are fixed UTF-8 texts.
    std::vector<std::size_t> sizes;
    // Sizes are counted in bytes: two Chinese characters of three bytes each plus "AI" make 8, and
    // the two characters of the quit title make 6. The numbers would expose a changed source
    // encoding, which could alter the titles and the expected literals above alike.
    for (const auto& item : with_menu.menu) sizes.push_back(item.title.size());
    EXPECT_THAT(sizes, ElementsAre(8, 8, 9, 9, 6));
}

TEST(Tray, TheIdentifierIsSixteenLettersAndDigitsNewAtEachBuild) {
    std::set<std::string> ids;
    std::set<char> seen;
    for (int i = 0; i < 50; ++i) {
        // Even rounds build the tray with the menu bar items and odd rounds without them, so both
        // forms are covered.
        const std::string id = app::menu::build_tray(i % 2 == 0).id;
        // ASSERT ends the test at the first bad identifier and prints it, before its characters
        // are counted among those seen.
        ASSERT_EQ(id.size(), 16u) << id;
        for (char c : id) {
            ASSERT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << id;
            seen.insert(c);
        }
        ids.insert(id);
    }
    // A set drops duplicates, so 50 entries after 50 builds mean that no identifier came twice.
    EXPECT_EQ(ids.size(), 50u);
    // 800 draws from 62 characters: all three kinds turn up.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
    // Digits are the rarest kind, 10 of the 62 characters. With even draws, the chance that 800 of
    // them hold no digit is (52/62)^800, about 1 in 10^61, so this does not fail by bad luck.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// The tray id is a fixed "tray" although build_tray draws a new one each time, so the click tests
// hold only while the handler does not insist on the real identifier.
shell::TrayEvent click(std::string id) {
    return shell::TrayEvent{shell::TrayEvent::Kind::MenuItemClick, "tray", std::move(id)};
}

// The id quit is left out here because it ends the program and saves state; TrayQuitTest covers
// it. The window menu's id close is listed to show that it means nothing to the tray.
TEST(Tray, ClicksActOnTheWindowDorvAndOtherIdsAndEventsDoNothing) {
    struct Case {
        std::string id;
        std::vector<std::string> operations;
    };
    const std::vector<Case> cases = {
        {"hide_app", {"hide"}},   {"show_app", {"show"}}, {"hide_menu", {"hide_menu"}},
        {"show_menu", {"show_menu"}}, {"Hide_app", {}},   {"QUIT", {}},
        {"quit ", {}},            {"close", {}},          {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id \"" + c.id + "\"");
        test::FakeApp app;
        auto dorv = app.add_window("dorv");
        // The second window shows that a click reaches "dorv" alone and is not sent to every open
        // window.
        auto other = app.add_window("other");
        app::menu::handle_tray_event(app, click(c.id));
        EXPECT_EQ(dorv->operations(), c.operations);
        EXPECT_THAT(other->operations(), IsEmpty());
        EXPECT_THAT(app.exit_statuses(), IsEmpty());
    }
    for (auto kind : {shell::TrayEvent::Kind::LeftClick, shell::TrayEvent::Kind::RightClick,
                      shell::TrayEvent::Kind::DoubleClick}) {
        test::FakeApp app;
        auto dorv = app.add_window("dorv");
        // Both ids would have an effect as an item click: hide_app would record an operation and
        // quit an exit status. That neither happens shows that the kind of event is tested before
        // the id.
        for (const char* id : {"hide_app", "quit"}) app::menu::handle_tray_event(app, shell::TrayEvent{kind, "tray", id});
        EXPECT_THAT(dorv->operations(), IsEmpty());
        EXPECT_THAT(app.exit_statuses(), IsEmpty());
    }
}

TEST(Tray, TheWindowIsLookedUpAtEachClickAndItsAbsenceChangesNothing) {
    test::FakeApp app;
    auto other = app.add_window("other");
    // With no window "dorv" open, each click must pass without ending the program and without
    // falling back to another window.
    for (const char* id : {"hide_app", "show_app", "hide_menu", "show_menu"}) app::menu::handle_tray_event(app, click(id));
    EXPECT_THAT(other->operations(), IsEmpty());

    // The window is added after clicks have already been handled, so a lookup remembered from the
    // first click would miss it.
    auto dorv = app.add_window("dorv");
    app::menu::handle_tray_event(app, click("hide_app"));
    EXPECT_THAT(dorv->operations(), ElementsAre("hide"));
    app.remove_window("dorv");
    // The test still holds the removed window, so its record can be read: it keeps the one "hide"
    // and gains no "show".
    app::menu::handle_tray_event(app, click("show_app"));
    EXPECT_THAT(dorv->operations(), ElementsAre("hide"));
}

using TrayDeathTest = ::testing::Test;

// Unlike the window menu's minimize, which has a message of its own, these commands end the
// program with the shell's error text unchanged.
TEST_F(TrayDeathTest, AFailedHideOrShowStopsTheProgramWithTheShellsError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::FakeApp app;
    auto dorv = app.add_window("dorv");
    dorv->fail_command("hide_menu");
    EXPECT_EXIT(app::menu::handle_tray_event(app, click("hide_menu")), ::testing::ExitedWithCode(101),
                "^refused: hide_menu\n$");
    // show_app was not told to fail, so its error comes from the ended loop and not from the
    // refusal set for hide_menu above.
    dorv->end_event_loop();
    EXPECT_EXIT(app::menu::handle_tray_event(app, click("show_app")), ::testing::ExitedWithCode(101),
                "^the event loop has ended\n$");
}

// Joins a FakeApp, the window state plug-in and a configuration folder from the test environment,
// so that quitting can write a real file which saved() then decodes.
class TrayQuitTest : public test::EnvTest {
protected:
    std::filesystem::path state_file() const {
        // The folder name must equal the identifier given to the plug-in in add_plugin; otherwise
        // the tests would look for the file in the wrong place.
        return env.config_home() / "com.example.tovix-test" / std::string(app::window::k_window_state_file_name);
    }
    // The app takes ownership of the plug-in, so the returned reference is good only as long as
    // the app keeps it. Setup is checked with EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    app::window::WindowStatePlugin& add_plugin() {
        auto& plugin = app.add_plugin(std::make_unique<app::window::WindowStatePlugin>(app::window::k_all_state_flags));
        shell::Context context;
        context.identifier = "com.example.tovix-test";
        EXPECT_TRUE(plugin.setup(app, context));
        return plugin;
    }
    std::optional<app::window::WindowStateRecords> saved() const {
        std::ifstream in(state_file(), std::ios::binary);
        // The stream buffer iterators take every byte, white space included. A file that cannot be
        // opened gives an empty vector, which then goes to the decoder like any other content.
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        return app::window::decode_window_state(bytes);
    }

    test::FakeApp app;
};

TEST_F(TrayQuitTest, QuitSavesTheLiveStateOfEveryWindowWithAllFlagsThenExitsWith0) {
    auto& plugin = add_plugin();
    auto dorv = app.add_window("dorv");
    // The test announces the window to the plug-in itself, and does so before changing the
    // geometry, so the values checked below are later than the plug-in's first sight of the
    // window.
    plugin.on_window_created(*dorv);
    // Hidden and maximized, as the user left it: the file records exactly that.
    auto g = dorv->geometry();
    g.visible = false;
    g.maximized = true;
    g.decorated = false;
    g.inner = {640, 480};
    g.position = shell::PhysicalPosition{30, 40};
    dorv->set_geometry(g);

    app::menu::handle_tray_event(app, click("quit"));
    EXPECT_THAT(app.exit_statuses(), ElementsAre(0));
    auto records = saved();
    // The ASSERTs guard the lines after them: records is dereferenced next, and at() would throw
    // if there were no entry for "dorv".
    ASSERT_TRUE(records);
    ASSERT_EQ(records->count("dorv"), 1u);
    const app::window::SavedWindowEntry& entry = records->at("dorv");
    EXPECT_FALSE(entry.visible);
    EXPECT_TRUE(entry.maximized);
    EXPECT_FALSE(entry.decorated);
    EXPECT_FALSE(entry.fullscreen);
}

// Saving is attempted but does not decide whether the program ends. The first quit has to come
// before add_plugin, while the app still has no plug-in.
TEST_F(TrayQuitTest, AFailedSaveOrNoStateAtAllStillExitsWith0) {
    // No plug-in, no window.
    app::menu::handle_tray_event(app, click("quit"));
    EXPECT_THAT(app.exit_statuses(), ElementsAre(0));

    // The state cannot be read from the window.
    auto& plugin = add_plugin();
    auto dorv = app.add_window("dorv");
    plugin.on_window_created(*dorv);
    dorv->fail_query("is_visible");
    app::menu::handle_tray_event(app, click("quit"));
    // Both quits went to the same app, so its list holds two zeros, one for each.
    EXPECT_THAT(app.exit_statuses(), ElementsAre(0, 0));
    // The failed query must leave no file at all, not one with a partial entry.
    EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST(Accelerator, ReadsModifiersAndKeysWithoutRegardToCase) {
    struct Case {
        std::string text;
        shell::Accelerator expected;
    };
    // The four flags follow the words in this order: control, shift, alt, super. "CmdOrCtrl" sets
    // the first but plain "Cmd" the fourth. Keys come back in one spelling, so "l" gives "L",
    // "esc" gives "Escape" and "Return" gives "Enter". In "Ctrl++" the last plus is the key
    // itself, and it stays distinct from the word "Plus".
    const std::vector<Case> cases = {
        {"CmdOrCtrl+Shift+L", {true, true, false, false, "L"}},
        {"cmdorctrl+shift+l", {true, true, false, false, "L"}},
        {"CMDORCTRL+W", {true, false, false, false, "W"}},
        {"CommandOrControl+Alt+Delete", {true, false, true, false, "Delete"}},
        {"Control+Option+esc", {true, false, true, false, "Escape"}},
        {"Super+Space", {false, false, false, true, "Space"}},
        {"Cmd+Return", {false, false, false, true, "Enter"}},
        {"Shift+F12", {false, true, false, false, "F12"}},
        {"F1", {false, false, false, false, "F1"}},
        {"f24", {false, false, false, false, "F24"}},
        {"Ctrl+1", {true, false, false, false, "1"}},
        {"Ctrl+=", {true, false, false, false, "="}},
        {"Ctrl++", {true, false, false, false, "+"}},
        {"Ctrl+Plus", {true, false, false, false, "Plus"}},
        {"Alt+pageup", {false, false, true, false, "PageUp"}},
    };
    for (const auto& c : cases) {
        auto parsed = shell::parse_accelerator(c.text);
        // ASSERT is needed because the next line dereferences the result; the error text is
        // evaluated only when the check fails.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(Accelerator, RefusesWhatNamesNoKeyOrNoModifier) {
    // Among the refused are an empty text, a missing key, a modifier given twice, a key before its
    // modifier, a space inside, and a key outside ASCII. Function keys run from F1 to F24 without
    // a leading zero, so F0, F25 and F01 fail.
    for (const char* text : {"", "Ctrl+", "Ctrl+Shift", "Hyper+L", "Ctrl+Shift+Ctrl+L", "Ctrl+LL", "F0", "F25",
                             "F01", "Ctrl+ L", "L+Ctrl", "Ctrl+Shift+Enterx", "Ctrl+é"}) {
        EXPECT_FALSE(shell::parse_accelerator(text)) << text;
    }
    auto refused = shell::parse_accelerator("Hyper+L");
    ASSERT_FALSE(refused);
    // The message quotes both the whole text and the part that was not understood, so a user can
    // find it in a longer setting.
    EXPECT_EQ(refused.error(), "accelerator Hyper+L: no modifier \"Hyper\"");
}

// Each word passes through two steps: the parser turns it into its one spelling, and named_key
// looks that up. "Ctrl+esc" thus becomes "Escape" and then NamedKey::Escape.
TEST(Accelerator, TheWordKeysAreTheNamedKeysBackendsMap) {
    using shell::NamedKey;
    const std::pair<std::string, NamedKey> named[] = {
        {"Return", NamedKey::Enter},  {"esc", NamedKey::Escape},          {"space", NamedKey::Space},
        {"TAB", NamedKey::Tab},       {"backspace", NamedKey::Backspace}, {"delete", NamedKey::Delete},
        {"Insert", NamedKey::Insert}, {"home", NamedKey::Home},           {"END", NamedKey::End},
        {"pageup", NamedKey::PageUp}, {"PageDown", NamedKey::PageDown},   {"up", NamedKey::Up},
        {"Down", NamedKey::Down},     {"left", NamedKey::Left},           {"Right", NamedKey::Right},
        {"plus", NamedKey::Plus},
    };
    for (const auto& [word, key] : named) {
        auto parsed = shell::parse_accelerator("Ctrl+" + word);
        ASSERT_TRUE(parsed) << word;
        EXPECT_EQ(shell::named_key(parsed->key), key) << word;
    }
    // Letters, digits, signs and function keys parse well but have no NamedKey. "Ctrl++" belongs
    // here because its key is the sign "+", while the word "plus" is named.
    for (const char* other : {"Ctrl+L", "Ctrl+1", "Ctrl+=", "Ctrl++", "F12", "F1"}) {
        auto parsed = shell::parse_accelerator(other);
        ASSERT_TRUE(parsed) << other;
        EXPECT_EQ(shell::named_key(parsed->key), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace tovix
