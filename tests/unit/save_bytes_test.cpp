#include "app/invoke/save_bytes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_shell.h"
#include "test_env.h"

namespace tovix::app::invoke {
namespace {

// Whole scripts for the English LANG that the environment sets. Comparing them in full also pins
// the quoting of the message inside the call.
const std::string kStart = "dorvToast(\"Start downloading~\");";
const std::string kSuccess = "dorvToast(\"Download successful, saved to download directory~\");";
const std::string kFailure = "dorvToast(\"Download failed, please check your network connection~\");";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The inherited env is built before app and window and destroyed after them, so the variables and
// folders are in place for as long as those two live.
class SaveBytesTest : public test::EnvTest {
protected:
    SaveBytesTest() : window(app.add_window("dorv")) {}

    Status<> save(const std::string& filename, std::string_view content) {
        return download_file_by_binary(app, BinaryDownloadParams{filename, bytes_of(content)});
    }

    // Compares the whole list of scripts, so the window must have none from an earlier save. The
    // ASSERT leaves only this helper; the calling test carries on after it.
    void expect_failure(const Status<>& result, const std::string& error) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), error);
        EXPECT_EQ(window->scripts(), (std::vector<std::string>{kStart, kFailure}));
    }

    // Declared before window, because the constructor calls app.add_window to initialise that
    // member.
    test::FakeApp app;
    std::shared_ptr<test::FakeWindow> window;
};

TEST_F(SaveBytesTest, SavesUnderAFreeNameWithStartAndSuccess) {
    env.write_download("image.png", "first");
    std::string content(70000, '\0');
    // As 31 is odd, the low byte of i * 31 goes through all 256 values in every 256 steps. The
    // content thus has zero bytes, line ends and bytes above 127, which text handling would
    // damage.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31);
    ASSERT_TRUE(save("image.png", content).ok());
    EXPECT_EQ(window->scripts(), (std::vector<std::string>{kStart, kSuccess}));
    // The names come sorted by byte, and '-' is below '.', so image-1.png stands before image.png.
    EXPECT_EQ(env.download_names(), (std::vector<std::string>{"image-1.png", "image.png"}));
    EXPECT_EQ(env.read_download("image-1.png"), content);
    EXPECT_EQ(env.read_download("image.png"), "first");

    // New files are readable by others, as the umask allows.
    const mode_t old_mask = ::umask(022);
    ASSERT_TRUE(save("mode.txt", "m").ok());
    ::umask(old_mask);
    // 0666 less the mask 022 gives 0644. The check is for equality, so a file left at the 0600 of
    // a private temporary file would fail it.
    EXPECT_EQ(std::filesystem::status(env.downloads() / "mode.txt").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

TEST_F(SaveBytesTest, AnEmptyListGivesAnEmptyFile) {
    ASSERT_TRUE(save("empty.bin", "").ok());
    EXPECT_EQ(env.download_names(), (std::vector<std::string>{"empty.bin"}));
    EXPECT_EQ(std::filesystem::file_size(env.downloads() / "empty.bin"), 0u);
}

TEST_F(SaveBytesTest, OnlyTheFinalComponentOfTheNameCounts) {
    // The cases share one folder and their order matters: three of them reduce to setup.exe and
    // take setup.exe, setup-1.exe and setup-2.exe in turn. Each file holds the name it was asked
    // for, which ties it to its save.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../../setup.exe", "setup.exe"},
        {"C:\\Windows\\setup.exe", "setup-1.exe"},
        {"D:setup.exe", "setup-2.exe"},
        {"dir/sub/report.txt", "report.txt"},
    };
    for (const auto& [given, saved] : cases) {
        SCOPED_TRACE(given);
        ASSERT_TRUE(save(given, given).ok());
        EXPECT_EQ(env.read_download(saved), given);
    }
    EXPECT_EQ(env.download_names(),
              (std::vector<std::string>{"report.txt", "setup-1.exe", "setup-2.exe", "setup.exe"}));
}

TEST_F(SaveBytesTest, ControlCharactersAreMaskedBeforeTheFreeNameIsChosen) {
    env.write_download("a_b.txt", "old");
    ASSERT_TRUE(save("dir/a\tb.txt", "new").ok());
    EXPECT_EQ(env.download_names(), (std::vector<std::string>{"a_b-1.txt", "a_b.txt"}));
    EXPECT_EQ(env.read_download("a_b-1.txt"), "new");
}

TEST_F(SaveBytesTest, UnusableNamesWriteNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "invalid file name: \"\""},
        {".", "invalid file name: \".\""},
        {"..", "invalid file name: \"..\""},
        {"folder/", "invalid file name: \"folder/\""},
        {"a\\b\\", "invalid file name: \"a\\\\b\\\\\""},
        {"x:", "invalid file name: \"x:\""},
        {std::string("evil\0.txt", 9), "invalid file name: \"evil\\u0000.txt\""},
        {std::string("\0", 1), "invalid file name: \"\\u0000\""},
    };
    for (const auto& [given, error] : cases) {
        SCOPED_TRACE(error);
        window = app.add_window("dorv");
        expect_failure(save(given, "data"), error);
    }
    EXPECT_TRUE(env.download_names().empty());
}

TEST_F(SaveBytesTest, ToastsFollowLangButRepliesDoNot) {
    // Set after the fixture has made the app and window, so the language has to be picked up later
    // than that. The error text stays English.
    env.set("LANG", "zh_CN.UTF-8");
    ASSERT_TRUE(save("a.txt", "x").ok());
    auto failed = save("", "x");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "invalid file name: \"\"");
    EXPECT_EQ(window->scripts(),
              (std::vector<std::string>{
                  "dorvToast(\"开始下载中~\");", "dorvToast(\"下载成功，已保存到下载目录~\");",
                  "dorvToast(\"开始下载中~\");", "dorvToast(\"下载失败，请检查你的网络连接~\");"}));
}

TEST_F(SaveBytesTest, AFolderThatCannotHoldTheFile) {
    // Tests run as root, where permissions do not stop a write; a Downloads path that is a regular
    // file refuses it for any user.
    const auto plain_file = env.root() / "not-a-folder";
    std::ofstream(plain_file) << "x";
    env.set_downloads(plain_file);
    expect_failure(save("a.txt", "data"), "Not a directory (os error 20)");

    window = app.add_window("dorv");
    // The folder is not made on demand: the save fails and the path still does not exist
    // afterwards.
    env.set_downloads(env.root() / "missing");
    expect_failure(save("a.txt", "data"), "No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(env.root() / "missing"));
}

TEST_F(SaveBytesTest, ANameTooLongForTheFileSystemLeavesNothing) {
    // The name has 304 bytes, over the usual limit of 255. This error must end the save, not count
    // as a taken name that calls for the next number.
    expect_failure(save(std::string(300, 'n') + ".txt", "data"), "File name too long (os error 36)");
    EXPECT_TRUE(env.download_names().empty());
}

TEST_F(SaveBytesTest, AFailedWriteLeavesNoFileCutShort) {
    // A file size limit makes the write fail part way, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write return EFBIG, the error 27 expected below.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, to 64 KiB against 1 MiB of content, so the old value can be
    // put back without privileges.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto result = save("big.bin", std::string(1024 * 1024, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);

    // Checked only once the limit and handler are restored, so a failed check cannot leave them in
    // force for later tests.
    expect_failure(result, "File too large (os error 27)");
    EXPECT_TRUE(env.download_names().empty());
}

TEST_F(SaveBytesTest, ConcurrentSavesOfOneNameNeverOverwrite) {
    constexpr int kCount = 16;
    std::vector<std::thread> threads;
    // One slot for each thread, made beforehand: the vector never grows while they run, and the
    // joins order their writes before the reads below.
    std::vector<Status<>> results(kCount, Status<>(Ok{}));
    for (int i = 0; i < kCount; ++i) {
        threads.emplace_back([&, i] { results[i] = save("image.png", "content " + std::to_string(i)); });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> names;
    std::set<std::string> contents;
    for (int i = 0; i < kCount; ++i) EXPECT_TRUE(results[i].ok());
    for (const auto& name : env.download_names()) {
        names.insert(name);
        contents.insert(env.read_download(name));
    }
    // Which thread gets which name is open, so names and contents are compared as separate sets:
    // image.png with image-1.png to image-15.png, and content 0 to content 15. An overwrite would
    // lose one of the contents.
    std::set<std::string> expected_names = {"image.png"};
    std::set<std::string> expected_contents;
    for (int i = 0; i < kCount; ++i) {
        if (i > 0) expected_names.insert("image-" + std::to_string(i) + ".png");
        expected_contents.insert("content " + std::to_string(i));
    }
    EXPECT_EQ(names, expected_names);
    EXPECT_EQ(contents, expected_contents);
}

TEST_F(SaveBytesTest, DanglingLinksAreNeitherFollowedNorReplaced) {
    // stat() takes a dangling link for a free name; the file must still not be written through it.
    const auto outside = env.root() / "outside.txt";
    std::filesystem::create_symlink(outside, env.downloads() / "a.txt");
    ASSERT_TRUE(save("a.txt", "data").ok());
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_TRUE(std::filesystem::is_symlink(env.downloads() / "a.txt"));
    // The link itself takes the name a.txt, though its target does not exist, so the data goes to
    // the next free name.
    EXPECT_EQ(env.read_download("a-1.txt"), "data");
}

TEST_F(SaveBytesTest, AToastThatCannotBeShownStopsNothing) {
    // From here on the window records no scripts, yet the save must still succeed and write its
    // file.
    window->end_event_loop();
    ASSERT_TRUE(save("late.txt", "late").ok());
    EXPECT_EQ(env.read_download("late.txt"), "late");
    EXPECT_TRUE(window->scripts().empty());
}

TEST_F(SaveBytesTest, NoWindowNoToastNoFile) {
    // The fixture's own pointer keeps the window alive after its removal, so its scripts can still
    // be read to show that no toast reached it.
    app.remove_window("dorv");
    auto result = save("a.txt", "data");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "window dorv not found");
    EXPECT_TRUE(window->scripts().empty());
    EXPECT_TRUE(env.download_names().empty());
}

}  // namespace
}  // namespace tovix::app::invoke
