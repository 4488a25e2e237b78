// The program's own files and folders: what may be read as a whole file, and which folder counts
// as one that only the user can change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/whole_file.h"
#include "test_env.h"

namespace tovix::platform {
namespace {

namespace fs = std::filesystem;

class OwnFilesTest : public test::EnvTest {
protected:
    fs::path at(const std::string& name) const { return env.root() / name; }
    fs::path file_of(const std::string& name, std::size_t size) const {
        // The stream is a temporary, closed at the end of this statement, so the file has its full
        // size when the path is returned.
        std::ofstream(at(name), std::ios::binary) << std::string(size, 'x');
        return at(name);
    }
};

// What counts is the file a path leads to: a link to a regular file is read, a link to a device is
// not. The bound is inclusive, so four bytes pass at 4 and give EFBIG at 3.
TEST_F(OwnFilesTest, OnlyARegularFileWithinTheBoundIsRead) {
    file_of("four", 4);
    fs::create_symlink(at("four"), at("link-to-four"));
    fs::create_symlink("/dev/zero", at("link-to-zero"));
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    fs::create_directory(at("folder"));

    struct Case {
        std::string name;
        std::size_t bound;
        // Code 0 stands for a refusal that comes from no system error, such as a wrong kind of
        // file.
        int code;  // -1: read
    };
    const std::vector<Case> cases = {
        {"four", 4, -1},
        {"link-to-four", 4, -1},
        {"four", 3, EFBIG},
        {"link-to-zero", 1 << 20, 0},
        // No writer: a blocking open would wait for ever.
        {"fifo", 1 << 20, 0},
        {"folder", 1 << 20, 0},
        {"missing", 1 << 20, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " within " + std::to_string(c.bound));
        auto read = read_whole_file(at(c.name), c.bound);
        if (c.code < 0) {
            ASSERT_TRUE(read.ok()) << read.error().message;
            EXPECT_EQ(*read, (std::vector<std::uint8_t>{'x', 'x', 'x', 'x'}));
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().code, c.code) << read.error().message;
        }
    }
    EXPECT_EQ(read_whole_file(at("fifo"), 1).error().message, "not a regular file");
}

TEST_F(OwnFilesTest, APrivateFolderIsOneTheUserOwnsAndAloneMayWrite) {
    ASSERT_TRUE(use_private_dir(at("made")));
    // A folder made by the call gets exactly mode 0700.
    EXPECT_EQ(fs::status(at("made")).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::create_directory(at("kept"));
    // Others may read or enter an existing folder; mode 0741 is accepted because only the owner
    // can write.
    fs::permissions(at("kept"), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
    EXPECT_TRUE(use_private_dir(at("kept")));

    file_of("plain", 1);
    // The target "made" was accepted above, so the link itself is the reason for this refusal.
    fs::create_symlink(at("made"), at("link"));
    for (const char* name : {"group", "others"}) fs::create_directory(at(name));
    fs::permissions(at("group"), fs::perms::owner_all | fs::perms::group_write);
    // The sticky bit does not make up for write access by others.
    fs::permissions(at("others"), fs::perms::owner_all | fs::perms::others_write | fs::perms::sticky_bit);
    // The last name has no parent folder, and parents are not created on the way.
    std::vector<std::string> refused = {"plain", "link", "group", "others", "missing/below"};
    // Only root can give a folder to someone else.
    if (::geteuid() == 0) {
        fs::create_directory(at("foreign"), env.root());
        // With the mode set to 0700, the owner is all that is left to refuse.
        fs::permissions(at("foreign"), fs::perms::owner_all);
        ASSERT_EQ(::chown(at("foreign").c_str(), 65534, 65534), 0);
        refused.push_back("foreign");
    }
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        auto used = use_private_dir(at(name));
        EXPECT_FALSE(used.ok());
    }
    // What was refused is left as it was.
    EXPECT_TRUE(fs::is_regular_file(at("plain")));
    // Checking the link itself shows that it was not replaced by a folder.
    EXPECT_TRUE(fs::is_symlink(at("link")));

    auto fresh = create_unique_private_dir(env.root(), "tray-");
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh->parent_path(), env.root());
    EXPECT_TRUE(fresh->filename().string().starts_with("tray-"));
    EXPECT_TRUE(use_private_dir(*fresh));
    // The same prefix in the same parent must give a different folder each time.
    EXPECT_NE(*create_unique_private_dir(env.root(), "tray-"), *fresh);
}

}  // namespace
}  // namespace tovix::platform
