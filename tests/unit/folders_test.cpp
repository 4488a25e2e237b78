/*
 * Checks how the home, config, data, cache and downloads folders are resolved from environment
 * variables and from the user-dirs.dirs file. Each test changes the environment through the
 * fixture's env and then calls the lookup again, so a result kept from an earlier call would fail.
 * The base folders and downloads are compared with paths under env.home(), while a HOME that can't
 * be used is compared with the password database.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "test_env.h"

namespace tovix::platform {
namespace {

using FoldersTest = test::EnvTest;

// Reads the password entry of the real user id, so changes to HOME don't affect it. Without an
// entry the result is an empty path.
std::filesystem::path account_home() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? entry->pw_dir : "";
}

TEST_F(FoldersTest, HomeIsAnAbsoluteHomeVariableElseTheAccountsFolder) {
    // Has to come before the loop, which replaces HOME.
    EXPECT_EQ(home_dir().value(), env.home());
    for (const std::optional<std::string>& value :
         {std::optional<std::string>("relative/home"), std::optional<std::string>(""),
          std::optional<std::string>()}) {
        SCOPED_TRACE(value.value_or("(unset)"));
        env.set("HOME", value);
        auto home = home_dir();
        // Stops the test here on an error, since the next check dereferences the result.
        ASSERT_TRUE(home.ok()) << home.error();
        EXPECT_EQ(*home, account_home());
    }
}

TEST_F(FoldersTest, BaseFoldersFollowTheirVariablesWhenAbsolute) {
    struct Case {
        const char* variable;
        Result<std::filesystem::path> (*get)();
        const char* under_home;
    };
    const std::vector<Case> cases = {
        {"XDG_CONFIG_HOME", config_home, ".config"},
        {"XDG_DATA_HOME", data_home, ".local/share"},
        {"XDG_CACHE_HOME", cache_home, ".cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        env.set(c.variable, "/srv/base");
        EXPECT_EQ(c.get().value(), "/srv/base");
        // The variable still holds /srv/base when this loop starts. Relative, empty and unset
        // values must all lead to the same default, e.g. ~/.cache for XDG_CACHE_HOME.
        for (const std::optional<std::string>& value :
             {std::optional<std::string>("rel/base"), std::optional<std::string>(""),
              std::optional<std::string>()}) {
            env.set(c.variable, value);
            EXPECT_EQ(c.get().value(), env.home() / c.under_home);
        }
    }
}

TEST_F(FoldersTest, DownloadsComeFromUserDirs) {
    const auto home = env.home();
    // The C++ escapes hide the file's own: the row with a, b and c puts a\"b\\c in the file, which
    // must be read as a"b\c. A path ending in a slash compares unequal to one without, so the dl
    // row also requires the slash to be dropped. With two entries the later wins.
    const std::vector<std::pair<std::string, std::filesystem::path>> cases = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", home / "Downloads"},
        {"# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n",
         home / "Fetched"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/My Files/in\"", home / "My Files/in"},
        {"XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n", "/srv/downloads"},
        {"XDG_DOWNLOAD_DIR=\"Incoming\"\n", home / "Incoming"},
        {"  XDG_DOWNLOAD_DIR = \"$HOME/spaced\"\n", home / "spaced"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\\\"b\\\\c\"\n", home / "a\"b\\c"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/dl/\"\n", home / "dl"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", home},
        {"XDG_DOWNLOAD_DIR=\"$HOME/first\"\nXDG_DOWNLOAD_DIR=\"$HOME/second\"\n", home / "second"},
        // Lines that are no entry for downloads leave the default.
        {"#XDG_DOWNLOAD_DIR=\"/commented\"\n", home / "Downloads"},
        {"XDG_DOWNLOAD_DIRS=\"/other\"\n", home / "Downloads"},
        {"XDG_DOWNLOAD_DIR=\"/unclosed\n", home / "Downloads"},
        {"XDG_DOWNLOAD_DIR=/unquoted\n", home / "Downloads"},
        {"", home / "Downloads"},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        env.write_user_dirs(content);
        EXPECT_EQ(downloads_dir().value(), expected);
    }
}

TEST_F(FoldersTest, DownloadsAreLookedUpAnewAndNeverCreated) {
    std::filesystem::remove(env.config_home() / "user-dirs.dirs");
    EXPECT_EQ(downloads_dir().value(), env.home() / "Downloads");

    env.write_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/Later\"\n");
    EXPECT_EQ(downloads_dir().value(), env.home() / "Later");
    EXPECT_FALSE(std::filesystem::exists(env.home() / "Later"));

    // A relative XDG_CONFIG_HOME is ignored, so the file is read from ~/.config.
    env.set("XDG_CONFIG_HOME", "config");
    // The stream below creates the file but not its folder. As a temporary it is closed at the end
    // of its statement, so the text is written before the lookup.
    std::filesystem::create_directories(env.home() / ".config");
    std::ofstream(env.home() / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/FromDotConfig\"\n";
    EXPECT_EQ(downloads_dir().value(), env.home() / "FromDotConfig");
}

}  // namespace
}  // namespace tovix::platform
