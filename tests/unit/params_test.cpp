#include "app/invoke/params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/value.h"

namespace tovix::app::invoke {
namespace {

// Text that does not parse fails the test but does not stop it: the caller goes on with a default
// value, so the checks that follow may fail as well.
json::Value parse(const std::string& text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value ? std::move(value).value() : json::Value();
}

// The prefix stands before every error of the command, even where the key itself is missing, so
// that message names the command twice.
constexpr const char* kDownloadPrefix = "invalid args `params` for command `download_file`: ";
constexpr const char* kBinaryPrefix = "invalid args `params` for command `download_file_by_binary`: ";

// `url` and `filename` are compared only when `error` is empty; failing cases leave them blank.
struct DownloadCase {
    std::string payload;
    std::string url;       // expected on success
    std::string filename;  // expected on success
    std::string error;     // expected reason after the prefix; empty for success
};

TEST(DownloadFileParamsTest, ReadsBothFormsAndReportsTheFirstFault) {
    // Two orders decide which fault is reported. Wrong types are found in the sorted order of the
    // members, so `filename` comes before `url`. Missing fields are reported in the order of the
    // struct, so `{}` lacks `url` first. An array is read element by element and its length judged
    // afterwards: `["u", "f", "g"]` fails for its length, but `["u", 5, 6]` for the 5. Integers
    // too large for 64 bits are reported as floating point.
    const std::vector<DownloadCase> cases = {
        {R"({"params": {"url": "https://a/b.zip", "filename": "b.zip", "extra": [1, {"x": null}]}})",
         "https://a/b.zip", "b.zip", ""},
        {R"({"params": ["u", "f"]})", "u", "f", ""},
        {R"({"params": {"url": "u", "filename": ""}})", "u", "", ""},
        // Members that are no field are passed over, whatever they hold.
        {R"({"params": {"size": 1e5, "big": 18446744073709551616e5, "note": "\u0000\ud83d\ude00", )"
         R"("url": "u", "filename": "f", "zz": [1.5, {"\u0000": null}]}})",
         "u", "f", ""},
        // The reader takes any text; what a file name may hold is judged later.
        {R"({"params": ["u", "\u0000"]})", "u", std::string(1, '\0'), ""},
        {R"({"params": ["u", "f", "g"]})", "", "", "invalid length 3, expected fewer elements in array"},
        {R"({"params": ["u"]})", "", "",
         "invalid length 1, expected struct DownloadFileParams with 2 elements"},
        {R"({"params": []})", "", "", "invalid length 0, expected struct DownloadFileParams with 2 elements"},
        {R"({"params": {}})", "", "", "missing field `url`"},
        {R"({"params": {"url": "u"}})", "", "", "missing field `filename`"},
        {R"({"params": {"filename": "f"}})", "", "", "missing field `url`"},
        {R"({"params": {"URL": "u", "filename": "f"}})", "", "", "missing field `url`"},
        {R"({"params": null})", "", "", "invalid type: null, expected struct DownloadFileParams"},
        {R"({"params": "a\"b"})", "", "",
         "invalid type: string \"a\\\"b\", expected struct DownloadFileParams"},
        {R"({"params": true})", "", "", "invalid type: boolean `true`, expected struct DownloadFileParams"},
        {R"({"params": "\u0000\t\u007f\u200b'\\"})", "", "",
         R"(invalid type: string "\0\t\u{7f}\u{200b}'\\", expected struct DownloadFileParams)"},
        {R"({"params": 1E5})", "", "",
         "invalid type: floating point `100000.0`, expected struct DownloadFileParams"},
        {R"({"params": {"url": "u", "filename": 123456789012345678901234567890}})", "", "",
         "invalid type: floating point `123456789012345680000000000000.0`, expected a string"},
        {R"({"params": 1.5})", "", "",
         "invalid type: floating point `1.5`, expected struct DownloadFileParams"},
        {R"({"params": {"url": 5, "filename": "f"}})", "", "",
         "invalid type: integer `5`, expected a string"},
        // `filename` sorts before `url`, so its fault is the one reported.
        {R"({"params": {"url": 5, "filename": -6}})", "", "",
         "invalid type: integer `-6`, expected a string"},
        {R"({"params": {"url": ["u"], "filename": "f"}})", "", "",
         "invalid type: sequence, expected a string"},
        {R"({"params": {"url": {}, "filename": "f"}})", "", "", "invalid type: map, expected a string"},
        // An array of small integers is held as bytes; its elements are still judged one by one.
        {R"({"params": [1, 2]})", "", "", "invalid type: integer `1`, expected a string"},
        // The second element is read before the length is judged.
        {R"({"params": ["u", 5, 6]})", "", "", "invalid type: integer `5`, expected a string"},
        {R"({"Params": {"url": "u", "filename": "f"}})", "", "",
         "command download_file missing required key params"},
        {R"({})", "", "", "command download_file missing required key params"},
        {R"(["u", "f"])", "", "", "command download_file missing required key params"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        auto params = read_download_file_params_arg("download_file", "params", parse(c.payload));
        if (c.error.empty()) {
            // ASSERT rather than EXPECT, because the lines below reach into the result, which
            // holds no value after a failure.
            ASSERT_TRUE(params.ok()) << params.error();
            EXPECT_EQ(params->url, c.url);
            EXPECT_EQ(params->filename, c.filename);
        } else {
            ASSERT_FALSE(params.ok());
            EXPECT_EQ(params.error(), kDownloadPrefix + c.error);
        }
    }
}

// `filename` and `bytes` are compared only when `error` is empty. An empty `bytes` on success is a
// real expectation: an empty list is valid.
struct BinaryCase {
    std::string payload;
    std::string filename;
    std::vector<std::uint8_t> bytes;
    std::string error;
};

TEST(BinaryDownloadParamsTest, ReadsBothFormsAndReportsTheFirstFault) {
    // The wording separates range from kind. Integers outside 0 to 255, such as 256 or -1, are an
    // "invalid value"; everything that is no integer is an "invalid type". That includes
    // -9223372036854775809 and 18446744073709551616, each one step beyond what 64 bits hold, which
    // arrive as rounded floats. As above, type faults follow sorted order, so `binary` is judged
    // before `filename`, while a missing `filename` is reported before a missing `binary`.
    const std::vector<BinaryCase> cases = {
        {R"({"params": {"filename": "a.png", "binary": [0, 255, 7]}})", "a.png", {0, 255, 7}, ""},
        {R"({"params": {"filename": "a.png", "binary": []}})", "a.png", {}, ""},
        {R"({"params": ["a.png", [1, 2]]})", "a.png", {1, 2}, ""},
        {R"({"params": {}})", "", {}, "missing field `filename`"},
        {R"({"params": {"binary": [1]}})", "", {}, "missing field `filename`"},
        {R"({"params": {"filename": "f"}})", "", {}, "missing field `binary`"},
        {R"({"params": {"filename": "f", "binary": [1, 256]}})",
         "",
         {},
         "invalid value: integer `256`, expected u8"},
        {R"({"params": {"filename": "f", "binary": [-1]}})",
         "",
         {},
         "invalid value: integer `-1`, expected u8"},
        {R"({"params": {"filename": "f", "binary": [1.5]}})",
         "",
         {},
         "invalid type: floating point `1.5`, expected u8"},
        {R"({"params": {"filename": "f", "binary": [3, null]}})", "", {}, "invalid type: null, expected u8"},
        {R"({"params": {"filename": "f", "binary": [1e5]}})",
         "",
         {},
         "invalid type: floating point `100000.0`, expected u8"},
        {R"({"params": {"filename": "f", "binary": [0, 1e-7]}})",
         "",
         {},
         "invalid type: floating point `0.0000001`, expected u8"},
        {R"({"params": {"filename": "f", "binary": [-9223372036854775809]}})",
         "",
         {},
         "invalid type: floating point `-9223372036854776000.0`, expected u8"},
        {R"({"params": {"filename": "f", "binary": [18446744073709551616]}})",
         "",
         {},
         "invalid type: floating point `18446744073709552000.0`, expected u8"},
        // A file name where the byte list belongs.
        {R"({"params": ["\u0000", "\u0000"]})", "", {}, R"(invalid type: string "\0", expected a sequence)"},
        {R"({"params": {"filename": "f", "binary": "a\u0000.png"}})",
         "",
         {},
         R"(invalid type: string "a\0.png", expected a sequence)"},
        {R"({"params": {"filename": "f", "binary": [true]}})",
         "",
         {},
         "invalid type: boolean `true`, expected u8"},
        {R"({"params": {"filename": "f", "binary": ["1"]}})",
         "",
         {},
         "invalid type: string \"1\", expected u8"},
        {R"({"params": {"filename": "f", "binary": [[1]]}})", "", {}, "invalid type: sequence, expected u8"},
        {R"({"params": {"filename": "f", "binary": [{}]}})", "", {}, "invalid type: map, expected u8"},
        {R"({"params": {"filename": "f", "binary": "AAE="}})",
         "",
         {},
         "invalid type: string \"AAE=\", expected a sequence"},
        // `binary` sorts before `filename`: its fault wins.
        {R"({"params": {"filename": 5, "binary": {}}})", "", {}, "invalid type: map, expected a sequence"},
        {R"({"params": {"filename": 5, "binary": [1]}})",
         "",
         {},
         "invalid type: integer `5`, expected a string"},
        {R"({"params": []})",
         "",
         {},
         "invalid length 0, expected struct BinaryDownloadParams with 2 elements"},
        {R"({"params": ["f"]})",
         "",
         {},
         "invalid length 1, expected struct BinaryDownloadParams with 2 elements"},
        {R"({"params": ["f", [1], 3]})", "", {}, "invalid length 3, expected fewer elements in array"},
        {R"({"params": ["f", [300], 3]})", "", {}, "invalid value: integer `300`, expected u8"},
        {R"({"params": "f"})", "", {}, "invalid type: string \"f\", expected struct BinaryDownloadParams"},
        {R"({"params": null})", "", {}, "invalid type: null, expected struct BinaryDownloadParams"},
        {R"({"binary": [1], "filename": "f"})",
         "",
         {},
         "command download_file_by_binary missing required key params"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        // Both the borrowing and the consuming reader must give the same answers.
        auto borrowed =
            read_binary_download_params_arg("download_file_by_binary", "params", parse(c.payload));
        json::Value payload = parse(c.payload);
        auto consumed =
            read_binary_download_params_arg("download_file_by_binary", "params", std::move(payload));
        // Going through pointers puts both results under the same checks without copying them.
        // `*params` is the result, and the arrow after it reaches the value inside.
        for (const auto* params : {&borrowed, &consumed}) {
            if (c.error.empty()) {
                ASSERT_TRUE(params->ok()) << params->error();
                EXPECT_EQ((*params)->filename, c.filename);
                EXPECT_EQ((*params)->binary, c.bytes);
            } else {
                ASSERT_FALSE(params->ok());
                EXPECT_EQ(params->error(), kBinaryPrefix + c.error);
            }
        }
    }
}

TEST(BinaryDownloadParamsTest, WholeFloatsAreNoBytes) {
    // All three are whole numbers, and 1e2 is 100, well within a byte, so only the way they are
    // written can be the reason for refusal. `-0` belongs here because an integer cannot keep the
    // sign of zero.
    for (const char* number : {"1.0", "1e2", "-0"}) {
        SCOPED_TRACE(number);
        // The leading 1 is a valid byte, so the fault has to come from the second element and the
        // list cannot be accepted on its first element alone.
        auto bytes = read_byte_array(parse(std::string("[1, ") + number + "]"));
        ASSERT_FALSE(bytes.ok());
        // Only the two ends of the message are compared; how the number itself is printed between
        // them is left to the table tests.
        EXPECT_TRUE(bytes.error().message.starts_with("invalid type: floating point `"))
            << bytes.error().message;
        EXPECT_TRUE(bytes.error().message.ends_with("`, expected u8")) << bytes.error().message;
    }
}

TEST(BinaryDownloadParamsTest, LongListsKeepEveryByte) {
    // Three MiB of bytes in the parser's lean form, and the same as a list of single values,
    // longer than what the reader reserves up front.
    std::string text = "[";
    // One loop fills the expected bytes, the list of single values and the JSON text together, so
    // the two readings below are held against the same data.
    std::vector<std::uint8_t> expected;
    json::Value::Items items;
    for (std::size_t i = 0; i < 3 * 1024 * 1024 + 5; ++i) {
        // Adding `i / 256` shifts each block of 256 by one against the block before, so a block
        // lost or repeated at a buffer boundary shows up. Index 0 gives 0, index 1 gives 7, index
        // 37 gives 259, cut to 3, and index 256 gives 1793, cut to 1 where plain `i * 7` would
        // start again at 0.
        const auto byte = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
        expected.push_back(byte);
        items.emplace_back(static_cast<std::uint64_t>(byte));
        text += std::to_string(byte);
        text += ',';
    }
    // The last comma becomes the closing bracket. This relies on the loop having run at least
    // once, or the opening bracket would be overwritten.
    text.back() = ']';

    auto lean = read_byte_array(parse(text));
    ASSERT_TRUE(lean.ok());
    EXPECT_EQ(*lean, expected);

    // Built directly from items, this value never passes through the parser, so the reader has to
    // convert the elements one at a time.
    auto general = read_byte_array(json::Value(std::move(items)));
    ASSERT_TRUE(general.ok());
    EXPECT_EQ(*general, expected);
}

TEST(BinaryDownloadParamsTest, ConsumingReaderTakesTheBytesOutOfThePayload) {
    json::Value payload = parse(R"({"params": {"filename": "f", "binary": [9, 8, 7]}})");
    // The payload is passed as an lvalue here, so the reader may only copy. This has to come
    // before the consuming call, which empties the list.
    auto borrowed = read_binary_download_params_arg("download_file_by_binary", "params", payload);
    ASSERT_TRUE(borrowed.ok());
    // Compared with a freshly parsed copy, to show that borrowing left the whole payload as it was
    // and not just the byte list.
    EXPECT_EQ(payload, parse(R"({"params": {"filename": "f", "binary": [9, 8, 7]}})"));

    auto consumed = read_binary_download_params_arg("download_file_by_binary", "params", std::move(payload));
    ASSERT_TRUE(consumed.ok());
    EXPECT_EQ(consumed->binary, (std::vector<std::uint8_t>{9, 8, 7}));
    // An empty list under keys that still exist shows that the bytes were moved out and not
    // copied. The check reads the payload after `std::move` on purpose: the move is only a cast,
    // and what is left depends on what the reader took.
    EXPECT_EQ(payload.find("params")->find("binary")->size(), 0u);  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace tovix::app::invoke
