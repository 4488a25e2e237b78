// The shell configuration reader: the compiled-in document's values, defaults for what a document
// leaves out, and the errors for missing or wrongly typed entries.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shell/config.h"

namespace tovix::embedded {
// A const object at namespace scope is local to its source file by default; extern makes this name
// refer to the shared definition.
extern const std::string_view shell_config;
}  // namespace tovix::embedded

namespace tovix::shell {
namespace {

// Folds both outcomes into one string, so a document that is wrongly accepted shows up as "ok"
// against the expected message.
std::string outcome(std::string_view text) {
    auto config = read_shell_config(text);
    return config ? "ok" : config.error().to_string();
}

TEST(ShellConfig, TheCompiledInDocumentReads) {
    auto config = read_shell_config(embedded::shell_config);
    // Asserted, not merely expected, since everything below reads through config and needs a value
    // there.
    ASSERT_TRUE(config.ok()) << config.error().to_string();
    EXPECT_EQ(config->product_name, "HalvoAI");
    EXPECT_EQ(config->version, "1.0.1");
    EXPECT_FALSE(config->csp.has_value());
    // The size is asserted first because element 0 is read next; with an empty list that would be
    // out of range.
    ASSERT_EQ(config->remote_access.size(), 1u);
    const RemoteAccess& access = config->remote_access[0];
    EXPECT_EQ(access.domain, "chat.example.com");
    EXPECT_EQ(access.windows, std::vector<std::string>{"dorv"});
    EXPECT_TRUE(access.enable_page_api);
    EXPECT_FALSE(access.scheme.has_value());
    EXPECT_TRUE(access.plugins.empty());
    EXPECT_FALSE(config->updater_active);
    // Only the end of the path is compared, which leaves the folder in front of it free to change.
    EXPECT_TRUE(config->tray_icon_path.ends_with("tovix256.ico"));
    EXPECT_TRUE(config->tray_icon_as_template);
    EXPECT_TRUE(config->allowlist_all);
    EXPECT_TRUE(config->fs_all);
    EXPECT_EQ(config->fs_scope, std::vector<std::string>{"$DOWNLOAD/*"});
    EXPECT_TRUE(config->with_global_page_api);
    EXPECT_EQ(config->dev_path, "../dist");
    EXPECT_EQ(config->dist_dir, "../dist");
    EXPECT_EQ(config->before_build_command, "");
}

TEST(ShellConfig, EntriesLeftOutTakeDefaultsAndUnknownKeysArePassedOver) {
    // Unknown keys stand at four levels, future, shortcuts, unknown and extra, with a map, a
    // boolean, a null and a number as values. The sections package and build are there though they
    // set nothing known, because leaving out a top-level section is an error.
    auto config = read_shell_config(R"({
        "dorvshell": {"security": {"csp": "default-src 'self'", "remoteAccess": [
            {"domain": "a.test", "windows": ["dorv", "other"], "scheme": "https",
             "plugins": ["state"], "future": {"x": [1]}}]}, "shortcuts": true},
        "package": {},
        "build": {"unknown": null},
        "extra": 5
    })");
    ASSERT_TRUE(config.ok()) << config.error().to_string();
    EXPECT_FALSE(config->product_name.has_value());
    EXPECT_FALSE(config->version.has_value());
    // An optional without a value never equals a string, so this one check covers both presence
    // and content.
    EXPECT_EQ(config->csp, "default-src 'self'");
    ASSERT_EQ(config->remote_access.size(), 1u);
    const RemoteAccess& access = config->remote_access[0];
    EXPECT_EQ(access.windows, (std::vector<std::string>{"dorv", "other"}));
    EXPECT_FALSE(access.enable_page_api);
    EXPECT_EQ(access.scheme, "https");
    EXPECT_EQ(access.plugins, std::vector<std::string>{"state"});
    // Booleans that are left out read as false and lists as empty, so access is granted only where
    // the document says so.
    EXPECT_FALSE(config->with_global_page_api);
    EXPECT_FALSE(config->allowlist_all);
    EXPECT_TRUE(config->fs_scope.empty());
}

TEST(ShellConfig, MissingOrWronglyTypedEntriesAreErrorsNamingThem) {
    // Messages give the path from the root, with dots between keys and indexes counted from zero:
    // in ["dorv", 1] the second element is wrong, hence windows[1]. A fault in the top level
    // itself has no path. The type found is named along with its value for scalars, and 1.0 stays
    // a floating point number rather than becoming an integer.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"package": {}, "build": {}})", "missing field `dorvshell`"},
        {R"({"dorvshell": {}, "build": {}})", "missing field `package`"},
        {R"({"dorvshell": {}, "package": {}})", "missing field `build`"},
        {R"([])", "invalid type: sequence, expected struct ShellConfig"},
        {R"({"dorvshell": [], "package": {}, "build": {}})",
         "invalid type: sequence, expected a map in `dorvshell`"},
        {R"({"dorvshell": {}, "package": {"productName": 5}, "build": {}})",
         "invalid type: integer `5`, expected a string in `package.productName`"},
        {R"({"dorvshell": {}, "package": {}, "build": {"withGlobalPageApi": "yes"}})",
         "invalid type: string \"yes\", expected a boolean in `build.withGlobalPageApi`"},
        {R"({"dorvshell": {"security": {"remoteAccess": {}}}, "package": {}, "build": {}})",
         "invalid type: map, expected a sequence in `dorvshell.security.remoteAccess`"},
        {R"({"dorvshell": {"security": {"remoteAccess": [{"windows": []}]}}, "package": {}, "build": {}})",
         "missing field `domain` in `dorvshell.security.remoteAccess[0]`"},
        {R"({"dorvshell": {"security": {"remoteAccess": [{"domain": "a"}]}}, "package": {}, "build": {}})",
         "missing field `windows` in `dorvshell.security.remoteAccess[0]`"},
        {R"({"dorvshell": {"security": {"remoteAccess": [{"domain": "a", "windows": ["dorv", 1]}]}},
             "package": {}, "build": {}})",
         "invalid type: integer `1`, expected a string in `dorvshell.security.remoteAccess[0].windows[1]`"},
        {R"({"dorvshell": {"allowlist": {"fs": {"all": 1.0}}}, "package": {}, "build": {}})",
         "invalid type: floating point `1.0`, expected a boolean in `dorvshell.allowlist.fs.all`"},
        {R"({"dorvshell": {}, "package": {}, "build": {}}, )", "trailing characters at line 1 column 46"},
        {"{\"dorvshell\": {},\n \"package\": {\"version\": \"1\", },", "trailing comma at line 2 column 30"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(outcome(text), message) << text;
}

}  // namespace
}  // namespace tovix::shell
