// The JSON reader and writer: number kinds, the two array forms, objects, strings and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "json/format.h"
#include "json/reader.h"
#include "json/value.h"

namespace tovix::json {
namespace {

// A text that does not parse records a non-fatal failure and yields a null Value, so the calling
// test runs on to its own checks.
Value parse_ok(std::string_view text) {
    auto value = parse(text);
    EXPECT_TRUE(value.ok()) << text << ": " << (value.ok() ? "" : value.error().to_string());
    return value.ok() ? std::move(value).value() : Value();
}

// Unexpected success comes back as "accepted: " plus the written value, so a mismatch shows what
// was read. SkippingChecksTheGrammarOnly relies on that prefix.
std::string parse_error(std::string_view text) {
    auto value = parse(text);
    if (value.ok()) return "accepted: " + write(*value);
    return value.error().to_string();
}

// The text alone picks the kind: plain digits give UInt, a minus sign gives Int, and a fraction,
// an exponent or an integer outside the 64-bit range gives Float.
TEST(JsonNumbers, KeepTheKindTheTextGaveThem) {
    const Value zero = parse_ok("0");
    EXPECT_EQ(zero.kind(), Value::Kind::UInt);
    EXPECT_EQ(zero.as_uint(), 0u);

    // No integer kind can hold a negative zero, so "-0" has to be a Float. Comparing with 0.0
    // cannot tell the two zeros apart, hence the check of the sign bit.
    const Value minus_zero = parse_ok("-0");
    ASSERT_EQ(minus_zero.kind(), Value::Kind::Float);
    EXPECT_EQ(minus_zero.as_float(), 0.0);
    EXPECT_TRUE(std::signbit(minus_zero.as_float()));

    const Value max_u64 = parse_ok("18446744073709551615");
    ASSERT_EQ(max_u64.kind(), Value::Kind::UInt);
    EXPECT_EQ(max_u64.as_uint(), 18446744073709551615u);

    const Value min_i64 = parse_ok("-9223372036854775808");
    ASSERT_EQ(min_i64.kind(), Value::Kind::Int);
    EXPECT_EQ(min_i64.as_int(), INT64_MIN);

    // One more than the largest UInt. This is 2^64, which a double holds exactly, so nothing is
    // lost here by the change of kind.
    const Value beyond_u64 = parse_ok("18446744073709551616");
    ASSERT_EQ(beyond_u64.kind(), Value::Kind::Float);
    EXPECT_EQ(beyond_u64.as_float(), 18446744073709551616.0);

    // One below the smallest Int. No double has this value: both the parser and the literal below
    // round it to -2^63, which is why the comparison can be exact.
    const Value beyond_i64 = parse_ok("-9223372036854775809");
    ASSERT_EQ(beyond_i64.kind(), Value::Kind::Float);
    EXPECT_EQ(beyond_i64.as_float(), -9223372036854775809.0);

    EXPECT_EQ(parse_ok("-1").kind(), Value::Kind::Int);
    EXPECT_EQ(parse_ok("1.0").kind(), Value::Kind::Float);
    EXPECT_EQ(parse_ok("1e2").kind(), Value::Kind::Float);
}

TEST(JsonNumbers, RoundCorrectlyAndRejectWhatJsonDoesNotAllow) {
    // Exact comparison is intended: the parser must round to the same double as the compiler does
    // for the same digits, not just come close.
    EXPECT_EQ(parse_ok("0.1").as_float(), 0.1);
    // Just below the smallest normal double, so the result is subnormal. The next two rows are the
    // largest finite double and the smallest subnormal one.
    EXPECT_EQ(parse_ok("2.2250738585072011e-308").as_float(), 2.2250738585072011e-308);
    EXPECT_EQ(parse_ok("1.7976931348623157e308").as_float(), 1.7976931348623157e308);
    EXPECT_EQ(parse_ok("5e-324").as_float(), 5e-324);
    // Too small for a double is zero, with its sign; too large is an error.
    EXPECT_EQ(parse_ok("1e-400").as_float(), 0.0);
    EXPECT_TRUE(std::signbit(parse_ok("-1e-400").as_float()));
    // With a zero before the exponent the result is zero however large the exponent is, so the
    // range error must not be raised from the exponent alone.
    EXPECT_EQ(parse_ok("0e99999999999999999999").as_float(), 0.0);

    // Range errors are placed at the last byte of the number, here the fifth, because the whole
    // number is read before it is converted.
    EXPECT_EQ(parse_error("1e400"), "number out of range at line 1 column 5");
    EXPECT_EQ(parse_error("-1e99999999999999999999"), "number out of range at line 1 column 23");
    EXPECT_EQ(parse_error("01"), "invalid number at line 1 column 2");
    // A minus sign that ends the text is an invalid number, while a digit missing at the end after
    // a point or an exponent, as in "1." or "1e+", is reported as the end of the text.
    EXPECT_EQ(parse_error("-"), "invalid number at line 1 column 1");
    EXPECT_EQ(parse_error("-a"), "invalid number at line 1 column 2");
    EXPECT_EQ(parse_error("1.e5"), "invalid number at line 1 column 3");
    EXPECT_EQ(parse_error("1."), "EOF while parsing a value at line 1 column 2");
    EXPECT_EQ(parse_error("1e+"), "EOF while parsing a value at line 1 column 3");
    EXPECT_EQ(parse_error("+1"), "expected value at line 1 column 1");
    EXPECT_EQ(parse_error(".5"), "expected value at line 1 column 1");
    EXPECT_EQ(parse_error("NaN"), "expected value at line 1 column 1");
    EXPECT_EQ(parse_error("-Infinity"), "invalid number at line 1 column 2");
}

TEST(JsonArrays, SmallIntegersAreHeldAsBytes) {
    // The spaces and the tab between elements must not push the array out of its byte form. In
    // that form bytes() is set and items() is null.
    const Value lean = parse_ok("[0, 1,255 ,\t7]");
    ASSERT_NE(lean.bytes(), nullptr);
    EXPECT_EQ(lean.items(), nullptr);
    EXPECT_EQ(*lean.bytes(), (Value::Bytes{0, 1, 255, 7}));
    EXPECT_EQ(lean.size(), 4u);
    // Elements are handed out as UInt values even though the array stores bare bytes, so callers
    // of at() need not know which form they have.
    EXPECT_EQ(lean.at(2), Value(std::uint64_t{255}));
    EXPECT_EQ(lean.at(2).kind(), Value::Kind::UInt);
    // Index 4 is the first one past the end and gives a null Value instead of failing.
    EXPECT_TRUE(lean.at(4).is_null());

    // Which of the two forms an empty array takes is left open here; callers can count on
    // is_array() and the size.
    const Value empty = parse_ok("[]");
    EXPECT_TRUE(empty.is_array());
    EXPECT_EQ(empty.size(), 0u);
}

TEST(JsonArrays, TurnGeneralAtTheFirstElementThatIsNoByte) {
    struct Case {
        std::string_view text;
        std::size_t size;
        std::size_t index;
        Value element;
    };
    // Whole numbers written as 1.0 or 2e0 are Floats and so cannot be bytes, although their values
    // would fit. The last row looks at index 4, an element read after 1000 had already changed the
    // form.
    const Case cases[] = {
        {"[1,256]", 2, 1, Value(std::uint64_t{256})},
        {"[1,2,-1]", 3, 2, Value(std::int64_t{-1})},
        {"[1,1.0]", 2, 1, Value(1.0)},
        {"[1,2e0]", 2, 1, Value(2.0)},
        {"[5,\"a\"]", 2, 0, Value(std::uint64_t{5})},
        {"[[1],2]", 2, 1, Value(std::uint64_t{2})},
        {"[null]", 1, 0, Value()},
        {"[1,2,3,1000,4]", 5, 4, Value(std::uint64_t{4})},
    };
    for (const Case& c : cases) {
        const Value value = parse_ok(c.text);
        ASSERT_NE(value.items(), nullptr) << c.text;
        EXPECT_EQ(value.bytes(), nullptr) << c.text;
        EXPECT_EQ(value.size(), c.size) << c.text;
        EXPECT_EQ(value.at(c.index), c.element) << c.text;
        // Checked apart from equality, so that a 2 delivered where 2.0 is expected shows up
        // whatever operator== makes of the two.
        EXPECT_EQ(value.at(c.index).kind(), c.element.kind()) << c.text;
    }
    // The elements read before the switch keep their integer kind.
    EXPECT_EQ(parse_ok("[1,2,3,1000,4]").at(0).kind(), Value::Kind::UInt);
    // Both forms of the same array are equal.
    EXPECT_EQ(parse_ok("[1,2]"), Value(Value::Items{Value(std::uint64_t{1}), Value(std::uint64_t{2})}));
}

TEST(JsonArrays, ALongByteListStaysLean) {
    std::string text = "[";
    for (int k = 0; k < 3'000'000; ++k) {
        // The comma goes in front of each element but the first, since a trailing comma would make
        // the parser reject the text.
        if (k) text += ',';
        text += std::to_string(k % 256);
    }
    text += ']';
    const Value value = parse_ok(text);
    ASSERT_NE(value.bytes(), nullptr);
    ASSERT_EQ(value.size(), 3'000'000u);
    // 2,999,999 is 11,718 times 256 plus 191, so the last byte is 191. The size check above is an
    // ASSERT because this index would otherwise reach past the end.
    EXPECT_EQ((*value.bytes())[2'999'999], 2'999'999 % 256);
    // Index 2^20 is a multiple of 256, so the expected byte is 0.
    EXPECT_EQ((*value.bytes())[1'048'576], 1'048'576 % 256);
}

TEST(JsonObjects, KeepKeysInByteOrderAndTheLastOfARepeatedKey) {
    const Value value = parse_ok(R"({"b": 1, "a": [true], "B": null, "b": "two", "\u00e9": {}})");
    ASSERT_TRUE(value.is_object());
    std::string keys;
    for (const auto& [key, member] : value.members()) keys += key + ";";
    // Order follows the bytes of the decoded keys: B is 0x42, a is 0x61, b is 0x62, and the
    // two-byte key starts with 0xC3.
    EXPECT_EQ(keys, "B;a;b;\xC3\xA9;");
    ASSERT_NE(value.find("b"), nullptr);
    EXPECT_EQ(value.find("b")->as_string(), "two");
    EXPECT_EQ(value.find("A"), nullptr);
    // Looking up a key in a value that is no object gives null, so callers can call find without
    // testing the kind first.
    EXPECT_EQ(Value(std::uint64_t{1}).find("a"), nullptr);
    EXPECT_EQ(value.size(), 4u);
}

TEST(JsonStrings, DecodeEscapesAndSurrogatePairs) {
    EXPECT_EQ(parse_ok(R"("a\"b\\c\/d\b\f\n\r\t")").as_string(), "a\"b\\c/d\b\f\n\r\t");
    // The last two escapes form one character: 0xD83D gives 0x3D shifted left by ten bits, 0xDE00
    // gives 0x200, and with 0x10000 added the sum is 0x1F600, four bytes in UTF-8.
    EXPECT_EQ(parse_ok(R"("\u0041\u00e9\u20AC\ud83d\ude00")").as_string(),
              "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // The expected string is built from a count, because a literal converted from a plain pointer
    // would end at the zero byte and be empty.
    EXPECT_EQ(parse_ok(R"("\u0000")").as_string(), std::string(1, '\0'));
    EXPECT_EQ(parse_ok("\"\xE4\xB8\xAD\xF0\x9F\x98\x80\"").as_string(), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

TEST(JsonStrings, RejectControlCharactersBadEscapesAndBadUtf8) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {std::string_view("\"a\nb\"", 5),
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {std::string_view("\"a\tb\"", 5),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {std::string_view("\"a\0b\"", 5),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid escape at line 1 column 6"},
        {R"("\ud83d")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud83d\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\ude00")", "lone trailing surrogate in hex escape at line 1 column 7"},
        {"\"\xC3\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        // A \u escape with fewer than four bytes left ends the text inside the string, whatever
        // those bytes are; with four left, a byte that is no hex digit is a bad escape.
        {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
        {R"("\u")", "EOF while parsing a string at line 1 column 4"},
        {R"("\uZ")", "EOF while parsing a string at line 1 column 5"},
        {R"("\u123")", "invalid escape at line 1 column 7"},
        {R"("\ud83d\u12")", "EOF while parsing a string at line 1 column 12"},
        // The text ending after a leading surrogate ends inside the string too.
        {R"("\ud83d)", "EOF while parsing a string at line 1 column 7"},
        {R"("\ud83d\)", "EOF while parsing a string at line 1 column 8"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(parse_error(text), message) << text;
}

TEST(JsonSyntax, ErrorsNameWhatWentWrongAndWhere) {
    // A column is the number of bytes taken from the current line, so empty text reports column 0
    // and "[1 2]" reports column 4, the byte that does not fit. A literal cut short by the end of
    // the text differs from one with a wrong letter: compare "tru" with "trux". Form feed does not
    // count as whitespace, and a leading byte-order mark is not skipped.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n ", "EOF while parsing a value at line 2 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{,}", "key must be a string at line 1 column 2"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul l", "expected ident at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{}\n\f", "trailing characters at line 2 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(parse_error(text), message) << text;
    EXPECT_EQ(write(parse_ok(" \t\r\n{} \t\r\n")), "{}");
}

TEST(JsonSyntax, NestingStopsAt128OpenContainers) {
    // 127 open containers are the most that parse. The 128th is refused at its own opening
    // bracket, before its contents are looked at.
    const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse(deep_ok).ok());
    const std::string too_deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(parse_error(too_deep), "recursion limit exceeded at line 1 column 128");
    // Each repeat is five bytes long, so 127 of them end at column 635 and the brace of the 128th
    // stands at column 636. Objects and arrays share the limit.
    std::string objects;
    for (int k = 0; k < 128; ++k) objects += "{\"a\":";
    EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonReader, SkipsValuesOfAnyDepthWithoutTheBudget) {
    std::string deep;
    // Arrays open at even steps and objects at odd ones. The closing loop below runs backwards so
    // that each bracket meets its own opener.
    for (int k = 0; k < 1000; ++k) deep += k % 2 ? "{\"k\":" : "[";
    deep += "\"x\"";
    for (int k = 999; k >= 0; --k) deep += k % 2 ? "}" : "]";
    // The number after the nest shows where the skip stopped: read_double gets 5 if the reader
    // stands right behind the last closing bracket.
    deep += " 5";
    Reader reader(deep);
    // A thousand levels is far beyond the 127 that parse accepts, so a skip that used the same
    // budget would fail here.
    ASSERT_TRUE(reader.skip_value().ok());
    auto next = reader.read_double();
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(*next, 5.0);

    const std::pair<std::string_view, std::string_view> bad[] = {
        {"[[1,2],[3,]]", "trailing comma at line 1 column 11"},
        {"{\"a\":{\"b\" 1}}", "expected `:` at line 1 column 11"},
        {"[{\"a\":1}{}]", "expected `,` or `]` at line 1 column 9"},
        {"[\"\\q\"]", "invalid escape at line 1 column 4"},
        {"[01]", "invalid number at line 1 column 3"},
        {"[[[", "EOF while parsing a list at line 1 column 3"},
        {"{\"a\":[}", "expected value at line 1 column 7"},
    };
    // A skip must report the same kind of message and place as a full read, even when the mistake
    // lies deep inside the value being skipped.
    for (const auto& [text, message] : bad) {
        Reader skipping(text);
        auto status = skipping.skip_value();
        ASSERT_FALSE(status.ok()) << text;
        EXPECT_EQ(status.error().to_string(), message) << text;
    }
}

TEST(JsonReader, SkippingChecksTheGrammarOnly) {
    // Values that skip although reading them fails: numbers are not converted and \u escapes
    // are not paired. Each is followed by " 7", which must be the next value read.
    const std::pair<std::string_view, std::string_view> skipped[] = {
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e99999999999999999999", "number out of range at line 1 column 23"},
        {"18446744073709551616e5", "accepted"},
        {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\udc00x")", "lone trailing surrogate in hex escape at line 1 column 7"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"({"\udbff": [1e400, "\ud83d"]})", "lone leading surrogate in hex escape at line 1 column 8"},
    };
    for (const auto& [text, when_read] : skipped) {
        // The joined text needs a named string that outlives the reader, because a reader works on
        // the caller's bytes and makes no copy of them, as KeysWithoutEscapesAreNotCopied shows.
        const std::string followed = std::string(text) + " 7";
        Reader reader(followed);
        const auto status = reader.skip_value();
        ASSERT_TRUE(status.ok()) << text << ": " << status.error().to_string();
        const auto next = reader.read_double();
        ASSERT_TRUE(next.ok()) << text;
        EXPECT_EQ(*next, 7.0) << text;
        // The second member says what a full read makes of the same text. An accepted text comes
        // back with its value attached, so it is cut down to the bare word before the comparison.
        EXPECT_EQ(parse_error(text).starts_with("accepted") ? "accepted" : parse_error(text), when_read)
            << text;
    }

    // What does not skip: the grammar's own errors.
    const std::pair<std::string_view, std::string_view> bad[] = {
        {"{\"a\":1,", "EOF while parsing an object at line 1 column 7"},
        {"[{\"a\":[1]}, {\"b\":2, \n ", "EOF while parsing an object at line 2 column 1"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {R"(["\u12")", "EOF while parsing a string at line 1 column 7"},
        {R"({"\u1":0})", "invalid escape at line 1 column 6"},
        {R"(["\uZ"])", "EOF while parsing a string at line 1 column 7"},
        {R"(["\uZ", 1])", "invalid escape at line 1 column 5"},
        {R"(["\u00e"])", "invalid escape at line 1 column 8"},
        {R"(["\x"])", "invalid escape at line 1 column 4"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"[1e]", "invalid number at line 1 column 4"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"-", "invalid number at line 1 column 1"},
        {"[-01]", "invalid number at line 1 column 4"},
    };
    for (const auto& [text, message] : bad) {
        Reader reader(text);
        const auto status = reader.skip_value();
        ASSERT_FALSE(status.ok()) << text;
        EXPECT_EQ(status.error().to_string(), message) << text;
    }
}

TEST(JsonReader, TypeErrorsQuoteTextsAsMessagesShowThem) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"("\u0000")", R"(invalid type: string "\0", expected a boolean at line 1 column 8)"},
        {"\"\x7f\"", R"(invalid type: string "\u{7f}", expected a boolean at line 1 column 3)"},
        {R"("a\tb\rc\nd\"e\\f'g/")",
         R"(invalid type: string "a\tb\rc\nd\"e\\f'g/", expected a boolean at line 1 column 21)"},
        {R"("\b\f\u0001\u001f\u0080\u009f")",
         R"(invalid type: string "\u{8}\u{c}\u{1}\u{1f}\u{80}\u{9f}", expected a boolean at line 1 column 30)"},
        {R"("x\u200by\ufeff")",
         R"(invalid type: string "x\u{200b}y\u{feff}", expected a boolean at line 1 column 16)"},
        {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
         "invalid type: string \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\", expected a boolean at line 1 column "
         "11"},
    };
    for (const auto& [text, message] : cases) {
        Reader reader(text);
        const auto flag = reader.read_flag();
        ASSERT_FALSE(flag.ok()) << text;
        EXPECT_EQ(flag.error().to_string(), message) << text;
    }
}

TEST(JsonFormat, DebugQuotingEscapesControlAndFormatCharacters) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {std::string_view("\0", 1), R"("\0")"},
        {"\t\r\n", R"("\t\r\n")"},
        {"a\"b\\c'd", R"("a\"b\\c'd")"},
        {"\x01\x08\x0b\x0c\x1b\x1f", R"("\u{1}\u{8}\u{b}\u{c}\u{1b}\u{1f}")"},
        {" ~\x7f", R"(" ~\u{7f}")"},
        // C1 controls, then the first printable character after them (no-break space).
        {"\xC2\x80\xC2\x9F\xC2\xA0", "\"\\u{80}\\u{9f}\xC2\xA0\""},
        // Format characters: soft hyphen, Arabic number sign, zero-width space to right-to-left
        // mark, bidi embeddings and isolates, word joiner, byte-order mark, tags.
        {"\xC2\xAD\xD8\x80\xE2\x80\x8B\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA0\xEF\xBB\xBF",
         R"("\u{ad}\u{600}\u{200b}\u{200f}\u{202a}\u{2066}\u{2060}\u{feff}")"},
        {"\xF3\xA0\x80\x81\xF3\xA0\x81\xBF\xF0\x9D\x85\xBA", R"("\u{e0001}\u{e007f}\u{1d17a}")"},
        // Neighbours of those ranges that are no format characters stay as they are.
        {"\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xA8\xE2\x81\xA5\xEF\xBB\xBE\xF3\xA0\x82\x80",
         "\"\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xA8\xE2\x81\xA5\xEF\xBB\xBE\xF3\xA0\x82\x80\""},
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\"\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
        // Bytes that are no UTF-8 (only texts built in the program can hold them).
        {"a\xFF\xC3", R"("a\xff\xc3")"},
        {"", R"("")"},
    };
    for (const auto& [text, quoted] : cases) {
        std::string out;
        append_debug_quoted(out, text);
        EXPECT_EQ(out, quoted) << quote(text);
        // Type errors get their text from describe(), so it has to quote in exactly the same way
        // as append_debug_quoted.
        EXPECT_EQ(Value(std::string(text)).describe(), "string " + std::string(quoted)) << quote(text);
    }
}

TEST(JsonFormat, FloatsInMessagesArePlainPositional) {
    // The second member is a std::string, not a view, because two rows join their digits at run
    // time and a view would be left pointing at a destroyed temporary. The largest double shows
    // the layout: 17 significant digits and 292 zeros make the 309 digits before the point.
    const std::pair<std::string_view, std::string> cases[] = {
        {"1E5", "100000.0"},
        {"123456789012345678901234567890", "123456789012345680000000000000.0"},
        {"-9223372036854775809", "-9223372036854776000.0"},
        {"18446744073709551616", "18446744073709552000.0"},
        {"1e-7", "0.0000001"},
        {"1e21", "1000000000000000000000.0"},
        {"1.5", "1.5"},
        {"-0.0", "-0.0"},
        {"0.1", "0.1"},
        {"2.5e1", "25.0"},
        {"12345.678e-2", "123.45678"},
        {"-1.2345e-5", "-0.000012345"},
        {"1.7976931348623157e308", "17976931348623157" + std::string(292, '0') + ".0"},
        {"5e-324", "0." + std::string(323, '0') + "5"},
        {"1e-400", "0.0"},
    };
    for (const auto& [text, digits] : cases) {
        const Value value = parse_ok(text);
        ASSERT_EQ(value.kind(), Value::Kind::Float) << text;
        EXPECT_EQ(value.describe(), "floating point `" + digits + "`") << text;
        // The digits read back to the same double.
        EXPECT_EQ(parse_ok(digits).as_float(), value.as_float()) << text;
        Reader reader(text);
        const auto flag = reader.read_flag();
        ASSERT_FALSE(flag.ok()) << text;
        // The bare message is compared because the column would change with the length of each
        // text.
        EXPECT_EQ(flag.error().message, "invalid type: floating point `" + digits + "`, expected a boolean");
    }
    // JSON text cannot express these three values, so the function is called directly. It appends,
    // which is why the results run together in one string.
    std::string out;
    append_float_plain(out, HUGE_VAL);
    append_float_plain(out, -HUGE_VAL);
    append_float_plain(out, std::nan(""));
    EXPECT_EQ(out, "inf-infNaN");
}

TEST(JsonReader, TypeErrorsNameTheValueFound) {
    // The first member selects the read method. Scalars are reported at their last byte, such as
    // column 4 for null, but arrays and objects at their opening bracket, since their contents are
    // not read for the message.
    const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
        {"text", "null", "invalid type: null, expected a string at line 1 column 4"},
        {"text", "5", "invalid type: integer `5`, expected a string at line 1 column 1"},
        {"text", "[1]", "invalid type: sequence, expected a string at line 1 column 1"},
        {"flag", "0", "invalid type: integer `0`, expected a boolean at line 1 column 1"},
        {"flag", "-1.5", "invalid type: floating point `-1.5`, expected a boolean at line 1 column 4"},
        {"flag", "{}", "invalid type: map, expected a boolean at line 1 column 1"},
        {"double", "\"500\"", "invalid type: string \"500\", expected f64 at line 1 column 5"},
        {"double", "true", "invalid type: boolean `true`, expected f64 at line 1 column 4"},
        {"double", "\"a\\\"\\n\"", "invalid type: string \"a\\\"\\n\", expected f64 at line 1 column 7"},
        {"double", ",", "expected value at line 1 column 1"},
        {"double", "nul", "EOF while parsing a value at line 1 column 3"},
    };
    // Text that is no value at all, such as a comma or a cut literal, must give the syntax error
    // and not a type error.
    for (const auto& [reader_kind, text, message] : cases) {
        Reader reader(text);
        std::string got;
        if (reader_kind == "text") {
            auto r = reader.read_text();
            got = r.ok() ? "accepted" : r.error().to_string();
        } else if (reader_kind == "flag") {
            auto r = reader.read_flag();
            got = r.ok() ? "accepted" : r.error().to_string();
        } else {
            auto r = reader.read_double();
            got = r.ok() ? "accepted" : r.error().to_string();
        }
        EXPECT_EQ(got, message) << reader_kind << " " << text;
    }
}

TEST(JsonReader, KeysWithoutEscapesAreNotCopied) {
    const std::string_view text = R"({"plain": 1, "\u0077in": 2})";
    Reader reader(text);
    // The object is walked by hand in the order the reader needs: take the brace, then for each
    // member call next_key, read_key and expect_colon and consume the value. The flag first is
    // passed to both next_key calls.
    ASSERT_EQ(reader.peek_after_whitespace(), '{');
    reader.bump();
    bool first = true;
    ASSERT_TRUE(*reader.next_key(first));
    std::string scratch;
    auto plain = reader.read_key(scratch);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*plain, "plain");
    // The returned view starts two bytes into the text, behind the brace and the opening quote, so
    // it is valid for as long as the text is.
    EXPECT_EQ(plain->data(), text.data() + 2);
    ASSERT_TRUE(reader.expect_colon().ok());
    ASSERT_TRUE(reader.skip_value().ok());
    ASSERT_TRUE(*reader.next_key(first));
    auto escaped = reader.read_key(scratch);
    ASSERT_TRUE(escaped.ok());
    EXPECT_EQ(*escaped, "win");
    EXPECT_EQ(escaped->data(), scratch.data());
}

TEST(JsonDescribe, NamesValuesAsErrorMessagesDo) {
    EXPECT_EQ(Value().describe(), "null");
    EXPECT_EQ(Value(true).describe(), "boolean `true`");
    EXPECT_EQ(Value(std::uint64_t{5}).describe(), "integer `5`");
    EXPECT_EQ(Value(std::int64_t{-1}).describe(), "integer `-1`");
    EXPECT_EQ(Value(1.5).describe(), "floating point `1.5`");
    // The added .0 lets a message tell a Float from the integer 1.
    EXPECT_EQ(Value(1.0).describe(), "floating point `1.0`");
    EXPECT_EQ(parse_ok("1e2").describe(), "floating point `100.0`");
    EXPECT_EQ(parse_ok("-0").describe(), "floating point `-0.0`");
    EXPECT_EQ(Value(0.1).describe(), "floating point `0.1`");
    EXPECT_EQ(Value(1e300).describe(), "floating point `1" + std::string(300, '0') + ".0`");
    EXPECT_EQ(Value(HUGE_VAL).describe(), "floating point `inf`");
    EXPECT_EQ(Value(std::nan("")).describe(), "floating point `NaN`");
    EXPECT_EQ(Value(std::string("a\"b\n")).describe(), "string \"a\\\"b\\n\"");
    // The first array is held as bytes and the second as general items; the message must not
    // reveal the difference.
    EXPECT_EQ(parse_ok("[1]").describe(), "sequence");
    EXPECT_EQ(parse_ok("[\"x\"]").describe(), "sequence");
    EXPECT_EQ(parse_ok("{}").describe(), "map");
}

TEST(JsonWrite, WritesCompactTextThatReadsBackTheSame) {
    // Each text must already be in the writer's own form, with no spaces, keys in byte order and
    // an explicit plus sign in a large exponent, because the output is compared with it byte for
    // byte.
    const std::string_view texts[] = {
        R"({"a":[1,2,255],"b":[1,-2,3.5,null,true,false],"c":{"d":"e\"\\\n\u0001"},"e":-0.0,"f":1.0})",
        "[]",
        "{}",
        "18446744073709551615",
        "-9223372036854775808",
        "0.1",
        "1e+300",
        "\"\xE4\xB8\xAD\"",
    };
    for (const std::string_view text : texts) {
        const Value value = parse_ok(text);
        EXPECT_EQ(write(value), text);
        const Value again = parse_ok(write(value));
        EXPECT_EQ(again, value) << text;
        // Without this check a 1.0 written as 1 could come back as an integer unnoticed.
        EXPECT_EQ(again.kind(), value.kind()) << text;
    }
    EXPECT_EQ(write(parse_ok(" { \"b\" : [ 1 , 2 ] , \"a\" : 1.50 } ")), R"({"a":1.5,"b":[1,2]})");
    // JSON has no way to write infinity, so it becomes null and does not survive a round trip.
    EXPECT_EQ(write(Value(HUGE_VAL)), "null");
}

TEST(JsonQuote, EscapesQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(quote("plain"), "\"plain\"");
    EXPECT_EQ(quote("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(quote("\n\t\r\b\f"), R"("\n\t\r\b\f")");
    // The explicit length keeps the zero byte inside the view.
    EXPECT_EQ(quote(std::string_view("\x01\x1f\0", 3)), R"("\u0001\u001f\u0000")");
    EXPECT_EQ(quote("\xE2\x82\xAC/\x7f"), "\"\xE2\x82\xAC/\x7f\"");
    const std::string all_bytes = [] {
        std::string s;
        // The range ends at 0x7F because a lone byte from 0x80 up is not valid UTF-8 and the
        // reader would refuse it. Zero has its own check above.
        for (int c = 1; c < 0x80; ++c) s.push_back(static_cast<char>(c));
        return s;
    }();
    EXPECT_EQ(parse_ok(quote(all_bytes)).as_string(), all_bytes);
}

TEST(JsonError, PrintedAndDebugForms) {
    const Error located{"expected value", 3, 7};
    EXPECT_EQ(located.to_string(), "expected value at line 3 column 7");
    EXPECT_EQ(located.debug(), "Error(\"expected value\", line: 3, column: 7)");
    const Error plain{"missing field `url`"};
    EXPECT_EQ(plain.to_string(), "missing field `url`");
    EXPECT_EQ(plain.debug(), "Error(\"missing field `url`\", line: 0, column: 0)");
}

}  // namespace
}  // namespace tovix::json
