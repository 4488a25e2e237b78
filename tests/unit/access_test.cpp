/*
 * Checks how a page's message is read, admitted and routed, and also how start addresses resolve
 * and which downloads may begin. Raw bridge text goes through read_bridge_head and
 * parse_bridge_message, while the routing tests fill a PageCall by hand and so do not depend on
 * the parser. The access and routing tests build on the same one-entry config and change a copy of
 * the entry where they need a narrower rule. Most tests loop over a table and print the case with
 * each failure, since the line number alone would not tell which row failed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "shell/access.h"
#include "shell/channel.h"
#include "shell/gtk/bridge_message.h"
#include "shell/download_policy.h"
#include "shell/invoke.h"
#include "shell/origin.h"

namespace tovix::shell {
namespace {

// Takes the entry by value and moves it in, so a test can pass a changed copy and go on using its
// own.
ShellConfig config_with(RemoteAccess entry) {
    ShellConfig config;
    config.remote_access.push_back(std::move(entry));
    return config;
}

// The scheme is left unset, which is why both http and https pages of this host are admitted.
// Tests that need a rule on the scheme or an IP address overwrite that field.
RemoteAccess admitted_entry() {
    RemoteAccess entry;
    entry.domain = "chat.example.com";
    entry.windows = {"dorv"};
    entry.enable_page_api = true;
    return entry;
}

// The host has to equal the configured domain as a whole, and the window label has to be listed
// too. Scheme, port, path and user info make no difference with this entry.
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
        // The returned pointer is turned into a bool first, so one line serves admitted and
        // refused rows alike.
        EXPECT_EQ(find_remote_access(config, c.label, c.url) != nullptr, c.admitted) << c.url << " in " << c.label;
    }
}

// Domain and host are the same text here, so a plain comparison would admit the page; the null
// result has to come from the rule on IP addresses.
TEST(AccessRule, IpAddressesNeverMatchEvenWhenConfigured) {
    RemoteAccess entry = admitted_entry();
    entry.domain = "127.0.0.1";
    EXPECT_EQ(find_remote_access(config_with(entry), "dorv", "http://127.0.0.1/"), nullptr);
}

// Both addresses differ in the scheme alone, and the first one must pass, which shows that the
// second is refused for its scheme and not for its host or window.
TEST(AccessRule, SchemeMustMatchWhenNamed) {
    RemoteAccess entry = admitted_entry();
    entry.scheme = "https";
    const ShellConfig config = config_with(entry);
    EXPECT_NE(find_remote_access(config, "dorv", "https://chat.example.com/"), nullptr);
    EXPECT_EQ(find_remote_access(config, "dorv", "http://chat.example.com/"), nullptr);
}

// Follows one whole message from its two texts to a PageCall. The head tells who sent it and the
// JSON tells what is asked.
TEST(PageCall, ReadsTheBridgeMessageAndStripsChannelMembers) {
    // The head's lines are, in order, the kind, the page address, the top document's origin,
    // document.domain and the document's own mark.
    auto call = gtk::parse_bridge_message(
        "call\nhttps://chat.example.com/p\nhttps://top.example.com\nchat.example.com\n1.2.3.4",
        R"({"cmd":"download_file","callback":7,"error":4294967295,"params":{"url":"u","filename":"f"}})");
    ASSERT_TRUE(call) << call.error();
    // The domain line has no leading "!", so the domain counts as not set by a script.
    EXPECT_FALSE(call->sender.domain_set);
    EXPECT_EQ(call->sender.url, "https://chat.example.com/p");
    EXPECT_EQ(call->sender.top_origin, "https://top.example.com");
    EXPECT_EQ(call->sender.document_domain, "chat.example.com");
    EXPECT_EQ(call->command, "download_file");
    EXPECT_EQ(call->callback, 7u);
    // This is the largest 32-bit value; one more is refused in RejectsMalformedMessages.
    EXPECT_EQ(call->error, 4294967295u);
    // The JSON has no module, which is what later separates a command from a page API call.
    EXPECT_FALSE(call->module);
    ASSERT_TRUE(call->payload.is_object());
    // Of the four members sent, cmd, callback and error have moved into fields of the call, so
    // only params is left for the command to see.
    EXPECT_EQ(call->payload.members().size(), 1u);
    EXPECT_NE(call->payload.find("params"), nullptr);
}

// The head can be read without any JSON, and its first line selects the kind of message.
TEST(PageCall, ReadsTheBridgeHead) {
    struct Case {
        const char* head;
        PageMessageKind kind;
        const char* document;
    };
    // An empty third line means that the sender is itself the top document; the last row has a top
    // origin and so comes from a frame.
    const Case good[] = {
        {"call\nhttps://a.example/\n\na.example\nd1", PageMessageKind::Call, "d1"},
        {"part\nhttps://a.example/\n\na.example\nd2", PageMessageKind::BytePart, "d2"},
        {"gone\nhttps://a.example/\nhttps://b.example\na.example\nd3", PageMessageKind::DocumentGone, "d3"},
    };
    for (const Case& c : good) {
        auto head = gtk::read_bridge_head(c.head);
        // Stops the test on failure, because the lines below dereference the result.
        ASSERT_TRUE(head) << c.head << ": " << head.error();
        EXPECT_EQ(head->kind, c.kind) << c.head;
        EXPECT_EQ(head->sender.document, c.document) << c.head;
        EXPECT_EQ(head->sender.url, "https://a.example/") << c.head;
    }
    // In turn: nothing at all, a kind alone, four lines without the document's mark, and five
    // lines with an unknown kind.
    for (const char* bad : {"", "call", "call\nhttps://a/\n\na", "send\nhttps://a/\n\na\nd1"}) {
        EXPECT_FALSE(gtk::read_bridge_head(bad)) << bad;
    }
}

// Each row has a single fault, so accepting it would point to the one check that failed to act.
TEST(PageCall, RejectsMalformedMessages) {
    // A complete head, shared by the rows whose fault lies in the JSON.
    const char* head = "call\nhttps://a/\n\na\nd1";
    const std::pair<const char*, const char*> bad[] = {
        {"call\nhttps://a/\n\na", R"({"cmd":"x","callback":1,"error":2})"},  // no document line
        {"https://a/\n\na\nd1", R"({"cmd":"x","callback":1,"error":2})"},    // no kind line
        {head, "[1,2]"},                                                     // not an object
        {head, R"({"callback":1,"error":2})"},                               // no command
        {head, R"({"cmd":"x","callback":1})"},                               // one id
        {head, R"({"cmd":"x","callback":-1,"error":2})"},                    // negative id
        {head, R"({"cmd":"x","callback":4294967296,"error":2})"},
        {head, R"({"cmd":"x","callback":1,"error":2)"},  // unreadable JSON
    };
    for (const auto& [h, text] : bad) EXPECT_FALSE(gtk::parse_bridge_message(h, text)) << h << " " << text;

    // The leading "!" says that a script has set document.domain; it becomes the flag and is cut
    // from the name. The JSON is the same as in the two rows with a faulty head, so its acceptance
    // here shows that those rows fail because of their heads.
    auto set = gtk::parse_bridge_message("call\nhttps://a.example/\n\n!a.example\nd1",
                                         R"({"cmd":"x","callback":1,"error":2})");
    ASSERT_TRUE(set) << set.error();
    EXPECT_TRUE(set->sender.domain_set);
    EXPECT_EQ(set->sender.document_domain, "a.example");
}

// The address decides first, then the kind of call: an admitted page gets Command or PageApi, a
// plugin command gets NotAllowed even there, and a page without an entry gets Refused for either
// kind.
TEST(PageCall, RoutesByAddressAndKind) {
    const ShellConfig config = config_with(admitted_entry());
    // Builds a call from a top document whose document.domain equals its host, so the checks on
    // frames and on the domain pass and only address and kind can change the route.
    auto route = [&](const char* url, const char* cmd, bool module) {
        PageCall call;
        call.sender.url = url;
        PageAddress address;
        // EXPECT is needed here, since ASSERT returns without a value and the lambda returns a
        // RouteDecision.
        EXPECT_TRUE(parse_page_address(url, address));
        call.sender.document_domain = address.host;
        call.command = cmd;
        if (module) call.module = "window";
        return route_page_call(config, "dorv", call);
    };
    EXPECT_EQ(route("https://chat.example.com/", "download_file", false).route, Route::Command);
    EXPECT_EQ(route("https://chat.example.com/", "startDragging", true).route, Route::PageApi);
    // The page is admitted, so this refusal concerns the command and has its own route and text,
    // unlike the one for an unknown address below.
    const RouteDecision plugin = route("https://chat.example.com/", "plugin:window-state|save", false);
    EXPECT_EQ(plugin.route, Route::NotAllowed);
    EXPECT_EQ(plugin.refusal, "Not allowed by the scope");
    const RouteDecision refused = route("https://halvo.example.com/khd.html", "download_file", false);
    EXPECT_EQ(refused.route, Route::Refused);
    EXPECT_NE(refused.refusal.find("Scope not defined for URL `https://halvo.example.com/khd.html`"),
              std::string::npos);
    // A page API call gets no further than a command when the address has no entry.
    EXPECT_EQ(route("https://halvo.example.com/", "startDragging", true).route, Route::Refused);
}

// Two conditions are tested together: the frame's own address and the top document's origin both
// need an entry, and document.domain must still be the page's host, compared without regard to
// case, and not set by a script.
TEST(PageCall, FramesNeedTheTopDocumentAdmittedAndNoRelaxedDomain) {
    const ShellConfig config = config_with(admitted_entry());
    struct Case {
        const char* url;
        const char* top_origin;  // empty: the sender is the top document
        const char* domain;
        bool admitted;
        // Read for refused rows only. It shows which party was blamed: the top origin, the page's
        // own address or the changed domain.
        const char* refusal_names;  // what the refusal names
        bool domain_set = false;
    };
    // The second row passes although its top origin has another scheme and port, because the entry
    // names neither. An opaque top origin arrives as the text "null" and matches no entry.
    const Case cases[] = {
        {"https://chat.example.com/f", "https://chat.example.com", "chat.example.com", true, ""},
        {"https://chat.example.com/f", "http://chat.example.com:8080", "chat.example.com", true, ""},
        {"https://chat.example.com/f", "https://start.example.com", "chat.example.com", false,
         "Scope not defined for URL `https://start.example.com`"},
        {"https://chat.example.com/f", "null", "chat.example.com", false, "Scope not defined for URL `null`"},
        {"https://other.example.com/f", "https://chat.example.com", "other.example.com", false,
         "Scope not defined for URL `https://other.example.com/f`"},
        {"https://chat.example.com/", "", "CHAT.example.com", true, ""},
        {"https://chat.example.com/", "", "example.com", false, "has set document.domain to `example.com`"},
        {"https://chat.example.com/f", "https://chat.example.com", "example.com", false,
         "has set document.domain to `example.com`"},
        {"https://chat.example.com/", "", "", false, "has set document.domain to ``"},
        // Set to its own name, it still opens the document to pages of subdomains that do the same.
        {"https://chat.example.com/", "", "chat.example.com", false, "has set document.domain to `chat.example.com`",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " in " + c.top_origin + " with domain " + c.domain);
        PageCall call;
        call.sender.url = c.url;
        call.sender.top_origin = c.top_origin;
        call.sender.document_domain = c.domain;
        // Only the last row sets this flag. Its domain equals the host, so the flag alone causes
        // the refusal.
        call.sender.domain_set = c.domain_set;
        call.command = "download_file";
        const RouteDecision decision = route_page_call(config, "dorv", call);
        if (c.admitted) {
            EXPECT_EQ(decision.route, Route::Command);
        } else {
            EXPECT_EQ(decision.route, Route::Refused);
            EXPECT_NE(decision.refusal.find(c.refusal_names), std::string::npos) << decision.refusal;
        }
    }
}

// The value is JSON text and goes in unchanged, so a string must bring its own quotes. The second
// line shows that the largest id is printed unsigned and not as -1.
TEST(ReplyMessage, NamesTheCallbackAndCarriesTheValue) {
    EXPECT_EQ(reply_message(42, "\"boom\""), "[42,\"boom\"]");
    EXPECT_EQ(reply_message(4294967295u, "null"), "[4294967295,null]");
}

TEST(AppOrigin, RelativeStartAddressesLieInTheShellsOrigin) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://chat.example.com/khd.html", "https://chat.example.com/khd.html"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
        {"index.html", "tovix://localhost/index.html"},
        {"app/index.html?x=1#y", "tovix://localhost/app/index.html?x=1#y"},
        {"/index.html", "tovix://localhost/index.html"},
        {"", "tovix://localhost/"},
        {"?q", "tovix://localhost/?q"},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(resolve_app_address(url), expected) << url;

    // The view refers to a string literal, which lives as long as the program, so the asset may
    // point to it.
    const std::string_view page = "<p>hi</p>";
    const std::vector<AppAsset> assets = {{"/index.html", page}};
    ASSERT_NE(find_app_asset(assets, "/index.html"), nullptr);
    EXPECT_EQ(find_app_asset(assets, "/index.html")->bytes, page);
    EXPECT_EQ(find_app_asset(assets, "/other.html"), nullptr);
    EXPECT_EQ(find_app_asset({}, "/index.html"), nullptr);
    // The extension is matched without regard to case, and a path without one falls back to plain
    // bytes.
    EXPECT_EQ(app_asset_media_type("/index.HTML"), "text/html; charset=utf-8");
    EXPECT_EQ(app_asset_media_type("/a"), "application/octet-stream");
}

// Each row tells a policy what has happened so far and then asks about one download. Without a
// gesture or a page script's word, the starter's origin has to equal that of the committed top
// document in scheme, host and port.
TEST(WebDownloadPolicy, ADocumentOfAnotherOriginNeedsAGesture) {
    const std::string top = "http://chat.example.com/app";
    const std::string file = "http://files.example.com/a.zip";
    const std::string evil = "http://evil.example.com/frame";
    const std::string data = "data:text/plain,x";
    using Told = std::function<void(WebDownloadPolicy&)>;
    // The usual starting point, also called inside longer rows so that those differ only in what
    // follows. It captures the strings by reference, which is fine as they live until the test
    // ends.
    const Told committed = [&](WebDownloadPolicy& p) { p.note_top_document(top); };
    struct Case {
        const char* what;
        Told told;
        std::string url;
        std::string referrer;
        bool allowed;
    };
    const Case cases[] = {
        // Without a word from the web view the referrer tells who started it.
        {"referrer of the top origin", committed, file, "http://chat.example.com/other", true},
        {"referrer of the top origin, other case", committed, file, "http://CHAT.example.com/", true},
        {"referrer of another port", committed, file, "http://chat.example.com:8080/", false},
        {"referrer of another scheme", committed, file, "https://chat.example.com/", false},
        {"referrer of another host", committed, file, evil, false},
        {"no referrer", committed, file, "", false},
        {"no top document yet", nullptr, file, "http://chat.example.com/", false},
        {"top document without an origin", [](WebDownloadPolicy& p) { p.note_top_document("about:blank"); },
         data, "", false},
        {"blob of the top origin", committed, "blob:http://chat.example.com/1-2", "", true},
        {"blob of another origin", committed, "blob:http://evil.example.com/1-2", "http://chat.example.com/",
         false},
        // A foreign frame moves the top window to a file: while the top window loads it, the top
        // document is still the one committed before, so the frame's own host counts for nothing.
        {"top window moved to the frame's own file",
         [&](WebDownloadPolicy& p) {
             p.note_top_document(top);
             p.note_navigation("http://evil.example.com/a.zip", false);
         },
         "http://evil.example.com/a.zip", "http://evil.example.com/", false},
        {"the foreign page became the top document",
         [&](WebDownloadPolicy& p) {
             p.note_top_document(top);
             // The second note replaces the first, so the referrer is now compared with the new
             // top document.
             p.note_top_document(evil);
         },
         file, "http://evil.example.com/", true},
        // A navigation without a gesture gives nothing; one the user started lets the download go,
        // whoever started it; the newest word of the address counts.
        {"navigation without a gesture",
         [&](WebDownloadPolicy& p) {
             committed(p);
             p.note_navigation(file, false);
         },
         file, evil, false},
        {"navigation the user started",
         [&](WebDownloadPolicy& p) {
             committed(p);
             p.note_navigation(file, true);
         },
         file, evil, true},
        {"the user started another address",
         [&](WebDownloadPolicy& p) {
             committed(p);
             // The gesture counts for this address alone: it names a.zip, so the request for b.zip
             // falls back to the referrer and is refused.
             p.note_navigation(file, true);
         },
         "http://files.example.com/b.zip", evil, false},
        {"a later navigation without a gesture",
         [&](WebDownloadPolicy& p) {
             committed(p);
             p.note_navigation(file, true);
             // The order matters: the later note for the same address takes back what the gesture
             // before it had allowed.
             p.note_navigation(file, false);
         },
         file, evil, false},
        // The page scripts' word on a data: link: who clicked it where.
        {"data: link of the top origin",
         [&](WebDownloadPolicy& p) {
             committed(p);
             // A data: address has no origin and the row has no referrer, so this flag alone
             // decides.
             p.note_page_link(data, true);
         },
         data, "", true},
        {"data: link of another origin",
         [&](WebDownloadPolicy& p) {
             committed(p);
             p.note_page_link(data, false);
         },
         data, "", false},
    };
    for (const Case& c : cases) {
        // A new policy for each row, because the notes change its state and would leak into the
        // next one.
        WebDownloadPolicy policy;
        // One row passes nullptr to stand for a policy that was told nothing; calling an empty
        // std::function would throw.
        if (c.told) c.told(policy);
        EXPECT_EQ(policy.allows(c.url, c.referrer), c.allowed) << c.what;
    }
    // Scheme and host are lowered, user info, path, query and fragment are dropped, and the port
    // is kept.
    EXPECT_EQ(origin_of("HTTP://User:pw@Chat.Example.com:81/p?q#f"), "http://chat.example.com:81");
    // Addresses without an origin give an empty string. Two empty origins must not count as equal,
    // which is what the about:blank row above checks.
    EXPECT_EQ(origin_of("data:text/plain,x"), "");
    EXPECT_EQ(origin_of("null"), "");
}

}  // namespace
}  // namespace tovix::shell
