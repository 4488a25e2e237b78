#include "app/invoke/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "fake_shell.h"
#include "json/value.h"
#include "shell/invoke.h"
#include "shell/runtime.h"
#include "test_env.h"

namespace tovix::app::invoke {
namespace {

const std::string kStart = "dorvToast(\"Start downloading~\");";
const std::string kSuccess = "dorvToast(\"Download successful, saved to download directory~\");";
const std::string kFailure = "dorvToast(\"Download failed, please check your network connection~\");";

// Two different ids, so that a reply shows whether the command succeeded. This one lies above
// 2147483647 and would come out negative if it passed through a signed 32-bit integer.
constexpr std::uint32_t kCallback = 4000000001u;
constexpr std::uint32_t kError = 7;

// A payload that does not parse marks the test as failed but lets it go on with a null value.
json::Value parse(const std::string& text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value ? std::move(value).value() : json::Value();
}

class DispatchTest : public test::EnvTest {
protected:
    DispatchTest() : dorv(app.add_window("dorv")) {}

    // Each call gets a new RecentSaves, so no record of earlier saves passes from one command to
    // the next.
    void send(const std::shared_ptr<test::FakeWindow>& from, const std::string& command,
              const std::string& payload) {
        dispatch_command(shell::InvokeMessage{from, command, parse(payload)},
                         test::resolver_for(from, kCallback, kError), std::make_shared<RecentSaves>());
    }
    // Success carries null under the callback id; a failure carries its text, quoted as JSON,
    // under the error id.
    static std::string resolved() { return test::reply_record(kCallback, json::write(json::Value())); }
    static std::string rejected(const std::string& text) {
        return test::reply_record(kError, json::quote(text));
    }

    // Looks for the script anywhere in the list, since toasts may stand before the reply and both
    // can arrive from another thread.
    static bool wait_for(const test::FakeWindow& window, const std::string& script) {
        return window.wait_until([&](const std::vector<std::string>& scripts) {
            return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
        });
    }

    // Must be declared before dorv: members are initialised in this order, and dorv comes from
    // app.add_window.
    test::FakeApp app;
    std::shared_ptr<test::FakeWindow> dorv;
};

TEST_F(DispatchTest, OtherNamesAreRejectedAtOnce) {
    const std::vector<std::string> names = {
        "Download_file",
        "download",
        "download_file_by_binary1",
        "",
        "download_file ",
        " download_file",
        "DOWNLOAD_FILE",
        "download_file_by_binar",
        "download_filе" /* Cyrillic e */,
        "plugin:download_file",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // A new window for each name keeps its list of scripts down to this one reply.
        auto window = app.add_window("dorv");
        send(window, name, R"({"params": {"url": "http://127.0.0.1:1/", "filename": "a.txt"}})");
        // The rejection is made before dispatch_command returns; no task runs, no toast appears.
        EXPECT_EQ(window->scripts(), (std::vector<std::string>{rejected("command " + name + " not found")}));
    }
    // The empty name, spelled out: two blanks.
    auto window = app.add_window("dorv");
    send(window, "", R"({})");
    EXPECT_EQ(window->scripts(), (std::vector<std::string>{rejected("command  not found")}));
    EXPECT_TRUE(env.download_names().empty());
}

TEST_F(DispatchTest, SaveBytesRepliesNullAfterItsToasts) {
    // A member `app` in the payload is no argument: the handle comes from the calling window.
    send(dorv, "download_file_by_binary",
         R"({"app": "other", "params": {"filename": "a.bin", "binary": [1, 2, 3]}})");
    // The reply comes after the toasts, so once it is there the whole list can be compared in
    // order.
    ASSERT_TRUE(wait_for(*dorv, resolved()));
    EXPECT_EQ(dorv->scripts(), (std::vector<std::string>{kStart, kSuccess, resolved()}));
    EXPECT_EQ(env.read_download("a.bin"), "\x01\x02\x03");
}

TEST_F(DispatchTest, DownloadFileRunsItsCommand) {
    // An address without a scheme fails before any request, which shows the command ran.
    send(dorv, "download_file", R"({"params": {"url": "files/a.zip", "filename": "a.zip"}})");
    ASSERT_TRUE(wait_for(*dorv, rejected("relative URL without a base")));
    EXPECT_EQ(dorv->scripts(),
              (std::vector<std::string>{kStart, kFailure, rejected("relative URL without a base")}));
}

TEST_F(DispatchTest, ArgumentErrorsAreRepliedWithoutRunningTheCommand) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"download_file",
         "invalid args `params` for command `download_file`: command download_file missing "
         "required key params"},
        {"download_file_by_binary",
         "invalid args `params` for command `download_file_by_binary`: command "
         "download_file_by_binary missing required key params"},
    };
    for (const auto& [command, text] : cases) {
        SCOPED_TRACE(command);
        auto window = app.add_window("dorv");
        // The arguments stand beside params instead of inside it, so params counts as missing. The
        // absence of toasts shows that the command itself was not reached.
        send(window, command,
             R"({"app": 1, "url": "http://127.0.0.1:1/", "filename": "a.txt", "binary": [1]})");
        ASSERT_TRUE(wait_for(*window, rejected(text)));
        EXPECT_EQ(window->scripts(), (std::vector<std::string>{rejected(text)}));
    }
    auto window = app.add_window("dorv");
    // 256 is one more than a byte can hold; the whole call is refused, including the 1 before it,
    // and no file is written.
    send(window, "download_file_by_binary", R"({"params": {"filename": "a.bin", "binary": [1, 256]}})");
    const std::string text =
        "invalid args `params` for command `download_file_by_binary`: invalid value: integer "
        "`256`, expected u8";
    ASSERT_TRUE(wait_for(*window, rejected(text)));
    EXPECT_EQ(window->scripts(), (std::vector<std::string>{rejected(text)}));
    EXPECT_TRUE(env.download_names().empty());
}

TEST_F(DispatchTest, TheReplyGoesToTheCallingWindowAndToastsToDorv) {
    auto popup = app.add_window("popup");
    // params may also be an array, read by position: the filename first, then the bytes.
    send(popup, "download_file_by_binary", R"({"params": ["b.bin", [9]]})");
    ASSERT_TRUE(wait_for(*popup, resolved()));
    EXPECT_EQ(popup->scripts(), (std::vector<std::string>{resolved()}));
    // The toasts were sent before the reply that was waited for, so dorv's list is complete by
    // now.
    EXPECT_EQ(dorv->scripts(), (std::vector<std::string>{kStart, kSuccess}));

    // Without a window "dorv" the command fails at once, with no toast.
    app.remove_window("dorv");
    auto lone = app.add_window("popup");
    send(lone, "download_file_by_binary", R"({"params": ["c.bin", [9]]})");
    ASSERT_TRUE(wait_for(*lone, rejected("window dorv not found")));
    EXPECT_EQ(lone->scripts(), (std::vector<std::string>{rejected("window dorv not found")}));
    EXPECT_EQ(env.download_names(), (std::vector<std::string>{"b.bin"}));
}

TEST_F(DispatchTest, ManyCommandsRunAtOnceAndEachRepliesOnce) {
    constexpr int kCount = 20;
    std::vector<std::shared_ptr<test::FakeWindow>> callers;
    for (int i = 0; i < kCount; ++i) {
        callers.push_back(std::make_shared<test::FakeWindow>(app, "caller"));
        // All twenty ask for the name n.txt with a different byte each, 0 to 19. Twenty names and
        // twenty distinct contents at the end prove that no save overwrote another.
        send(callers.back(), "download_file_by_binary",
             R"({"params": {"filename": "n.txt", "binary": [)" + std::to_string(i) + "]}}");
    }
    std::set<std::string> contents;
    for (auto& caller : callers) {
        ASSERT_TRUE(wait_for(*caller, resolved()));
        EXPECT_EQ(caller->scripts().size(), 1u);
    }
    for (const auto& name : env.download_names()) contents.insert(env.read_download(name));
    EXPECT_EQ(env.download_names().size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(contents.size(), static_cast<std::size_t>(kCount));
}

// The system refuses every thread, as it does at its thread or memory limits.
void refuse_thread(std::function<void()>) {
    // On Linux this is EAGAIN, number 11, which the expected reply quotes.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST_F(DispatchTest, ACommandWithoutAThreadIsRejectedWithTheSystemsText) {
    // set_thread_starter replaces the starter for later commands and returns the old one, which
    // must go back before the last command here can run.
    const shell::ThreadStarter saved = shell::set_thread_starter(refuse_thread);
    send(dorv, "download_file", R"({"params": {"url": "http://127.0.0.1:1/a", "filename": "a.txt"}})");
    send(dorv, "download_file_by_binary", R"({"params": {"filename": "b.bin", "binary": [1, 2]}})");
    shell::set_thread_starter(saved);
    // Both are rejected before dispatch_command returns; neither ran, so no toast and no file.
    const std::string reply = rejected("Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(dorv->scripts(), (std::vector<std::string>{reply, reply}));
    EXPECT_TRUE(env.download_names().empty());

    // Threads are to be had again: the next command runs.
    send(dorv, "download_file_by_binary", R"({"params": {"filename": "b.bin", "binary": [1, 2]}})");
    ASSERT_TRUE(wait_for(*dorv, resolved()));
    EXPECT_EQ(env.download_names(), (std::vector<std::string>{"b.bin"}));
}

}  // namespace
}  // namespace tovix::app::invoke
