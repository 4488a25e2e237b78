// Hidden partial files: their names, for the commands and the web view's own downloads alike, and
// which of them are removed at the end of a run and at the start of the next.
#include "platform/partial_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "app/invoke/web_download.h"
#include "fake_shell.h"
#include "test_env.h"

namespace tovix {
namespace {

const std::string kStart = "dorvToast(\"Start downloading~\");";
const std::string kSuccess = "dorvToast(\"Download successful, saved to download directory~\");";

class PartialFilesTest : public test::EnvTest {
protected:
    void touch(const std::string& name) const { env.write_download(name, "x"); }
};

TEST_F(PartialFilesTest, HiddenNamesAreShortAndRecognisable) {
    const std::regex shape(R"(\.(.*)\.[0-9a-f]{16}\.tovix-part)");
    std::smatch match;
    const std::string plain = platform::partial_file_name("report.pdf");
    ASSERT_TRUE(std::regex_match(plain, match, shape)) << plain;
    EXPECT_EQ(match[1], "report.pdf");
    EXPECT_NE(platform::partial_file_name("report.pdf"), plain);

    // 120 two-byte characters: cut at a character's boundary, well within the 255 bytes of a name.
    std::string long_name;
    for (int i = 0; i < 120; ++i) long_name += "\xc3\xa4";
    const std::string cut = platform::partial_file_name(long_name);
    ASSERT_TRUE(std::regex_match(cut, match, shape)) << cut;
    EXPECT_EQ(match[1], long_name.substr(0, 100));
    EXPECT_LE(cut.size(), 255u);

    const std::vector<std::pair<std::string, bool>> cases = {
        {plain, true},
        {cut, true},
        {plain + ".wkdownload", true},  // a writer's file beside it
        {".a.0123456789abcdef.tovix-part", true},
        {".a.tovix-part.0123456789abcdef.tovix-part", true},
        {"a.0123456789abcdef.tovix-part", false},  // not hidden
        {".a.0123456789ABCDEF.tovix-part", false},
        {".a.0123456789abcde.tovix-part", false},
        {".a.0123456789abcdef.part", false},
        {".a.0123456789abcdef.tovix-partx", false},
        {".0123456789abcdef.tovix-part", false},
        {".a.tovix-part", false},
        {"report.pdf", false},
    };
    for (const auto& [name, own] : cases) EXPECT_EQ(platform::is_partial_file_name(name), own) << name;
}

TEST_F(PartialFilesTest, AtStartOnlyPartialFilesThatNobodyWritesAreRemoved) {
    auto live = platform::PartialFile::create(env.downloads(), "live.bin");
    ASSERT_TRUE(live.ok()) << live.error().message;
    const std::string live_name = live->path().filename().string();
    const std::string stale = ".stale.bin.00000000000000aa.tovix-part";
    const std::vector<std::string> kept = {
        live_name,
        live_name + ".wkdownload",
        ".other.0123456789abcdef.part",  // not the program's
        "stale.bin",
        ".bashrc",
    };
    for (const auto& name : kept) {
        if (name != live_name) touch(name);
    }
    touch(stale);
    touch(stale + ".wkdownload");
    touch(".gone.bin.00000000000000bb.tovix-part.wkdownload");  // its partial file went already

    // The live file's lock is held by its writer, which for flock may be another process or this one.
    EXPECT_EQ(platform::remove_stale_partial_files(env.downloads()), 3u);
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(env.download_names(), expected);

    // Any other open file description is refused the lock while the writer lives.
    const int fd = ::open(live->path().c_str(), O_RDONLY);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST_F(PartialFilesTest, AtTheEndTheRunningOnesAreRemovedAndNoneIsSaved) {
    // remove_partial_files() holds for the rest of the process, so it runs in a child of its own.
    EXPECT_EXIT(
        {
            auto first = platform::PartialFile::create(env.downloads(), "first.bin");
            auto second = platform::PartialFile::create(env.downloads(), "second.bin");
            if (!first || !second) std::_Exit(2);
            (void)first->write_all(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("abc"), 3));
            touch(second->path().filename().string() + ".wkdownload");
            touch("kept.txt");
            platform::remove_partial_files();
            if (env.download_names() != std::vector<std::string>{"kept.txt"}) std::_Exit(3);
            // A download that finishes now saves nothing, and no new one begins.
            auto saved = first->commit([](const std::string*) { return std::string("/nowhere/first.bin"); });
            if (saved) std::_Exit(4);
            if (platform::PartialFile::create(env.downloads(), "third.bin")) std::_Exit(5);
            if (env.download_names() != std::vector<std::string>{"kept.txt"}) std::_Exit(6);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PartialFilesTest, TheWebViewsOwnDownloadsShortenLongNamesAsTheCommandsDo) {
    test::FakeApp fake;
    auto window = fake.add_window("dorv");
    app::invoke::WebViewDownloadDelegate downloads(std::make_shared<app::invoke::RecentSaves>());
    // 240 bytes: with the hidden name's own parts, beyond what a file name may hold, unless cut.
    const std::string name = std::string(236, 'n') + ".bin";
    const shell::DownloadInfo info{window, "http://127.0.0.1:1/file", name};
    auto path = downloads.on_download_started(info);
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path->parent_path(), env.downloads());
    EXPECT_TRUE(platform::is_partial_file_name(path->filename().string())) << path->filename();

    // The web view puts its file in the place of the program's, then reports it finished.
    {
        const std::filesystem::path written = path->string() + ".wkdownload";
        std::ofstream(written) << "the body";
        std::filesystem::rename(written, *path);
    }
    downloads.on_download_finished(info, *path);
    ASSERT_TRUE(window->wait_for_count(kSuccess, 1));
    EXPECT_EQ(window->scripts(), (std::vector<std::string>{kStart, kSuccess}));
    EXPECT_EQ(env.download_names(), (std::vector<std::string>{name}));
    EXPECT_EQ(env.read_download(name), "the body");

    // Or it writes into the program's file itself.
    const shell::DownloadInfo again{window, "http://127.0.0.1:1/file", "b.bin"};
    auto second = downloads.on_download_started(again);
    ASSERT_TRUE(second.ok()) << second.error();
    std::ofstream(*second, std::ios::trunc) << "in place";
    downloads.on_download_finished(again, *second);
    ASSERT_TRUE(window->wait_for_count(kSuccess, 2));
    EXPECT_EQ(env.read_download("b.bin"), "in place");
}

}  // namespace
}  // namespace tovix
