// The wrapper configuration reader: accepted forms, the exact error each rejected document gives,
// and the values of the document compiled into the program.
#include "app/config/dorv_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "app/config/dorv_config_steps.h"

namespace tovix::embedded {
// extern is needed: a const at namespace scope would otherwise be local to this file, and the name
// must refer to the text linked into the program.
extern const std::string_view wrapper_config;
}  // namespace tovix::embedded

namespace tovix::app::config {
namespace {

// One-letter texts keep the columns in the expected errors easy to count; this object is 39
// characters long, k_flags 44.
constexpr std::string_view k_agents = R"({"macos":"m","linux":"l","windows":"w"})";
constexpr std::string_view k_flags = R"({"macos":false,"linux":true,"windows":false})";

// A window entry whose one field `name` is replaced by `value` (or left out when value is empty).
std::string entry_with(std::string_view name, std::string_view value) {
    // Values are raw JSON, so a text brings its own quotes and a test can put in something that is
    // not JSON at all. The fields stand in declared order, which fixes their columns.
    const std::pair<std::string_view, std::string_view> fields[] = {
        {"url", "\"https://a.test/\""},
        {"transparent", "false"},
        {"fullscreen", "false"},
        {"width", "500"},
        {"height", "870"},
        {"resizable", "true"},
        {"url_type", "\"web\""},
    };
    std::string out = "{";
    for (const auto& [field, default_value] : fields) {
        // An empty name equals no field, so entry_with("", "") gives the complete entry.
        const std::string_view chosen = field == name ? value : default_value;
        if (chosen.empty()) continue;
        if (out.size() > 1) out += ',';
        out += "\"" + std::string(field) + "\":" + std::string(chosen);
    }
    return out + "}";
}

// A whole document with the given list of window entries.
std::string document_with(std::string_view windows) {
    // Everything is on one line, with the list starting at column 12. For a single entry that puts
    // the value of transparent at column 52 and that of width at column 85, which the expected
    // errors build on.
    return "{\"windows\":" + std::string(windows) + ",\"user_agent\":" + std::string(k_agents) +
           ",\"menu\":" + std::string(k_flags) + ",\"system_tray\":" + std::string(k_flags) + "}";
}

std::string outcome(std::string_view text) {
    auto config = parse_dorv_config(text);
    if (!config) return config.error().to_string();
    return "ok";
}

// An error's column is that of the character at which it is found. A missing field shows at the
// closing brace, so {} gives column 2; a value of the wrong type shows at its end, so "500" with
// its quotes, starting at column 85, gives column 89.
TEST(DorvConfig, RejectedDocumentsGiveTheirExactError) {
    const std::string ua(k_agents);
    const std::string flags(k_flags);
    // 178 characters long, so whatever follows it directly is reported at column 179.
    const std::string valid = document_with("[]");
    // A duplicate is reported at the key's closing quote: after {"menu": with 8 characters and the
    // flags with 44, the comma is column 53 and the second key ends at column 59.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        // Missing fields are reported one at a time, in declared order.
        {"{}", "missing field `windows` at line 1 column 2"},
        {"{\"menu\":" + flags + ",\"system_tray\":" + flags + "}",
         "missing field `windows` at line 1 column 112"},
        {"{\"windows\":[]}", "missing field `user_agent` at line 1 column 14"},
        {"{\"windows\":[],\"user_agent\":{\"windows\":\"w\"}}", "missing field `macos` at line 1 column 42"},
        {document_with("[" + entry_with("url", "") + "]"), "missing field `url` at line 1 column 111"},
        {document_with("[" + entry_with("url_type", "") + "]"),
         "missing field `url_type` at line 1 column 118"},
        // A repeated field fails at its key, before its value is looked at.
        {"{\"menu\":" + flags + ",\"menu\":" + flags + "}", "duplicate field `menu` at line 1 column 59"},
        {"{\"menu\":" + flags + ",\"menu\":[}", "duplicate field `menu` at line 1 column 59"},
        {"{\"user_agent\":{\"linux\":\"a\",\"linux\":\"a\"}}", "duplicate field `linux` at line 1 column 34"},
        // Key matching is exact: a key differing in case is skipped like any other.
        {"{\"Windows\":[],\"user_agent\":" + ua + ",\"menu\":" + flags + ",\"system_tray\":" + flags + "}",
         "missing field `windows` at line 1 column 178"},
        {"{\"windowss\":[],\"window\":{}}", "missing field `windows` at line 1 column 27"},
        // The first error in reading order wins, even if the key comes again.
        {"{\"windows\":[{\"url\":5}],\"windows\":[]}",
         "invalid type: integer `5`, expected a string at line 1 column 20"},
        // Array forms.
        {"[[]," + ua + "," + flags + "]",
         "invalid length 3, expected struct DorvConfig with 4 elements at line 1 column 89"},
        {"[[]," + ua + "," + flags + "," + flags + "," + flags + "]",
         "trailing characters at line 1 column 135"},
        {"[[]," + ua + "," + flags + "," + flags + ",]", "trailing comma at line 1 column 135"},
        {"[]", "invalid length 0, expected struct DorvConfig with 4 elements at line 1 column 2"},
        {"[,[]]", "expected value at line 1 column 2"},
        {"[[] []]", "expected `,` or `]` at line 1 column 5"},
        {"[[],[\"a\",\"b\"]]",
         "invalid length 2, expected struct PlatformSpecific with 3 elements at line 1 column 13"},
        {"[[[\"u\",false,false,500,870,true]]]",
         "invalid length 6, expected struct WindowConfig with 7 elements at line 1 column 32"},
        {"[[[\"u\",false,false,500,870,true,\"web\",1]]]", "trailing characters at line 1 column 39"},
        {"[[],", "EOF while parsing a value at line 1 column 4"},
        {"[[]", "EOF while parsing a list at line 1 column 3"},
        // The list of entries.
        {"{\"windows\":{}}", "invalid type: map, expected a sequence at line 1 column 12"},
        {"{\"windows\":[" + entry_with("", "") + ",]}", "trailing comma at line 1 column 137"},
        {"{\"windows\":[5]}", "invalid type: integer `5`, expected struct WindowConfig at line 1 column 13"},
        // Values of the wrong kind.
        {document_with("[" + entry_with("width", "1e400") + "]"), "number out of range at line 1 column 89"},
        {document_with("[" + entry_with("width", "\"500\"") + "]"),
         "invalid type: string \"500\", expected f64 at line 1 column 89"},
        {document_with("[" + entry_with("width", "null") + "]"),
         "invalid type: null, expected f64 at line 1 column 88"},
        {document_with("[" + entry_with("width", "0500") + "]"), "invalid number at line 1 column 86"},
        {document_with("[" + entry_with("transparent", "0") + "]"),
         "invalid type: integer `0`, expected a boolean at line 1 column 52"},
        {document_with("[" + entry_with("transparent", "True") + "]"), "expected value at line 1 column 52"},
        {document_with("[" + entry_with("url", "null") + "]"),
         "invalid type: null, expected a string at line 1 column 23"},
        {"{\"menu\":{\"macos\":nul}}", "expected ident at line 1 column 21"},
        {"5", "invalid type: integer `5`, expected struct DorvConfig at line 1 column 1"},
        {"\"x\"", "invalid type: string \"x\", expected struct DorvConfig at line 1 column 3"},
        // Object syntax.
        {"{,}", "key must be a string at line 1 column 2"},
        {"{\"windows\":[],}", "trailing comma at line 1 column 15"},
        {"{\"windows\" []}", "expected `:` at line 1 column 12"},
        {"{\"windows\":[] \"menu\":1}", "expected `,` or `}` at line 1 column 15"},
        {"{\"windows\":[]", "EOF while parsing an object at line 1 column 13"},
        // The text around the document.
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \t\r\n ", "EOF while parsing a value at line 2 column 1"},
        {"\xEF\xBB\xBF" + valid, "expected value at line 1 column 1"},
        {valid + "\f", "trailing characters at line 1 column 179"},
        {valid + " {}", "trailing characters at line 1 column 180"},
        {valid + ",", "trailing characters at line 1 column 179"},
        {valid + std::string(1, '\0'), "trailing characters at line 1 column 179"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.error) << c.text;
}

TEST(DorvConfig, ErrorPositionsCountLines) {
    const std::string text =
        "{\n    \"windows\": [\n        {\"url\": \"u\",\n         \"width\": true}\n    ]\n}\n";
    // The fourth line has nine blanks, "width": with eight characters and one more blank, so true
    // takes columns 19 to 22 and is reported at its end.
    EXPECT_EQ(outcome(text), "invalid type: boolean `true`, expected f64 at line 4 column 22");
    // Only \n begins a new line; the \r before it is blank space on the old one. Columns start
    // afresh, so the key's closing quote is column 6.
    EXPECT_EQ(outcome("{\n\"menu\": [true, true, true],\r\n\"menu\": {}}"),
              "duplicate field `menu` at line 3 column 6");
}

TEST(DorvConfig, AcceptsBothFormsAtEveryLevel) {
    // The document, the first window, the agents and the menu are arrays, read by position; the
    // second window and the tray are objects, read by name. In arrays the platforms come as macos,
    // linux, windows, so the agents m, l, w go to them in that order.
    const std::string mixed = R"([
        [["https://a.test/", false, false, 500, 870, true, "local"], )" +
                              entry_with("width", "-1") + R"(],
        ["m", "l", "w"],
        [true, false, true],
        {"windows": true, "linux": false, "macos": false, "extra": [1, {"a": null}]}
    ])";
    auto config = parse_dorv_config(mixed);
    ASSERT_TRUE(config.ok()) << config.error().to_string();
    ASSERT_EQ(config->windows.size(), 2u);
    const WindowConfig& first = config->windows[0];
    EXPECT_EQ(first.url, "https://a.test/");
    EXPECT_FALSE(first.transparent);
    EXPECT_FALSE(first.fullscreen);
    EXPECT_EQ(first.width, 500.0);
    EXPECT_EQ(first.height, 870.0);
    EXPECT_TRUE(first.resizable);
    EXPECT_EQ(first.url_type, "local");
    EXPECT_EQ(config->windows[1].width, -1.0);
    EXPECT_EQ(config->user_agent.macos, "m");
    EXPECT_EQ(config->user_agent.linux, "l");
    EXPECT_EQ(config->user_agent.windows, "w");
    EXPECT_TRUE(config->menu.macos);
    EXPECT_FALSE(config->menu.linux);
    EXPECT_TRUE(config->menu.windows);
    // The tray's keys come in another order and with an unknown one behind them; neither moves a
    // value to the wrong platform.
    EXPECT_FALSE(config->system_tray.macos);
    EXPECT_TRUE(config->system_tray.windows);

    // Blank space after the document is allowed, unlike the trailing characters rejected above.
    auto empty = parse_dorv_config(document_with("[]") + " \t\r\n");
    ASSERT_TRUE(empty.ok()) << empty.error().to_string();
    EXPECT_TRUE(empty->windows.empty());
}

TEST(DorvConfig, ReadsAnyJsonNumberAsADouble) {
    // Integers become doubles too. 18446744073709551616 is 2 to the power 64, one more than an
    // unsigned 64-bit integer holds, and must not wrap or fail. 1e-400 is too small for a double
    // and becomes 0, whereas 1e400 is refused as out of range.
    const std::pair<std::string_view, double> widths[] = {
        {"500", 500.0},  {"500.0", 500.0}, {"5e2", 500.0}, {"5E+2", 500.0},
        {"-1", -1.0},    {"0", 0.0},       {"0.1", 0.1},   {"18446744073709551616", 18446744073709551616.0},
        {"1e-400", 0.0},
    };
    for (const auto& [text, expected] : widths) {
        auto config = parse_dorv_config(document_with("[" + entry_with("width", text) + "]"));
        ASSERT_TRUE(config.ok()) << text << ": " << config.error().to_string();
        EXPECT_EQ(config->windows[0].width, expected) << text;
    }
    // The sign of -0 would be lost if the number passed through an integer. 0.0 and -0.0 compare
    // equal, so signbit is asked instead.
    auto minus_zero = parse_dorv_config(document_with("[" + entry_with("height", "-0") + "]"));
    ASSERT_TRUE(minus_zero.ok());
    EXPECT_TRUE(std::signbit(minus_zero->windows[0].height));
}

TEST(DorvConfig, KeysAreDecodedSkippedKeysMayRepeatAndNestDeeply) {
    std::string deep;
    // Even steps open an array and odd ones an object under the key k, 1000 levels in all. The
    // closing loop runs backwards, so the innermost, an object, is closed first.
    for (int k = 0; k < 1000; ++k) deep += k % 2 ? "{\"k\":" : "[";
    deep += "null";
    for (int k = 999; k >= 0; --k) deep += k % 2 ? "}" : "]";
    // Position 1 is just behind the opening brace. title comes twice but is no field, so the
    // repeat is no duplicate error.
    const std::string entry =
        entry_with("", "").insert(1, "\"title\":\"a\",\"title\":\"b\",\"deep\":" + deep + ",");
    const std::string text = "{\"\\u0077indows\":[" + entry + "],\"user_agent\":" + std::string(k_agents) +
                             ",\"menu\":" + std::string(k_flags) +
                             ",\"system_tray\":" + std::string(k_flags) + ",\"inject\":[]}";
    auto config = parse_dorv_config(text);
    ASSERT_TRUE(config.ok()) << config.error().to_string();
    ASSERT_EQ(config->windows.size(), 1u);
    EXPECT_EQ(config->windows[0].url, "https://a.test/");

    // The skipped value is still checked all the way down.
    std::string broken = deep;
    // An array and an object opening take six characters together, so 1500 falls after 250 such
    // pairs, just where the value of k is due. The 1 becomes that value, and the 2 then stands
    // where a comma or a brace must be.
    broken.insert(1500, "1 2");
    const std::string bad = "{\"skip\":" + broken + "}";
    auto failed = parse_dorv_config(bad);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "expected `,` or `}`");
}

TEST(DorvConfig, SkippedValuesAreCheckedForTheirGrammarOnly) {
    // Values under keys that are no field, at the top and inside an entry: no field would take
    // them, but their grammar is sound.
    const std::string_view accepted[] = {
        "1e400",
        "-1e99999999999999999999",
        "18446744073709551616e5",
        R"("\ud800")",
        R"(["\udc00x", {"\ud83d": 1e999, "k": [0.5e-9999]}])",
    };
    for (const std::string_view value : accepted) {
        // Puts the value under an unknown key inside the entry, and below once more just before
        // the closing brace of the document, so both levels have to skip it.
        const std::string entry = entry_with("", "").insert(1, "\"title\":" + std::string(value) + ",");
        std::string text = document_with("[" + entry + "]");
        text.insert(text.size() - 1, ",\"inject\":" + std::string(value));
        EXPECT_EQ(outcome(text), "ok") << text;
    }

    // Columns here start from {"inject": with its ten characters: in {"inject":01} the 0 is column
    // 11, and the 1 that may not follow it is reported at column 12.
    const std::pair<std::string_view, std::string_view> rejected[] = {
        // The text ends inside a skipped object, right after a comma.
        {R"({"inject":{"a":1,)", "EOF while parsing an object at line 1 column 17"},
        {"{\"inject\":[{\"a\":1,\n", "EOF while parsing an object at line 2 column 0"},
        // Where the record itself expects its next key, the same end is a missing value.
        {R"({"windows":[],)", "EOF while parsing a value at line 1 column 14"},
        // A \u escape with fewer than four bytes left, whatever they are.
        {R"({"inject":"\u12")", "EOF while parsing a string at line 1 column 16"},
        {R"({"inject":"\u"})", "EOF while parsing a string at line 1 column 15"},
        {R"({"inject":"\u12G4"})", "invalid escape at line 1 column 16"},
        {R"({"inject":[1,2 3]})", "expected `,` or `]` at line 1 column 16"},
        {R"({"inject":01})", "invalid number at line 1 column 12"},
    };
    for (const auto& [text, error] : rejected) EXPECT_EQ(outcome(text), error) << text;
}

TEST(DorvConfig, TypeErrorsQuoteTextsAndWriteFloatsAsMessagesShowThem) {
    const std::pair<std::string_view, std::string_view> transparent[] = {
        {R"("\u0000")", R"(invalid type: string "\0", expected a boolean at line 1 column 59)"},
        {"\"\x7f\"", R"(invalid type: string "\u{7f}", expected a boolean at line 1 column 54)"},
        {R"("it's\t\u200b\u001b")",
         R"(invalid type: string "it's\t\u{200b}\u{1b}", expected a boolean at line 1 column 71)"},
        {"1E5", "invalid type: floating point `100000.0`, expected a boolean at line 1 column 54"},
        {"123456789012345678901234567890",
         "invalid type: floating point `123456789012345680000000000000.0`, expected a boolean at line 1 "
         "column 81"},
        {"-9223372036854775809",
         "invalid type: floating point `-9223372036854776000.0`, expected a boolean at line 1 column 71"},
        {"18446744073709551616",
         "invalid type: floating point `18446744073709552000.0`, expected a boolean at line 1 column 71"},
        {"1e-7", "invalid type: floating point `0.0000001`, expected a boolean at line 1 column 55"},
    };
    for (const auto& [value, error] : transparent) {
        EXPECT_EQ(outcome(document_with("[" + entry_with("transparent", value) + "]")), error) << value;
    }
    EXPECT_EQ(outcome(document_with("[" + entry_with("width", R"("\u0000")") + "]")),
              R"(invalid type: string "\0", expected f64 at line 1 column 92)");
}

TEST(DorvConfig, KeyStepsMatchByLengthThenBytes) {
    // title is as long as width and heighT as long as height, so length alone must not decide.
    // Case counts, and a key that names no field gives Other, not an error.
    const std::pair<std::string_view, WindowConfigField> keys[] = {
        {"url", WindowConfigField::Url},
        {"transparent", WindowConfigField::Transparent},
        {"fullscreen", WindowConfigField::Fullscreen},
        {"width", WindowConfigField::Width},
        {"height", WindowConfigField::Height},
        {"resizable", WindowConfigField::Resizable},
        {"url_type", WindowConfigField::UrlType},
        {"URL", WindowConfigField::Other},
        {"heighT", WindowConfigField::Other},
        {"url_typ", WindowConfigField::Other},
        {"", WindowConfigField::Other},
        {"title", WindowConfigField::Other},
    };
    for (const auto& [key, field] : keys) EXPECT_EQ(match_window_config_key(key), field) << key;

    // The caller takes the opening brace before ObjectState is made. Key and value are then read
    // in turns: the key step stops behind the key, and the caller must take the colon and the
    // value, even for Other, before asking for the next key.
    json::Reader reader(R"({"linux":1, "Linux":2, "windows":3})");
    ASSERT_EQ(reader.peek_after_whitespace(), '{');
    reader.bump();
    ObjectState state{reader};
    const PlatformKey expected[] = {PlatformKey::Linux, PlatformKey::Other, PlatformKey::Windows};
    for (const PlatformKey key : expected) {
        auto got = read_platform_specific_key(state);
        ASSERT_TRUE(got.ok()) << got.error().to_string();
        EXPECT_EQ(*got, key);
        ASSERT_TRUE(reader.expect_colon().ok());
        ASSERT_TRUE(reader.skip_value().ok());
    }
    // End leaves the closing brace unread, as the peek shows; taking it is up to the caller.
    auto end = read_platform_specific_key(state);
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(*end, PlatformKey::End);
    EXPECT_EQ(reader.peek(), '}');
}

TEST(DorvConfig, TheCompiledInDocumentReads) {
    auto config = parse_dorv_config(embedded::wrapper_config);
    ASSERT_TRUE(config.ok()) << config.error().to_string();
    ASSERT_EQ(config->windows.size(), 1u);
    const WindowConfig& window = config->windows[0];
    // rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(window.url.rfind("https://", 0), 0u) << window.url;
    EXPECT_TRUE(window.url.ends_with("/khd.html")) << window.url;
    EXPECT_EQ(window.width, 500.0);
    EXPECT_EQ(window.height, 870.0);
    EXPECT_TRUE(window.resizable);
    EXPECT_FALSE(window.fullscreen);
    EXPECT_FALSE(window.transparent);
    EXPECT_EQ(window.url_type, "web");
    EXPECT_TRUE(config->user_agent.windows.ends_with("Safari/537.36 tovix")) << config->user_agent.windows;
    EXPECT_TRUE(config->user_agent.linux.ends_with("Safari/537.36/ tovix"));
    EXPECT_FALSE(config->menu.windows);
    EXPECT_FALSE(config->menu.macos);
    EXPECT_TRUE(config->system_tray.windows);
    EXPECT_FALSE(config->system_tray.linux);
}

}  // namespace
}  // namespace tovix::app::config
