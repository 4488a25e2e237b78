#include "base/ascii.h"

#include <gtest/gtest.h>

namespace tovix {
namespace {

// Only A-Z are letters: the characters next to them and bytes beyond ASCII stay as they are.
TEST(Ascii, LowersOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lowered("HTTP://Chat.Example.COM:81/@[`{"), "http://chat.example.com:81/@[`{");
    EXPECT_EQ(ascii_lowered("\xC3\x84\xC4\xB0Z"), "\xC3\x84\xC4\xB0z");
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    for (const Case& c :
         {Case{"Location", "location", true}, Case{"XN--", "xn--", true}, Case{"@", "`", false},
          Case{"[", "{", false}, Case{"http", "https", false}, Case{"\xC3\x84", "\xC3\xA4", false}}) {
        EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

}  // namespace
}  // namespace tovix
