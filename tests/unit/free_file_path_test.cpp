#include "util/free_file_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_env.h"

namespace tovix::util {
namespace {

using test::EnvTest;

struct FreeNameCase {
    std::string given;
    std::vector<std::string> taken;
    std::string expected;
};

class FreeFilePathTest : public EnvTest {
protected:
    std::string in_folder(const std::string& name) const { return (env.downloads() / name).string(); }
    void take(const std::string& name) const { std::ofstream(env.downloads() / name) << "x"; }
};

TEST_F(FreeFilePathTest, NumbersTakenNamesAsTheTableSays) {
    const std::vector<FreeNameCase> cases = {
        {"a.txt", {}, "a.txt"},
        {"a.txt", {"a.txt"}, "a-1.txt"},
        {"a.txt", {"a.txt", "a-1.txt"}, "a-2.txt"},
        {"a-7.txt", {"a-7.txt"}, "a-8.txt"},
        {"a-b.txt", {"a-b.txt"}, "a-b-1.txt"},
        {"a-b.txt", {"a-b.txt", "a-b-1.txt"}, "a-b-2.txt"},
        {"a-007.txt", {"a-007.txt"}, "a-8.txt"},
        {"a-+3.txt", {"a-+3.txt"}, "a-4.txt"},
        {"a-.txt", {"a-.txt"}, "a--1.txt"},
        {"-5.txt", {"-5.txt"}, "-6.txt"},
        {"a-4294967295.txt", {"a-4294967295.txt"}, "a-0.txt"},
        {"a-4294967296.txt", {"a-4294967296.txt"}, "a-4294967296-1.txt"},
        {"a.tar.gz", {"a.tar.gz"}, "a.tar-1.gz"},
        {"README", {"README"}, "README-1"},
        {"README", {"README", "README-1"}, "README-2"},
        {".bashrc", {".bashrc"}, ".bashrc-1"},
        {"a.", {"a."}, "a-1."},
        {"x-y-2.txt", {"x-y-2.txt"}, "x-y-3.txt"},
        {"a- 3.txt", {"a- 3.txt"}, "a- 3-1.txt"},
        {"a--3.txt", {"a--3.txt"}, "a--4.txt"},
        {"a-++3.txt", {"a-++3.txt"}, "a-++3-1.txt"},
        // The search goes on from the name it tested, not from a listing of the folder.
        {"a.txt", {"a.txt", "a-2.txt"}, "a-1.txt"},
        {"a-1.txt", {"a-1.txt", "a-2.txt", "a-3.txt"}, "a-4.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        std::filesystem::remove_all(env.downloads());
        std::filesystem::create_directories(env.downloads());
        for (const auto& name : c.taken) take(name);
        EXPECT_EQ(find_free_file_path(in_folder(c.given)), in_folder(c.expected));
    }
}

TEST_F(FreeFilePathTest, AFreePathComesBackUnchanged) {
    // Not normalised in any way: doubled slashes and relative parts stay as they were.
    const std::string path = env.downloads().string() + "//sub/../a b.txt";
    std::filesystem::create_directories(env.downloads() / "sub");
    EXPECT_EQ(find_free_file_path(path), path);
    EXPECT_EQ(find_free_file_path("relative-name.bin"), "relative-name.bin");
}

TEST_F(FreeFilePathTest, APathWithANulIsFreeInsteadOfEndlesslyTaken) {
    // stat() would see only the folder before the NUL, which exists, for every candidate.
    const std::string path = in_folder(std::string("\0\0a.", 4));
    EXPECT_EQ(find_free_file_path(path), path);
    EXPECT_EQ(find_free_file_path(env.downloads().string() + std::string("/\0", 2)),
              env.downloads().string() + std::string("/\0", 2));
}

TEST_F(FreeFilePathTest, AnyEntryTakesTheNameButADanglingLinkDoesNot) {
    std::filesystem::create_directory(env.downloads() / "a.txt");
    EXPECT_EQ(find_free_file_path(in_folder("a.txt")), in_folder("a-1.txt"));

    // A link to an existing file counts as taken, a dangling one as free (stat follows links).
    take("target");
    std::filesystem::create_symlink(env.downloads() / "target", env.downloads() / "b.txt");
    EXPECT_EQ(find_free_file_path(in_folder("b.txt")), in_folder("b-1.txt"));
    std::filesystem::create_symlink(env.downloads() / "missing", env.downloads() / "c.txt");
    EXPECT_EQ(find_free_file_path(in_folder("c.txt")), in_folder("c.txt"));
}

TEST_F(FreeFilePathTest, ChooserMovesPastNamesFoundTaken) {
    // Dangling links look free to stat() but cannot be created over; the chooser must not offer
    // them again and again.
    std::filesystem::create_symlink(env.downloads() / "missing", env.downloads() / "a.txt");
    std::filesystem::create_symlink(env.downloads() / "missing", env.downloads() / "a-1.txt");
    FreeNameChooser chooser(in_folder("a.txt"));
    std::string first = chooser.choose(nullptr);
    EXPECT_EQ(first, in_folder("a.txt"));
    std::string second = chooser.choose(&first);
    EXPECT_EQ(second, in_folder("a-1.txt"));
    std::string third = chooser.choose(&second);
    EXPECT_EQ(third, in_folder("a-2.txt"));

    // A name that a rival created meanwhile is seen by the new search directly.
    FreeNameChooser other(in_folder("b.txt"));
    std::string b = other.choose(nullptr);
    take("b.txt");
    EXPECT_EQ(other.choose(&b), in_folder("b-1.txt"));
}

}  // namespace
}  // namespace tovix::util
