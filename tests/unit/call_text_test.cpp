/*
 * Checks how byte arrays travel beside a call instead of inside its JSON. A BytePartsReader
 * gathers parts, base64 texts that bear the mark of their call and are sent ahead of it; claim
 * then hands over what was gathered for a sender's address and mark, and read_call_text or
 * gtk::parse_bridge_message puts the arrays where the JSON holds placeholders. Parts must
 * therefore be taken before the claim. A broken part is still accepted as a part, and the failure
 * shows when the call that needs it is read.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/call_text.h"
#include "shell/channel.h"
#include "shell/gtk/bridge_message.h"

namespace tovix::shell {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

const std::string k_url = "https://chat.example.com/p";

// A part's text and the address of the document that sent it.
struct Part {
    std::string url;
    std::string text;
};

// length is that of the whole array and is repeated in each of its parts: part("m.", 0, 6, "AAEC")
// announces six bytes and carries three.
Part part(std::string_view mark, int index, std::size_t length, std::string_view base64,
          const std::string& url = k_url) {
    return {url, k_bytes_part + std::string(mark) + "\n" + std::to_string(index) + "\n" + std::to_string(length) +
                     "\n" + std::string(base64)};
}

// true means that the text was a part, not that its bytes could be used.
bool take(BytePartsReader& reader, const Part& p) { return reader.take_part(p.url, p.text); }

std::string call(std::string_view mark, std::string_view json) {
    return std::string(1, k_bytes_call) + std::string(mark) + "\n" + std::string(json);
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
    BytePartsReader reader;
    EXPECT_TRUE(take(reader, part("bK3x.", 0, 4, "AAEC")));
    EXPECT_TRUE(take(reader, part("bK3x.", 0, 4, "Aw==")));
    EXPECT_TRUE(take(reader, part("bK3x.", 1, 2, "AP8=")));
    // A placeholder is the mark followed by an array's index, so bK3x.0 becomes array 0, while
    // bK3x, which lacks the mark's dot, stays a text. claim needs just the mark line, hence the
    // call with empty JSON.
    auto read = read_call_text(
        call("bK3x.", R"({"a":"bK3x.0","b":["bK3x.1",5,"x"],"c":{"e":"bK3x"},"f":"other"})"), k_url,
        reader.claim(k_url, call("bK3x.", "")));
    ASSERT_TRUE(read) << read.error().to_string();
    auto expected = json::parse(R"({"a":[0,1,2,3],"b":[[0,255],5,"x"],"c":{"e":"bK3x"},"f":"other"})");
    ASSERT_TRUE(expected);
    EXPECT_EQ(*read, *expected);
    ASSERT_NE(read->find("a")->bytes(), nullptr);  // the lean form, as json::parse holds it

    // Without the call byte a text is JSON as it is, and a message without the part byte no part.
    EXPECT_FALSE(reader.take_part(k_url, "{\"a\":1}"));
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
    // The dropped part is the subtle row: the two good parts make up the six bytes announced, yet
    // the unreadable one between them must spoil the array. Likewise an array may be used once
    // only, and indexes must start at 0.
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
        {"parts of another document", {part("m.", 0, 3, "AAEC", "https://other.example/")},
         call("m.", R"({"a":"m.0"})")},
        {"a dropped part mid-array", {part("m.", 0, 6, "AAEC"), part("m.", 0, 6, "A"), part("m.", 0, 6, "AAEC")},
         call("m.", R"({"a":"m.0"})")},
        {"no mark", {}, call("", R"({"a":1})")},
        {"unreadable JSON", {part("m.", 0, 3, "AAEC")}, call("m.", R"({"a":"m.0")")},
    };
    for (const Case& c : cases) {
        BytePartsReader reader;
        for (const Part& p : c.parts) EXPECT_TRUE(take(reader, p)) << c.name;
        EXPECT_FALSE(read_call_text(c.text, k_url, reader.claim(k_url, c.text))) << c.name;
    }
    BytePartsReader reader;
    // A part whose index cannot be read is still taken as a part, but leaves no array behind.
    EXPECT_TRUE(reader.take_part(k_url, k_bytes_part + std::string("m.\nnot a number\n3\nAAEC")));
    EXPECT_TRUE(reader.claim(k_url, call("m.", "{}")).arrays.empty());
}

TEST(CallText, ABridgeMessageCarriesTheArraysGatheredForIt) {
    // Parts of another call may come between a call's parts and the call.
    BytePartsReader reader;
    ASSERT_TRUE(take(reader, part("m.", 0, 2, "AP8=")));
    ASSERT_TRUE(take(reader, part("n.", 0, 1, "AQ==", "https://chat.example.com/frame")));
    const std::string text = call("m.", R"({"cmd":"download_file_by_binary","callback":1,"error":2,)"
                                        R"("params":{"filename":"f","binary":"m.0"}})");
    const std::string message = k_url + "\n\nchat.example.com\n" + text;
    // A call text is not a part, and offering it must not disturb the arrays waiting for it. They
    // are claimed by address and mark, so the n. part from the frame stays out.
    EXPECT_FALSE(reader.take_part(k_url, text));
    auto parsed = gtk::parse_bridge_message(message, reader.claim(k_url, text));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->command, "download_file_by_binary");
    const json::Value* binary = parsed->payload.find("params")->find("binary");
    ASSERT_NE(binary, nullptr);
    ASSERT_NE(binary->bytes(), nullptr);
    EXPECT_EQ(*binary->bytes(), (Bytes{0, 255}));
}

}  // namespace
}  // namespace tovix::shell
