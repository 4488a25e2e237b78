#include <gtest/gtest.h>

#include "shell/access.h"
#include "shell/channel.h"
#include "shell/invoke.h"

namespace tovix::shell {
namespace {

ShellConfig config_with(RemoteAccess entry) {
    ShellConfig config;
    config.remote_access.push_back(std::move(entry));
    return config;
}

RemoteAccess admitted_entry() {
    RemoteAccess entry;
    entry.domain = "chat.example.com";
    entry.windows = {"dorv"};
    entry.enable_page_api = true;
    return entry;
}

TEST(AccessRule, JudgesThePageAddress) {
    const ShellConfig config = config_with(admitted_entry());
    struct Case {
        const char* url;
        const char* label;
        bool admitted;
    };
    const Case cases[] = {
        {"https://chat.example.com/", "dorv", true},
        {"http://chat.example.com:8080/a?b#c", "dorv", true},
        {"https://user:pw@chat.example.com/", "dorv", true},
        {"https://CHAT.example.com/", "dorv", true},  // hosts are case-insensitive
        {"https://chat.example.com/", "other", false},
        {"https://sub.chat.example.com/", "dorv", false},
        {"https://example.com/", "dorv", false},
        {"https://chat.example.com.evil.test/", "dorv", false},
        {"https://evil.test/?https://chat.example.com/", "dorv", false},
        {"https://evil.test/#@chat.example.com", "dorv", false},
        {"https://127.0.0.1/", "dorv", false},
        {"https://[::1]/", "dorv", false},
        {"about:blank", "dorv", false},
        {"data:text/html,chat.example.com", "dorv", false},
        {"", "dorv", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_remote_access(config, c.label, c.url) != nullptr, c.admitted) << c.url << " in " << c.label;
    }
}

TEST(AccessRule, IpAddressesNeverMatchEvenWhenConfigured) {
    RemoteAccess entry = admitted_entry();
    entry.domain = "127.0.0.1";
    EXPECT_EQ(find_remote_access(config_with(entry), "dorv", "http://127.0.0.1/"), nullptr);
}

TEST(AccessRule, SchemeMustMatchWhenNamed) {
    RemoteAccess entry = admitted_entry();
    entry.scheme = "https";
    const ShellConfig config = config_with(entry);
    EXPECT_NE(find_remote_access(config, "dorv", "https://chat.example.com/"), nullptr);
    EXPECT_EQ(find_remote_access(config, "dorv", "http://chat.example.com/"), nullptr);
}

TEST(PageCall, ReadsTheBridgeMessageAndStripsChannelMembers) {
    auto call = parse_page_call(
        "https://chat.example.com/p\n"
        R"({"cmd":"download_file","callback":7,"error":4294967295,"params":{"url":"u","filename":"f"}})");
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->url, "https://chat.example.com/p");
    EXPECT_EQ(call->command, "download_file");
    EXPECT_EQ(call->callback, 7u);
    EXPECT_EQ(call->error, 4294967295u);
    EXPECT_FALSE(call->module);
    ASSERT_TRUE(call->payload.is_object());
    EXPECT_EQ(call->payload.members().size(), 1u);
    EXPECT_NE(call->payload.find("params"), nullptr);
}

TEST(PageCall, RejectsMalformedMessages) {
    const char* bad[] = {
        R"({"cmd":"x","callback":1,"error":2})",                     // no address line
        "https://a/\n[1,2]",                                         // not an object
        "https://a/\n{\"callback\":1,\"error\":2}",                  // no command
        "https://a/\n{\"cmd\":\"x\",\"callback\":1}",                // one id
        "https://a/\n{\"cmd\":\"x\",\"callback\":-1,\"error\":2}",   // negative id
        "https://a/\n{\"cmd\":\"x\",\"callback\":4294967296,\"error\":2}",
        "https://a/\n{\"cmd\":\"x\",\"callback\":1,\"error\":2",     // unreadable JSON
    };
    for (const char* message : bad) EXPECT_FALSE(parse_page_call(message)) << message;
}

TEST(PageCall, RoutesByAddressAndKind) {
    const ShellConfig config = config_with(admitted_entry());
    auto route = [&](const char* url, const char* cmd, bool module) {
        PageCall call;
        call.url = url;
        call.command = cmd;
        if (module) call.module = "window";
        return route_page_call(config, "dorv", call);
    };
    EXPECT_EQ(route("https://chat.example.com/", "download_file", false).route, Route::Command);
    EXPECT_EQ(route("https://chat.example.com/", "startDragging", true).route, Route::PageApi);
    const RouteDecision plugin = route("https://chat.example.com/", "plugin:window-state|save", false);
    EXPECT_EQ(plugin.route, Route::NotAllowed);
    EXPECT_EQ(plugin.refusal, "Not allowed by the scope");
    const RouteDecision refused = route("https://halvo.example.com/khd.html", "download_file", false);
    EXPECT_EQ(refused.route, Route::Refused);
    EXPECT_NE(refused.refusal.find("Scope not defined for URL `https://halvo.example.com/khd.html`"),
              std::string::npos);
    EXPECT_EQ(route("https://halvo.example.com/", "startDragging", true).route, Route::Refused);
}

TEST(ReplyScript, SettlesByIdOrWarns) {
    const std::string script = reply_script(42, "\"boom\"");
    EXPECT_NE(script.find("settle(42,\"boom\")"), std::string::npos);
    EXPECT_NE(script.find("console.warn"), std::string::npos);
    EXPECT_EQ(script.substr(script.size() - 7), "void 0;");
}

}  // namespace
}  // namespace tovix::shell
