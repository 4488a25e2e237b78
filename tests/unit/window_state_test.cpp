// The window state file, the restore and update rules and the plug-in that keeps the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <limits>

#include "app/window/window_state_file.h"
#include "app/window/window_state_plugin.h"
#include "app/window/window_state_rules.h"
#include "fake_shell.h"
#include "test_env.h"

namespace tovix::app::window {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

void put(Bytes& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A file written field by field, the way the format lays it out.
Bytes file_of(std::uint64_t count, const std::vector<std::pair<std::string, SavedWindowEntry>>& entries) {
    Bytes out;
    put(out, count, 8);
    for (const auto& [label, e] : entries) {
        put(out, label.size(), 8);
        out.insert(out.end(), label.begin(), label.end());
        put(out, std::bit_cast<std::uint64_t>(e.width), 8);
        put(out, std::bit_cast<std::uint64_t>(e.height), 8);
        put(out, static_cast<std::uint32_t>(e.x), 4);
        put(out, static_cast<std::uint32_t>(e.y), 4);
        for (bool b : {e.maximized, e.visible, e.decorated, e.fullscreen}) out.push_back(b ? 1 : 0);
    }
    return out;
}

const SavedWindowEntry k_entry{500, 870, 120, -40, false, true, true, false};

TEST(WindowStateFileTest, OneEntryIsFortyEightBytesInTheFileLayout) {
    const Bytes bytes = encode_window_state({{"dorv", k_entry}});
    const Bytes expected = {
        1, 0, 0, 0, 0, 0, 0, 0,                          // count
        4, 0, 0, 0, 0, 0, 0, 0,                          // label length
        'd', 'o', 'r', 'v',                              //
        0, 0, 0, 0, 0, 0x40, 0x7f, 0x40,                 // 500.0
        0, 0, 0, 0, 0, 0x30, 0x8b, 0x40,                 // 870.0
        120, 0, 0, 0,                                    // x
        0xd8, 0xff, 0xff, 0xff,                          // y = -40
        0, 1, 1, 0,                                      // maximized, visible, decorated, fullscreen
    };
    EXPECT_EQ(bytes, expected);
    auto decoded = decode_window_state(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (WindowStateRecords{{"dorv", k_entry}}));
}

TEST(WindowStateFileTest, EntriesAndEmptySetsReadBack) {
    const WindowStateRecords cases[] = {
        {},
        {{"dorv", SavedWindowEntry{}}},
        {{"dorv", k_entry}, {"二号", SavedWindowEntry{1.5, 2.25, -7, 9, true, false, false, true}}},
    };
    for (const auto& records : cases) {
        const Bytes bytes = encode_window_state(records);
        std::size_t expected_length = 8;
        for (const auto& [label, entry] : records) expected_length += 36 + label.size();
        EXPECT_EQ(bytes.size(), expected_length);
        auto decoded = decode_window_state(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, records);
    }
}

TEST(WindowStateFileTest, AFileThatIsNotWholeIsDiscarded) {
    const Bytes whole = file_of(1, {{"dorv", k_entry}});
    // Cut short anywhere: inside the count, the label length, the label, either double, either
    // integer or the flags.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        EXPECT_FALSE(decode_window_state(std::span(whole).first(length))) << "cut to " << length << " bytes";
    }
    for (std::size_t flag = 0; flag < 4; ++flag) {
        Bytes bad = whole;
        bad[whole.size() - 4 + flag] = 2;
        EXPECT_FALSE(decode_window_state(bad)) << "flag byte " << flag;
    }
    Bytes long_label = whole;
    long_label[8] = 41;  // one byte more than the rest of the file
    EXPECT_FALSE(decode_window_state(long_label));
    Bytes not_utf8 = file_of(1, {{"do\xffv", k_entry}});
    EXPECT_FALSE(decode_window_state(not_utf8));
    Bytes surrogate = file_of(1, {{"\xed\xa0\x80", k_entry}});
    EXPECT_FALSE(decode_window_state(surrogate));
    // A count far beyond what the file holds reserves little and fails at the missing entry.
    EXPECT_FALSE(decode_window_state(file_of(std::numeric_limits<std::uint64_t>::max(), {{"dorv", k_entry}})));
}

TEST(WindowStateFileTest, LaterEntriesReplaceEarlierOnesAndTrailingBytesAreIgnored) {
    SavedWindowEntry second = k_entry;
    second.width = 640;
    auto decoded = decode_window_state(file_of(2, {{"dorv", k_entry}, {"dorv", second}}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (WindowStateRecords{{"dorv", second}}));

    Bytes trailing = file_of(1, {{"dorv", k_entry}});
    trailing.insert(trailing.end(), {7, 7, 7});
    decoded = decode_window_state(trailing);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (WindowStateRecords{{"dorv", k_entry}}));
}

TEST(WindowStateFileTest, AFileWithMoreEntriesThanTheReservedRoomLoads) {
    WindowStateRecords many;
    for (int i = 0; i < 20000; ++i) many.emplace("w" + std::to_string(i), SavedWindowEntry{});
    auto decoded = decode_window_state(encode_window_state(many));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 20000u);
}

class RestoreTest : public ::testing::Test {
protected:
    RestoreTest() : window(app.add_window("dorv")) {
        test::FakeWindow::Geometry g;
        g.monitors = {shell::Monitor{{0, 0}, {1920, 1080}, 1.0}};
        g.monitor = g.monitors.front();
        window->set_geometry(g);
    }

    test::FakeApp app;
    std::shared_ptr<test::FakeWindow> window;
};

TEST_F(RestoreTest, ASavedEntryIsAppliedInOrder) {
    WindowStateRecords records{{"dorv", SavedWindowEntry{640, 480, 10, 20, true, true, false, true}}};
    restore_window(*window, records, k_all_state_flags);
    EXPECT_THAT(window->operations(), ElementsAre("decorations off", "inner size 640x480", "position 10,20",
                                                  "maximize", "fullscreen on", "show", "focus"));
}

TEST_F(RestoreTest, OnlyTheGivenFlagsAreApplied) {
    WindowStateRecords records{{"dorv", SavedWindowEntry{640, 480, 10, 20, true, true, false, true}}};
    restore_window(*window, records,
                   static_cast<std::uint32_t>(SavedStateFlags::Size) | static_cast<std::uint32_t>(SavedStateFlags::Fullscreen));
    EXPECT_THAT(window->operations(), ElementsAre("inner size 640x480", "fullscreen on"));
}

TEST_F(RestoreTest, ThePositionIsAppliedOnlyStrictlyInsideAMonitor) {
    struct Case {
        std::int32_t x, y;
        bool moved;
    };
    const Case cases[] = {{1, 1, true},     {0, 50, false},   {50, 0, false},  {1920, 50, false},
                          {50, 1080, false}, {-10, 50, false}, {1919, 1079, true}};
    for (const Case& c : cases) {
        auto w = app.add_window("dorv");
        auto g = window->geometry();
        w->set_geometry(g);
        WindowStateRecords records{{"dorv", SavedWindowEntry{640, 480, c.x, c.y, false, false, true, false}}};
        restore_window(*w, records, k_all_state_flags);
        const std::string move = "position " + std::to_string(c.x) + "," + std::to_string(c.y);
        if (c.moved) {
            EXPECT_THAT(w->operations(), ElementsAre("decorations on", "inner size 640x480", move, "fullscreen off"));
        } else {
            EXPECT_THAT(w->operations(), ElementsAre("decorations on", "inner size 640x480", "fullscreen off"))
                << c.x << "," << c.y;
        }
    }
    // A second monitor to the right holds what the first does not.
    auto g = window->geometry();
    g.monitors.push_back(shell::Monitor{{1920, 0}, {1280, 1024}, 1.0});
    window->set_geometry(g);
    WindowStateRecords records{{"dorv", SavedWindowEntry{640, 480, 2000, 900, false, false, true, false}}};
    restore_window(*window, records, static_cast<std::uint32_t>(SavedStateFlags::Position));
    EXPECT_THAT(window->operations(), ElementsAre("position 2000,900"));
}

TEST_F(RestoreTest, WithoutMonitorsThePositionStaysWhereTheSystemPutIt) {
    auto g = window->geometry();
    g.monitors.clear();
    g.monitor.reset();
    window->set_geometry(g);
    WindowStateRecords records{{"dorv", SavedWindowEntry{640, 480, 10, 20, false, true, true, false}}};
    restore_window(*window, records, k_all_state_flags);
    EXPECT_THAT(window->operations(),
                ElementsAre("decorations on", "inner size 640x480", "fullscreen off", "show", "focus"));
}

TEST_F(RestoreTest, TheDefaultEntryChangesNothing) {
    WindowStateRecords records{{"dorv", SavedWindowEntry{}}};
    restore_window(*window, records, k_all_state_flags);
    EXPECT_TRUE(window->operations().empty());
    EXPECT_EQ(records.at("dorv"), SavedWindowEntry{});
}

TEST_F(RestoreTest, AMissingEntryIsRecordedFromTheLiveWindowWhichIsThenShown) {
    auto g = window->geometry();
    g.inner = {1200, 900};
    g.monitor->scale_factor = 1.5;
    g.position = shell::PhysicalPosition{0, 0};
    window->set_geometry(g);
    WindowStateRecords records;
    restore_window(*window, records, k_all_state_flags);
    EXPECT_EQ(records.at("dorv"), (SavedWindowEntry{800, 600, 0, 0, false, false, true, false}));
    EXPECT_THAT(window->operations(), ElementsAre("show", "focus"));
}

TEST_F(RestoreTest, AFailedStepEndsTheRestoreAndTheLabelStillGetsAnEntry) {
    window->fail_command("inner size");
    WindowStateRecords records{{"dorv", SavedWindowEntry{640, 480, 10, 20, true, true, false, true}}};
    restore_window(*window, records, k_all_state_flags);
    EXPECT_THAT(window->operations(), ElementsAre("decorations off"));

    auto other = app.add_window("other");
    other->fail_query("inner_size");
    restore_window(*other, records, k_all_state_flags);
    EXPECT_TRUE(other->operations().empty());
    EXPECT_EQ(records.at("other"), SavedWindowEntry{});
}

TEST_F(RestoreTest, ASavedEntryWithoutASizeKeepsTheBuiltSize) {
    WindowStateRecords records{{"dorv", SavedWindowEntry{0, 0, 0, 0, true, true, true, false}}};
    restore_window(*window, records, k_all_state_flags);
    EXPECT_THAT(window->operations(), ElementsAre("decorations on", "maximize", "fullscreen off", "show", "focus"));
}

TEST_F(RestoreTest, UpdateStoresTheLiveStateInLogicalPixels) {
    auto g = window->geometry();
    g.inner = {1200, 900};
    g.monitor->scale_factor = 1.5;
    g.position = shell::PhysicalPosition{30, 40};
    g.fullscreen = true;
    g.visible = true;
    g.decorated = false;
    window->set_geometry(g);
    SavedWindowEntry entry;
    ASSERT_TRUE(update_entry(*window, entry, k_all_state_flags));
    EXPECT_EQ(entry, (SavedWindowEntry{800, 600, 30, 40, false, true, false, true}));
}

TEST_F(RestoreTest, AMaximizedWindowKeepsItsLastNormalSizeAndPosition) {
    SavedWindowEntry entry{640, 480, 30, 40, false, true, true, false};
    auto g = window->geometry();
    g.maximized = true;
    g.inner = {1920, 1050};
    g.position = shell::PhysicalPosition{5, 5};
    window->set_geometry(g);
    ASSERT_TRUE(update_entry(*window, entry, k_all_state_flags));
    EXPECT_EQ(entry, (SavedWindowEntry{640, 480, 30, 40, true, false, true, false}));
}

TEST_F(RestoreTest, UpdateKeepsPositionsOnAnEdgeOrOffTheCurrentMonitorAndEmptySizes) {
    struct Case {
        shell::PhysicalSize inner;
        std::optional<shell::PhysicalPosition> position;
        bool has_monitor;
    };
    const Case cases[] = {
        {{0, 600}, shell::PhysicalPosition{0, 50}, true},
        {{800, 0}, shell::PhysicalPosition{50, 0}, true},
        {{0, 0}, shell::PhysicalPosition{-32000, -32000}, true},
        {{800, 600}, std::nullopt, true},  // the display gives no positions
    };
    for (const Case& c : cases) {
        SavedWindowEntry entry{640, 480, 30, 40, false, true, true, false};
        auto g = window->geometry();
        g.inner = c.inner;
        g.position = c.position;
        window->set_geometry(g);
        ASSERT_TRUE(update_entry(*window, entry, k_all_state_flags));
        EXPECT_EQ(entry.x, 30);
        EXPECT_EQ(entry.y, 40);
        if (c.inner.width > 0 && c.inner.height > 0) {
            EXPECT_EQ(entry.width, c.inner.width);
        } else {
            EXPECT_EQ(entry.width, 640);
            EXPECT_EQ(entry.height, 480);
        }
    }
    // On no monitor: the size is taken at scale 1, the position is not.
    auto g = window->geometry();
    g.monitor.reset();
    g.inner = {1000, 700};
    g.position = shell::PhysicalPosition{100, 100};
    window->set_geometry(g);
    SavedWindowEntry entry{640, 480, 30, 40, false, true, true, false};
    ASSERT_TRUE(update_entry(*window, entry, k_all_state_flags));
    EXPECT_EQ(entry, (SavedWindowEntry{1000, 700, 30, 40, false, false, true, false}));
}

TEST_F(RestoreTest, AFailedQueryEndsTheUpdateWithTheEarlierValuesKept) {
    auto g = window->geometry();
    g.inner = {1000, 700};
    g.position = shell::PhysicalPosition{100, 100};
    g.fullscreen = true;
    window->set_geometry(g);
    window->fail_query("inner_size");
    SavedWindowEntry entry{640, 480, 30, 40, false, true, true, false};
    auto updated = update_entry(*window, entry, k_all_state_flags);
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error(), "inner_size failed");
    // The states read before the failure are stored; size and position stay as they were.
    EXPECT_EQ(entry, (SavedWindowEntry{640, 480, 30, 40, false, false, true, true}));
}

class WindowStatePluginTest : public RestoreTest {
protected:
    shell::Context context() const {
        shell::Context c;
        c.identifier = "com.example.tovix-test";
        return c;
    }
    std::filesystem::path file() const { return env.config_home() / "com.example.tovix-test" / ".window-state"; }
    void write_file(const Bytes& bytes) const {
        std::filesystem::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    }
    Bytes read_file() const {
        std::ifstream in(file(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    test::TestEnv env;
};

TEST_F(WindowStatePluginTest, NoFileThenACloseAndTheExitWriteOneEntry) {
    auto& plugin = app.add_plugin(std::make_unique<WindowStatePlugin>(k_all_state_flags));
    ASSERT_TRUE(plugin.setup(app, context()));
    auto g = window->geometry();
    g.inner = {500, 870};
    window->set_geometry(g);
    plugin.on_window_created(*window);
    EXPECT_THAT(window->operations(), ElementsAre("show", "focus"));

    g = window->geometry();
    g.inner = {700, 800};
    g.position = shell::PhysicalPosition{200, 150};
    window->set_geometry(g);
    shell::WindowEvent close(shell::WindowEvent::Kind::CloseRequested, window);
    plugin.on_window_event(close);
    app.remove_window("dorv");
    plugin.on_exit(app);
    EXPECT_EQ(read_file(), file_of(1, {{"dorv", SavedWindowEntry{700, 800, 200, 150, false, true, true, false}}}));
}

TEST_F(WindowStatePluginTest, SavingKeepsOtherLabelsAndReplacesTheFileWhole) {
    const SavedWindowEntry other{123.5, 45.25, 7, 8, true, false, false, true};
    write_file(file_of(2, {{"other", other}, {"dorv", k_entry}}));
    auto& plugin = app.add_plugin(std::make_unique<WindowStatePlugin>(k_all_state_flags));
    ASSERT_TRUE(plugin.setup(app, context()));
    plugin.on_window_created(*window);
    struct stat before {};
    ASSERT_EQ(::stat(file().c_str(), &before), 0);

    ASSERT_TRUE(save_window_state(app, k_all_state_flags));
    auto saved = decode_window_state(read_file());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->at("other"), other);
    EXPECT_EQ(saved->at("dorv"), (SavedWindowEntry{500, 870, 100, 100, false, true, true, false}));
    struct stat after {};
    ASSERT_EQ(::stat(file().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    // Nothing but the file is left in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()), {}), 1);
}

TEST_F(WindowStatePluginTest, ABrokenFileIsIgnoredAndLeftUntilTheNextSave) {
    Bytes broken = file_of(1, {{"dorv", k_entry}});
    broken.back() = 2;
    write_file(broken);
    auto& plugin = app.add_plugin(std::make_unique<WindowStatePlugin>(k_all_state_flags));
    ASSERT_TRUE(plugin.setup(app, context()));
    EXPECT_TRUE(plugin.records().empty());
    plugin.on_window_created(*window);
    EXPECT_THAT(window->operations(), ElementsAre("show", "focus"));
    EXPECT_EQ(read_file(), broken);
}

TEST_F(WindowStatePluginTest, AFileLongerThanTheLargestTheRecordSetHoldsIsBroken) {
    // 8 + 18,724 entries of 36 bytes and a label of 255.
    ASSERT_EQ(k_max_window_state_bytes, 5'448'692u);
    Bytes file = file_of(1, {{"dorv", k_entry}});
    file.resize(k_max_window_state_bytes, 0xAB);  // bytes after the last entry are ignored
    for (const std::size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        Bytes bytes = file;
        bytes.resize(file.size() + extra, 0xAB);
        write_file(bytes);
        test::FakeApp fresh;
        WindowStatePlugin plugin(k_all_state_flags);
        ASSERT_TRUE(plugin.setup(fresh, context()));
        EXPECT_EQ(plugin.records(),
                  extra == 0 ? (WindowStateRecords{{"dorv", k_entry}}) : WindowStateRecords{});
    }
}

TEST_F(WindowStatePluginTest, AFailedSaveIsReportedAndLeavesTheOldFile) {
    const Bytes old = file_of(1, {{"dorv", k_entry}});
    write_file(old);
    auto& plugin = app.add_plugin(std::make_unique<WindowStatePlugin>(k_all_state_flags));
    ASSERT_TRUE(plugin.setup(app, context()));
    plugin.on_window_created(*window);
    window->fail_query("is_visible");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(save_window_state(app, k_all_state_flags));
    // Every caller goes on without the result, so the failure is told where someone may read it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovix: the window state was not saved: is_visible failed\n");
    EXPECT_EQ(read_file(), old);
}

TEST_F(WindowStatePluginTest, SavingWithoutThePluginIsAnError) {
    EXPECT_FALSE(save_window_state(app, k_all_state_flags));
}

TEST_F(WindowStatePluginTest, UntrackedWindowsAreLeftAloneAndUnrestoredOnesKeepTheirState) {
    write_file(file_of(2, {{"dorv", k_entry}, {"tool", k_entry}}));
    auto& plugin =
        app.add_plugin(std::make_unique<WindowStatePlugin>(k_all_state_flags, std::vector<std::string>{"tool"},
                                                           std::vector<std::string>{"dorv"}));
    ASSERT_TRUE(plugin.setup(app, context()));
    auto tool = app.add_window("tool");
    plugin.on_window_created(*tool);
    plugin.on_window_created(*window);
    EXPECT_TRUE(tool->operations().empty());
    EXPECT_TRUE(window->operations().empty());
    ASSERT_TRUE(plugin.save(app, k_all_state_flags));
    auto saved = decode_window_state(read_file());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->at("tool"), k_entry);
    EXPECT_NE(saved->at("dorv"), k_entry);
}

}  // namespace
}  // namespace tovix::app::window
