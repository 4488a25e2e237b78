/*
 * Finds the user's folders from environment variables, falling back on the account database and on
 * the desktop's own settings file. The three XDG base folders go through base_dir, which takes an
 * absolute variable or else appends a fixed subfolder to what home_dir gives. downloads_dir builds
 * on both: it starts from Downloads under home and lets the entries of user-dirs.dirs in the
 * config folder override that. When no home can be found, the error of home_dir is passed on
 * unchanged.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace tovix::platform {

namespace {

// Unset, empty and relative values all come back as nothing: the first character of an empty
// string is its NUL, which is not '/'.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// Home is looked up only when the variable gives no folder, so an absolute variable works even for
// a user without a home.
Result<std::filesystem::path> base_dir(const char* variable, const char* under_home) {
    if (auto dir = absolute_env(variable)) return *std::move(dir);
    auto home = home_dir();
    if (!home) return home;
    return *home / under_home;
}

// The value of one `XDG_<NAME>_DIR="..."` line, unquoted, or nothing when the line is another.
// Inside the quotes a backslash takes the next character literally.
std::optional<std::string> user_dir_value(std::string_view line, std::string_view key) {
    auto skip_blanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (!line.starts_with(key)) return std::nullopt;
    // What follows the key must be blanks and "=", so a longer name such as XDG_DOWNLOAD_DIRS is
    // turned down here at its "S".
    line.remove_prefix(key.size());
    skip_blanks();
    if (line.empty() || line.front() != '=') return std::nullopt;
    line.remove_prefix(1);
    skip_blanks();
    if (line.empty() || line.front() != '"') return std::nullopt;
    line.remove_prefix(1);
    std::string value;
    while (!line.empty() && line.front() != '"') {
        // `a\"b` yields a"b. The size check keeps front() valid when a backslash ends the line;
        // such a line has no closing quote and is dropped below.
        if (line.front() == '\\' && line.size() > 1) line.remove_prefix(1);
        value += line.front();
        line.remove_prefix(1);
    }
    if (line.empty()) return std::nullopt;  // no closing quote
    return value;
}

}  // namespace

Result<std::filesystem::path> home_dir() {
    if (auto home = absolute_env("HOME")) return *std::move(home);

    // sysconf gives -1 when the system names no limit, hence the fallback size.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with a null `found` means that the account has no entry. The strings of
    // `entry` lie in `buffer`, so pw_dir is copied into a path before the buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return unexpected(
        std::string("no home folder: HOME is not set to an absolute path and the user "
                    "account names none"));
}

Result<std::filesystem::path> config_home() { return base_dir("XDG_CONFIG_HOME", ".config"); }
Result<std::filesystem::path> data_home() { return base_dir("XDG_DATA_HOME", ".local/share"); }
Result<std::filesystem::path> cache_home() { return base_dir("XDG_CACHE_HOME", ".cache"); }

Result<std::filesystem::path> downloads_dir() {
    auto home = home_dir();
    if (!home) return home;
    std::filesystem::path result = *home / "Downloads";

    auto config = config_home();
    if (!config) return config;
    // A missing or unreadable file yields no lines, and the default stands.
    std::ifstream file(*config / "user-dirs.dirs");
    std::string line;
    // The last entry of the file counts, as with the desktop's own tools.
    while (std::getline(file, line)) {
        auto value = user_dir_value(line, "XDG_DOWNLOAD_DIR");
        if (!value) continue;
        std::string_view text = *value;
        if (text.starts_with('/')) {
            result = std::filesystem::path(text);
        } else if (text == "$HOME" || text.starts_with("$HOME/")) {
            // Leading slashes must go, because joining an absolute path would replace home:
            // "$HOME//dl" becomes "dl" and then <home>/dl.
            text.remove_prefix(5);
            while (text.starts_with('/')) text.remove_prefix(1);
            result = text.empty() ? *home : *home / text;
        } else {
            // A relative value counts from home, and no variable but a leading $HOME is expanded.
            result = text.empty() ? *home : *home / text;
        }
    }
    // A trailing slash names the same folder; drop it so that joined names read plainly.
    std::string text = result.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return std::filesystem::path(text);
}

}  // namespace tovix::platform
