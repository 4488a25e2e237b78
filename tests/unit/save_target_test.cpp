#include "app/invoke/save_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovix::app::invoke {
namespace {

TEST(MaskControlCharacters, ControlAndDirectionCharactersBecomeUnderscoresAndTheRestStays) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tab\tx\x1b[31m.txt", "tab_x_[31m.txt"},
        {"line\nbreak\r.txt", "line_break_.txt"},
        {"\x01 and \x1f", "_ and _"},
        {"del\x7f.txt", "del_.txt"},
        // C1 controls, U+0080 and U+009F, and the neighbours that stay: U+00A0 and U+00FF.
        {"c1\xc2\x80\xc2\x9f|\xc2\xa0\xc3\xbf", "c1__|\xc2\xa0\xc3\xbf"},
        // U+202E shows "\u202etxt.exe" as "exe.txt".
        {"\xe2\x80\xaetxt.exe", "_txt.exe"},
        {"\xe2\x80\x8e\xe2\x80\x8f", "__"},  // U+200E, U+200F
        {"\xe2\x80\xaa\xe2\x80\xad", "__"},  // U+202A, U+202D
        {"\xe2\x81\xa6\xe2\x81\xa9", "__"},  // U+2066, U+2069
        {"\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        {"r\xc3\xa9sum\xc3\xa9 \xe6\x96\x87\xe4\xbb\xb6 \xf0\x9f\x93\x84.pdf",
         "r\xc3\xa9sum\xc3\xa9 \xe6\x96\x87\xe4\xbb\xb6 \xf0\x9f\x93\x84.pdf"},
        // Bytes that are no UTF-8 are kept, even where they look like the start of a masked one.
        {"\xc2 \x9f \xe2\x80 \xff.txt", "\xc2 \x9f \xe2\x80 \xff.txt"},
        {"plain ~!@#$%^&()[]{}.txt", "plain ~!@#$%^&()[]{}.txt"},
    };
    for (const auto& [given, masked] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(mask_control_characters(given), masked);
    }
}

}  // namespace
}  // namespace tovix::app::invoke
