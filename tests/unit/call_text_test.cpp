#include "shell/call_text.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/byte_parts.h"

namespace tovix::shell {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

const std::string k_document = "doc-1";

// A part's text and the id of the document that sent it.
struct Part {
    std::string document;
    std::string text;
};

Part part(std::string_view mark, int index, std::size_t length, std::string_view base64,
          const std::string& document = k_document) {
    return {document, k_bytes_part + std::string(mark) + "\n" + std::to_string(index) + "\n" +
                          std::to_string(length) + "\n" + std::string(base64)};
}

void add(BytePartGatherings& gatherings, const Part& p) {
    auto text = std::make_shared<std::string>(p.text);
    auto read = read_byte_part(*text);
    ASSERT_TRUE(read) << p.text;
    gatherings.add_part(p.document, *read, text);
}

std::string call(std::string_view mark, std::string_view json) {
    return std::string(1, k_bytes_call) + std::string(mark) + "\n" + std::string(json);
}

// Reads a call text with the arrays gathered for it, as the channel does.
Result<json::Value, json::Error> read_with(BytePartGatherings& gatherings, const std::string& text) {
    GatheredCall arrays({});
    if (auto mark = byte_call_mark(text)) arrays = gatherings.take_call(k_document, *mark);
    return read_call_text(text, [&](std::size_t index) { return arrays.take(index); });
}

// Decoding appends, so the 7 already in out must stay in front. On failure out must be as before,
// even for Zm9vY===, whose first four characters alone would decode to foo.
TEST(Base64, DecodesEveryPaddingAndRejectsWhatIsNotBase64) {
    const std::pair<const char*, Bytes> good[] = {
        {"", {}},
        {"Zg==", bytes_of("f")},
        {"Zm8=", bytes_of("fo")},
        {"Zm9v", bytes_of("foo")},
        {"Zm9vYmFy", bytes_of("foobar")},
        {"AP8A/w==", {0x00, 0xFF, 0x00, 0xFF}},
        {"+/+/", {0xFB, 0xFF, 0xBF}},
    };
    for (const auto& [text, expected] : good) {
        Bytes out{7};
        auto status = append_base64(text, out);
        ASSERT_TRUE(status) << text << ": " << status.error().message;
        Bytes with_first{7};
        with_first.insert(with_first.end(), expected.begin(), expected.end());
        EXPECT_EQ(out, with_first) << text;
    }
    for (const char* bad : {"Zg=", "Zg", "Z===", "====", "Zm9v\n", "Zm-v", "Zm_v", "Z=9v", "=m9v", "Zm9vY==="}) {
        Bytes out{7};
        EXPECT_FALSE(append_base64(bad, out)) << bad;
        EXPECT_EQ(out, Bytes{7}) << bad;
    }
}

TEST(CallText, ACallWithPartsReadsAsTheSameCallWrittenInJson) {
    // Array 0 in two parts ("AAEC" is 0 1 2, "Aw==" is 3), array 1 in one ("AP8=" is 0 255); the
    // placeholders stand where arrays can stand, at any depth.
    PartDecoders decoders(2);
    BytePartGatherings gatherings(decoders);
    add(gatherings, part("bK3x.", 0, 4, "AAEC"));
    add(gatherings, part("bK3x.", 0, 4, "Aw=="));
    add(gatherings, part("bK3x.", 1, 2, "AP8="));
    auto read = read_with(
        gatherings, call("bK3x.", R"({"a":"bK3x.0","b":["bK3x.1",5,"x"],"c":{"e":"bK3x"},"f":"other"})"));
    ASSERT_TRUE(read) << read.error().to_string();
    auto expected = json::parse(R"({"a":[0,1,2,3],"b":[[0,255],5,"x"],"c":{"e":"bK3x"},"f":"other"})");
    ASSERT_TRUE(expected);
    EXPECT_EQ(*read, *expected);
    ASSERT_NE(read->find("a")->bytes(), nullptr);  // the lean form, as json::parse holds it

    // Without the call byte a text is JSON as it is, and a message without the part byte no part.
    EXPECT_FALSE(read_byte_part("{\"a\":1}"));
    EXPECT_FALSE(read_byte_part(k_bytes_part + std::string("m.\nnot a number\n3\nAAEC")));
    auto plain = read_call_text(R"({"a":[0,1,2,3]})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain->find("a"), *expected->find("a"));
}

TEST(CallText, RefusesPlaceholdersWithoutTheirWholeArray) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::string text;
    };
    const Case cases[] = {
        {"no parts", {}, call("m.", R"({"a":"m.0"})")},
        {"index beyond the arrays", {part("m.", 0, 3, "AAEC")}, call("m.", R"({"a":"m.1"})")},
        {"no number", {part("m.", 0, 3, "AAEC")}, call("m.", R"({"a":"m.x"})")},
        {"used twice", {part("m.", 0, 3, "AAEC")}, call("m.", R"({"a":"m.0","b":"m.0"})")},
        {"shorter than announced", {part("m.", 0, 6, "AAEC")}, call("m.", R"({"a":"m.0"})")},
        {"longer than announced", {part("m.", 0, 2, "AAEC")}, call("m.", R"({"a":"m.0"})")},
        {"not base64", {part("m.", 0, 3, "AA=C")}, call("m.", R"({"a":"m.0"})")},
        {"parts out of order", {part("m.", 1, 3, "AAEC")}, call("m.", R"({"a":"m.1"})")},
        {"parts of another call", {part("n.", 0, 3, "AAEC")}, call("m.", R"({"a":"m.0"})")},
        {"parts of another document", {part("m.", 0, 3, "AAEC", "doc-2")}, call("m.", R"({"a":"m.0"})")},
        {"a dropped part mid-array",
         {part("m.", 0, 6, "AAEC"), part("m.", 0, 6, "A"), part("m.", 0, 6, "AAEC")},
         call("m.", R"({"a":"m.0"})")},
        {"no mark", {}, call("", R"({"a":1})")},
        {"unreadable JSON", {part("m.", 0, 3, "AAEC")}, call("m.", R"({"a":"m.0")")},
    };
    PartDecoders decoders(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BytePartGatherings gatherings(decoders);
        for (const Part& p : c.parts) add(gatherings, p);
        EXPECT_FALSE(read_with(gatherings, c.text));
    }
    // A call whose array did not come whole says so.
    BytePartGatherings gatherings(decoders);
    add(gatherings, part("m.", 0, 6, "AAEC"));
    auto incomplete = read_with(gatherings, call("m.", R"({"a":"m.0"})"));
    ASSERT_FALSE(incomplete);
    EXPECT_EQ(incomplete.error().message, k_incomplete_array);
}

TEST(CallText, TellsTheIdsOfACallThatDoesNotRead) {
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    struct Case {
        std::string text;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> ids;
    };
    const Case cases[] = {
        // As the page interface writes them: the ids after the arguments, at any depth.
        {R"({"params":)" + deep + R"(,"cmd":"x","callback":7,"error":4294967295})", {{7, 4294967295u}}},
        {R"({"params":)" + deep + R"(,"cmd":"x","callback":7,"error":8,"__tovixModule":"window"})", {{7, 8}}},
        {call("m.", R"({"params":{"binary":"m.0","s":"\"}],{"},"cmd":"x","callback":1,"error":2})"),
         {{1, 2}}},
        {R"( { "error" : 2 , "callback" : 1 , "x": [1,{"a":"]"}] )", {{1, 2}}},
        // Cut short once both are told, or a bad value after them.
        {R"({"callback":1,"error":2,"params":[1,)", {{1, 2}}},
        // Not told: a member missing, an id that is no 32-bit unsigned integer, no outer object,
        // or a text that breaks off before them.
        {R"({"params":[],"cmd":"x","callback":1})", std::nullopt},
        {R"({"callback":-1,"error":2})", std::nullopt},
        {R"({"callback":1.5,"error":2})", std::nullopt},
        {R"({"callback":4294967296,"error":2})", std::nullopt},
        {R"({"callback":"1","error":2})", std::nullopt},
        {R"([{"callback":1,"error":2}])", std::nullopt},
        {R"({"params":"unterminated,"callback":1,"error":2})", std::nullopt},
        {R"({"params":[1,2,"callback":1,"error":2})", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const auto told = tell_call_ids(c.text);
        ASSERT_EQ(told.has_value(), c.ids.has_value());
        if (told) {
            EXPECT_EQ(std::make_pair(told->callback, told->error), *c.ids);
        }
    }
}

}  // namespace
}  // namespace tovix::shell
