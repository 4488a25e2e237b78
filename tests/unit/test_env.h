// A private environment for a test: its own HOME and XDG base folders in a fresh temporary
// folder, a Downloads folder named through user-dirs.dirs, a chosen LANG and no proxy settings.
// Everything it changes is restored and removed when it goes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tovix::test {

class TestEnv {
public:
    TestEnv() {
        for (const char* name : kVariables) {
            const char* value = ::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        std::string templ = (std::filesystem::temp_directory_path() / "tovix-test-XXXXXX").string();
        if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        m_root = templ;
        m_home = m_root / "home";
        m_downloads = m_home / "Downloads";
        std::filesystem::create_directories(m_downloads);
        std::filesystem::create_directories(m_root / "config");
        set("HOME", m_home.string());
        set("XDG_CONFIG_HOME", (m_root / "config").string());
        set("XDG_DATA_HOME", (m_root / "data").string());
        set("XDG_CACHE_HOME", (m_root / "cache").string());
        set("LANG", "en_US.UTF-8");
        for (const char* name : kProxyVariables) ::unsetenv(name);
        write_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    }

    ~TestEnv() {
        for (auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    const std::filesystem::path& home() const { return m_home; }
    const std::filesystem::path& downloads() const { return m_downloads; }
    std::filesystem::path config_home() const { return m_root / "config"; }

    // Sets or (with nullopt) unsets a variable; restored at the end if it is one of the saved ones.
    void set(const char* name, const std::optional<std::string>& value) {
        if (std::none_of(m_saved.begin(), m_saved.end(), [&](const auto& s) { return s.first == name; })) {
            const char* old = ::getenv(name);
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    // Replaces user-dirs.dirs in the config home with this content.
    void write_user_dirs(const std::string& content) const {
        std::ofstream(config_home() / "user-dirs.dirs", std::ios::trunc) << content;
    }

    // Points the Downloads folder at another path (which need not exist).
    void set_downloads(const std::filesystem::path& path) {
        m_downloads = path;
        write_user_dirs("XDG_DOWNLOAD_DIR=\"" + path.string() + "\"\n");
    }

    // The names in the Downloads folder, sorted; hidden partial files included.
    std::vector<std::string> download_names() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(m_downloads, error)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string read_download(const std::string& name) const {
        std::ifstream in(m_downloads / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void write_download(const std::string& name, const std::string& content) const {
        std::ofstream(m_downloads / name, std::ios::binary) << content;
    }

private:
    static constexpr const char* kVariables[] = {
        "HOME",       "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "LANG",
        "http_proxy", "HTTP_PROXY",      "https_proxy",   "HTTPS_PROXY",    "all_proxy",
        "ALL_PROXY",  "no_proxy",        "NO_PROXY",
    };
    static constexpr const char* kProxyVariables[] = {
        "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
        "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY",
    };

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
    std::filesystem::path m_root;
    std::filesystem::path m_home;
    std::filesystem::path m_downloads;
};

// A test fixture that gives each test its own TestEnv.
class EnvTest : public ::testing::Test {
protected:
    TestEnv env;
};

}  // namespace tovix::test
