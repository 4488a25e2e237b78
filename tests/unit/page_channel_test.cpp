/*
 * Feeds page messages into a PageChannel and checks what comes out. Replies appear as scripts on
 * the window dorv, window operations in the windows' records, opened addresses in the app, and
 * ordinary commands in the list that the fixture's handler fills. Small calls are answered before
 * receive returns, while large calls and calls with byte arrays finish only when run_posted runs
 * what was posted to the main loop. Arrays travel ahead of their call as parts, tied to it by the
 * sending document and a mark.
 */
#include <gtest/gtest.h>

#include "fake_shell.h"
#include "shell/access.h"
#include "shell/page_channel.h"

namespace tovix::shell {
namespace {

using test::FakeWindow;
using test::reply_record;

constexpr const char* k_page = "https://chat.example.com/";

// Sets up one channel with two windows and one admitted host. The helpers build senders and
// message texts, so a test states only what differs from an ordinary call.
class PageChannelTest : public ::testing::Test {
protected:
    PageChannelTest() {
        RemoteAccess entry;
        entry.domain = "chat.example.com";
        entry.windows = {"dorv", "other"};
        entry.enable_page_api = true;
        // Only this plug-in name is in the entry, which is why "plugin:listed|go" gets past the
        // scope in the routing test and "plugin:other|go" does not.
        entry.plugins = {"listed"};
        // The members are initialized before this body runs, so the channel already exists when
        // the entry is added. Tests with admitted pages rely on it seeing this later change to
        // config.
        config.remote_access.push_back(std::move(entry));
        dorv = app.add_window("dorv");
        other = app.add_window("other");
    }

    static PageSender sender(const std::string& url = k_page, const std::string& top = "",
                             const std::string& document = "doc-1") {
        // The host is taken from the parsed address, so a test that passes another url gets the
        // matching host too.
        PageAddress address;
        parse_page_address(url, address);
        return PageSender{url, top, address.host, false, document};
    }
    // Sends a message from a document (by default the admitted page) of dorv's window; answers
    // whether the channel read its text.
    bool send(const std::string& text, PageSender from, PageMessageKind kind = PageMessageKind::Call) {
        // The text is shared because a large call is parsed after this function has returned; the
        // owner travels with the CallText to keep it alive.
        auto owned = std::make_shared<std::string>(text);
        bool read = false;
        channel.receive(
            dorv, std::move(from), kind,
            [&] {
                // The flag is a local caught by reference, so the channel may call this reader
                // only while receive is running.
                read = true;
                return CallText{owned, *owned};
            },
            std::make_shared<test::FakeReplyTarget>(dorv));
        return read;
    }
    // This overload serves tests that care only about the address; it drops the answer whether the
    // text was read.
    void send(const std::string& text, const std::string& url = k_page) { send(text, sender(url)); }
    bool send_part(const std::string& mark, int index, std::size_t length, const std::string& base64,
                   PageSender from = sender()) {
        // After the leading kind mark come the call's mark, the array's index, the length claimed
        // for the whole array and the base64 text, divided by newlines. For send_part("m.", 0, 2,
        // "AP8=") that is "m.", "0", "2" and "AP8=".
        return send(k_bytes_part + mark + "\n" + std::to_string(index) + "\n" + std::to_string(length) +
                        "\n" + base64,
                    std::move(from), PageMessageKind::BytePart);
    }
    static std::string call(const std::string& members) {
        // Id 1 takes the result and id 2 the failure, so reply_record(1, ...) below means success
        // and reply_record(2, ...) a refusal.
        return R"({"callback":1,"error":2,)" + members + "}";
    }
    // The quote after the operation is closed here, so extra has to be empty or begin with a
    // comma. For example, api("window", "fly") ends in "__tovixModule":"window","cmd":"fly" and
    // the closing brace.
    static std::string api(const std::string& module, const std::string& op, const std::string& extra = "") {
        return call(R"("__tovixModule":")" + module + R"(","cmd":")" + op + "\"" + extra);
    }

    test::FakeApp app;
    ShellConfig config;
    std::vector<std::string> commands;
    // Records each command that gets through and answers "done". A binary parameter that arrived
    // as bytes is listed in decimal; anything else is recorded with the window's label and the
    // payload as JSON.
    InvokeHandler handler = [this](InvokeMessage message, InvokeResolver resolver) {
        const json::Value* binary =
            message.payload.find("params") ? message.payload.find("params")->find("binary") : nullptr;
        if (binary && binary->bytes()) {
            std::string listed;
            for (std::uint8_t b : *binary->bytes()) listed += (listed.empty() ? "" : " ") + std::to_string(b);
            commands.push_back(message.command + " bytes " + listed);
        } else {
            commands.push_back(message.window->label() + " " + message.command + " " +
                               json::write(message.payload));
        }
        std::move(resolver).resolve(json::Value(std::string("done")));
    };
    // Must be declared before the channel, which is built with it; members are initialized in the
    // order of declaration.
    PartDecoders decoders{2};
    PageChannel channel{app, config, handler, decoders};
    std::shared_ptr<FakeWindow> dorv;
    std::shared_ptr<FakeWindow> other;
};

TEST_F(PageChannelTest, RoutesEachCallToItsOperationOrTheCommandHandler) {
    // A drag needs a pointer press on the same window. Only dorv gets one, so the drag asked for
    // on "other" is refused.
    dorv->press();
    struct Case {
        std::string text;
        std::string reply;
        const char* operation;  // recorded on `on`, or nothing
        std::shared_ptr<FakeWindow> on;
    };
    // Window operations look up the label first, so an unknown one on a missing window says
    // "window not found". The shell module does not, so its unknown operation is named even with
    // the label "gone". A listed plug-in passes the scope and fails later, for want of the
    // command.
    const Case cases[] = {
        {api("window", "startDragging"), reply_record(1, "null"), "move drag", dorv},
        {api("window", "startDragging", R"(,"label":"other")"),
         reply_record(2, "\"no pointer press to start a drag from\""), nullptr, other},
        {api("window", "isFullscreen"), reply_record(1, "false"), nullptr, dorv},
        {api("window", "setFullscreen", R"(,"fullscreen":true,"label":"other")"), reply_record(1, "null"),
         "request fullscreen on", other},
        {api("window", "setFullscreen", R"(,"fullscreen":"yes")"),
         reply_record(2, "\"setFullscreen needs a boolean `fullscreen`\""), nullptr, dorv},
        {api("window", "isFullscreen", R"(,"label":"gone")"), reply_record(2, "\"window not found\""), nullptr, dorv},
        // An unknown operation of the window module still names an open window first.
        {api("window", "fly", R"(,"label":"gone")"), reply_record(2, "\"window not found\""), nullptr, dorv},
        {api("window", "fly"), reply_record(2, "\"the page interface has no operation window.fly\""), nullptr, dorv},
        {api("shell", "open", R"(,"url":"https://example.org/")"), reply_record(1, "null"), nullptr, dorv},
        {api("shell", "open"), reply_record(2, "\"open needs an address\""), nullptr, dorv},
        {api("shell", "close", R"(,"label":"gone")"),
         reply_record(2, "\"the page interface has no operation shell.close\""), nullptr, dorv},
        {api("fs", "read"), reply_record(2, "\"the page interface has no operation fs.read\""), nullptr, dorv},
        {call(R"("cmd":"download_file","params":{"a":1})"), reply_record(1, "\"done\""), nullptr, dorv},
        {call(R"("cmd":"plugin:listed|go")"), reply_record(2, "\"plug-in command plugin:listed|go not found\""),
         nullptr, dorv},
        {call(R"("cmd":"plugin:other|go")"), reply_record(2, "\"Not allowed by the scope\""), nullptr, dorv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto scripts_before = dorv->scripts().size();
        const auto ops_before = c.on->operations().size();
        send(c.text);
        const auto scripts = dorv->scripts();
        // The answer goes to the calling window dorv even when the label names another window;
        // only the operation lands on c.on.
        ASSERT_EQ(scripts.size(), scripts_before + 1);
        EXPECT_EQ(scripts.back(), c.reply);
        const auto ops = c.on->operations();
        if (c.operation) {
            ASSERT_EQ(ops.size(), ops_before + 1);
            EXPECT_EQ(ops.back(), c.operation);
        } else {
            EXPECT_EQ(ops.size(), ops_before);
        }
    }
    EXPECT_EQ(app.opened(), std::vector<std::string>{"https://example.org/"});
    // One entry shows that module calls and plug-in commands do not reach the handler. Its payload
    // holds params but no longer the command name or the two reply ids.
    EXPECT_EQ(commands, std::vector<std::string>{R"(dorv download_file {"params":{"a":1}})"});
}

TEST_F(PageChannelTest, RefusedPagesReachNoHandlerAndUnreadableCallsAreDropped) {
    // A refused page still gets an answer, with the reason, but nothing is run or opened for it.
    send(call(R"("cmd":"download_file")"), "https://evil.example.org/");
    send(api("shell", "open", R"(,"url":"https://example.org/")"), "https://evil.example.org/");
    const auto scripts = dorv->scripts();
    ASSERT_EQ(scripts.size(), 2u);
    for (const auto& s : scripts) EXPECT_NE(s.find("Scope not defined for URL `https://evil.example.org/`"), std::string::npos) << s;
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(app.opened().empty());

    // Without both reply ids there is nowhere to send an answer, so these two messages leave no
    // trace and the count stays at 2.
    send(R"({"cmd":"download_file","callback":1})");
    send("not json");
    EXPECT_EQ(dorv->scripts().size(), 2u);
}

TEST_F(PageChannelTest, LargeCallsAreReadOffTheLoopAndRoutedBackOnIt) {
    // The padding of 300 KiB makes the call large enough to be read by a worker instead of on the
    // main loop.
    const std::string large = call(R"("cmd":"download_file","pad":")" + std::string(300 * 1024, 'x') + "\"");
    send(large);
    // Nothing is routed until the main loop runs what the worker posted.
    EXPECT_TRUE(dorv->scripts().empty());
    ASSERT_TRUE(app.run_posted());
    EXPECT_EQ(dorv->scripts(), std::vector<std::string>{reply_record(1, "\"done\"")});

    // A window that went meanwhile gets nothing; nor does a call whose loop has ended.
    send(large);
    // The window goes after the call was sent but before its result is routed. The posted work
    // still runs, yet adds neither a reply nor a command.
    dorv->destroy();
    ASSERT_TRUE(app.run_posted());
    EXPECT_EQ(dorv->scripts().size(), 1u);
    EXPECT_EQ(commands.size(), 1u);

    app.end_loop();
    // A new window takes the label, with an empty record, so a late reply would be visible on it.
    dorv = app.add_window("dorv");
    send(large);
    EXPECT_FALSE(app.run_posted());
    EXPECT_TRUE(dorv->scripts().empty());
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(PageChannelTest, PartsOfRefusedSendersAreDroppedUnread) {
    // A page of another host, a frame of the admitted host in a page of another, a document that
    // set document.domain: their parts are not even read.
    PageSender relaxed = sender();
    // Address and host are those of the admitted page; this flag alone makes the difference.
    relaxed.domain_set = true;
    for (const PageSender& from :
         {sender("https://evil.example.org/"), sender(k_page, "https://evil.example.org"), relaxed}) {
        SCOPED_TRACE(from.url + " in " + from.top_origin);
        EXPECT_FALSE(send_part("m.", 0, 2, "AP8=", from));
    }
    EXPECT_TRUE(dorv->scripts().empty());
    // The admitted page's own part is read and kept for its call.
    EXPECT_TRUE(send_part("m.", 0, 2, "AP8="));
    // The leading mark is put into a string first, since adding a char to a literal would be
    // pointer arithmetic. The "m.0" in the parameters is the mark followed by the array's index,
    // and the handler gets the bytes in its place.
    send(std::string(1, k_bytes_call) + "m.\n" +
         call(R"("cmd":"download_file_by_binary","params":{"binary":"m.0"})"));
    ASSERT_TRUE(app.run_posted());
    EXPECT_EQ(commands, std::vector<std::string>{"download_file_by_binary bytes 0 255"});
}

TEST_F(PageChannelTest, ACallGetsTheArraysItsDocumentSentAheadOfIt) {
    // Parts of another document's call, under the same mark, come between the call's parts.
    EXPECT_TRUE(send_part("m.", 0, 4, "AAEC"));
    EXPECT_TRUE(send_part("m.", 0, 2, "AP8=", sender(k_page + std::string("frame"), k_page, "doc-2")));
    EXPECT_TRUE(send_part("m.", 0, 4, "Aw=="));
    send(std::string(1, k_bytes_call) + "m.\n" +
         call(R"("cmd":"download_file_by_binary","params":{"binary":"m.0"})"));
    ASSERT_TRUE(app.run_posted());
    EXPECT_EQ(commands, std::vector<std::string>{"download_file_by_binary bytes 0 1 2 3"});
    EXPECT_EQ(dorv->scripts(), std::vector<std::string>{reply_record(1, "\"done\"")});
}

TEST_F(PageChannelTest, CallsThatCannotBeCarriedOutAreAnsweredWithTheReason) {
    const std::string byte_call = std::string(1, k_bytes_call) + "m.\n" +
                                  call(R"("cmd":"download_file_by_binary","params":{"binary":"m.0"})");
    // The command and both ids come after 5000 nested arrays, so the reply has to find the ids in
    // a text that the parser gives up on before reaching them.
    const std::string deep = R"({"params":)" + std::string(5000, '[') + std::string(5000, ']') +
                             R"(,"cmd":"download_file","callback":1,"error":2})";
    // The expected reason is taken from the parser itself, so the reply must pass on its message
    // unchanged. The check below fixes only the beginning, as the column depends on the depth
    // limit.
    const auto deep_error = json::parse(deep);
    ASSERT_FALSE(deep_error);
    ASSERT_EQ(deep_error.error().to_string().rfind("recursion limit exceeded at line 1 column ", 0), 0u);
    struct Case {
        const char* name;
        std::function<void()> before;
        std::string text;
        std::string reason;
    };
    // An array counts as incomplete when its parts were dropped, by a message that the document is
    // gone or by documents_gone(), and also when it does not fit its claim: "AP8=" holds two bytes
    // where one was announced. For the page that is not admitted, the refusal comes before any
    // complaint about its broken text.
    const Case cases[] = {
        {"nested too deep to read: the reader's message", [] {}, deep, deep_error.error().to_string()},
        {"cut short after its ids", [] {}, R"({"callback":1,"error":2,"cmd":"download_file","params":{)",
         json::parse(R"({"callback":1,"error":2,"cmd":"download_file","params":{)").error().to_string()},
        {"no command name", [] {}, call(R"("params":{})"), "a call needs a command name"},
        {"its array's parts were dropped with their document",
         [this] {
             send_part("m.", 0, 2, "AP8=");
             channel.receive(
                 dorv, sender(), PageMessageKind::DocumentGone, [] { return CallText{}; }, nullptr);
         },
         byte_call, std::string(k_incomplete_array)},
        {"its array's parts were dropped with the top document",
         [this] {
             send_part("m.", 0, 2, "AP8=");
             channel.documents_gone();
         },
         byte_call, std::string(k_incomplete_array)},
        {"its array came longer than claimed", [this] { send_part("m.", 0, 1, "AP8="); }, byte_call,
         std::string(k_incomplete_array)},
        {"a page that is not admitted, whatever its text", [] {}, "{\"callback\":1,\"error\":2,\"x\":[",
         scope_refusal("https://evil.example.org/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const auto before = dorv->scripts().size();
        // The case's name chooses the sender: the words "not admitted" in it select the other
        // host, so rewording that name would change what is tested.
        send(c.text, std::string(c.name).find("not admitted") != std::string::npos
                         ? "https://evil.example.org/"
                         : k_page);
        const auto scripts = dorv->scripts();
        // The reply is there without run_posted, so each of these failures is answered within the
        // call to receive.
        ASSERT_EQ(scripts.size(), before + 1);
        EXPECT_EQ(scripts.back(), reply_record(2, json::quote(c.reason)));
    }
    EXPECT_TRUE(commands.empty());
}

}  // namespace
}  // namespace tovix::shell
