#include <gtest/gtest.h>

#include <string>

#include "shell/call_text.h"
#include "shell/channel.h"

namespace tovix::shell {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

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
        auto decoded = decode_base64(text);
        ASSERT_TRUE(decoded) << text << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, expected) << text;
    }
    for (const char* bad : {"Zg=", "Zg", "Z===", "====", "Zm9v\n", "Zm-v", "Zm_v", "Z=9v", "=m9v", "Zm9vY==="}) {
        EXPECT_FALSE(decode_base64(bad)) << bad;
    }
}

TEST(CallText, AFrameReadsAsTheSameCallWrittenInJson) {
    // "AAEC" is 0 1 2, "AP8=" is 0 255; every place an array can stand, at any depth.
    const std::string framed = std::string(1, k_bytes_frame) +
                               "bK3x.\n"
                               R"({"a":"bK3x.0","b":["bK3x.1",5,"x"],"c":{"d":"bK3x.1","e":"bK3x"},"f":"other"})"
                               "\nAAEC\nAP8=";
    const char* plain = R"({"a":[0,1,2],"b":[[0,255],5,"x"],"c":{"d":[0,255],"e":"bK3x"},"f":"other"})";
    auto read = read_call_text(framed);
    ASSERT_TRUE(read) << read.error().to_string();
    auto expected = json::parse(plain);
    ASSERT_TRUE(expected);
    EXPECT_EQ(*read, *expected);
    ASSERT_NE(read->find("a")->bytes(), nullptr);  // the lean form, as json::parse holds it
    EXPECT_EQ(*read->find("a")->bytes(), (Bytes{0, 1, 2}));

    // Without the frame's first byte a text is JSON as it is.
    auto unframed = read_call_text(plain);
    ASSERT_TRUE(unframed);
    EXPECT_EQ(*unframed, *expected);
}

TEST(CallText, RejectsBrokenFrames) {
    const std::string f(1, k_bytes_frame);
    const std::string bad[] = {
        f,                                       // nothing after the frame byte
        f + "\n{\"a\":\"0\"}\nAAEC",             // no mark
        f + "m.",                                // no JSON text
        f + "m.\n{\"a\":\"m.1\"}\nAAEC",         // placeholder beyond the arrays
        f + "m.\n{\"a\":\"m.x\"}\nAAEC",         // placeholder without a number
        f + "m.\n{\"a\":\"m.0\"}\nAA=C",         // not base64
        f + "m.\n{\"a\":\"m.0\"\nAAEC",          // unreadable JSON
    };
    for (const std::string& text : bad) EXPECT_FALSE(read_call_text(text)) << text;
}

TEST(CallText, ABridgeMessageCanCarryAFrame) {
    auto call = parse_page_call("https://chat.example.com/p\n" + std::string(1, k_bytes_frame) +
                                "m.\n"
                                R"({"cmd":"download_file_by_binary","callback":1,"error":2,)"
                                R"("params":{"filename":"f","binary":"m.0"}})"
                                "\nAP8=");
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->command, "download_file_by_binary");
    const json::Value* binary = call->payload.find("params")->find("binary");
    ASSERT_NE(binary, nullptr);
    ASSERT_NE(binary->bytes(), nullptr);
    EXPECT_EQ(*binary->bytes(), (Bytes{0, 255}));
}

}  // namespace
}  // namespace tovix::shell
