/*
 * Appends numbers and texts to a caller's string, in one style for JSON output and another for
 * error messages. Finite doubles get their shortest digits from std::to_chars; append_float keeps
 * the notation chosen there, while append_float_plain lays the digits out itself. Of the two
 * quoting functions, append_quoted copies bytes from 0x80 up unchanged, whereas
 * append_debug_quoted decodes them to find invisible characters and malformed bytes. Nothing is
 * kept between calls.
 */
#include "json/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <system_error>

#include "base/utf8.h"

namespace tovix::json {
namespace {

constexpr char k_hex[] = "0123456789abcdef";

// Format characters (general category Cf, Unicode 15): they print as nothing, so a message shows
// them escaped. Ranges of code points, inclusive, in ascending order.
constexpr std::uint32_t k_format_ranges[][2] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// The search finds the first range whose upper end is not below cp, so one test of its lower end
// settles the matter; this needs the table sorted and free of overlaps. U+200C lands on 200B to
// 200F and is found; U+2030 lands on 2060 to 2064, which starts above it, and is not.
bool is_format_character(std::uint32_t cp) {
    const auto* end = std::end(k_format_ranges);
    const auto* range =
        std::lower_bound(std::begin(k_format_ranges), end, cp,
                         [](const std::uint32_t(&r)[2], std::uint32_t value) { return r[1] < value; });
    return range != end && (*range)[0] <= cp;
}

void append_code_point_escape(std::string& out, std::uint32_t cp) {
    out += "\\u{";
    char digits[8];
    int n = 0;
    // Digits come out lowest first and are then written in reverse: 0x200B is stored as b, 0, 0, 2
    // and printed as 200b. Testing at the end of the loop gives zero its one digit.
    do {
        digits[n++] = k_hex[cp & 0xF];
        cp >>= 4;
    } while (cp != 0);
    while (n > 0) out.push_back(digits[--n]);
    out.push_back('}');
}

// Returns true when it has written the whole text; the callers then stop, as their digit handling
// needs a finite number.
bool append_non_finite(std::string& out, double d) {
    if (std::isnan(d)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(d)) {
        out += d < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

}  // namespace

void append_float(std::string& out, double d) {
    if (append_non_finite(out, d)) return;
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    (void)ec;  // 32 bytes hold every shortest form of a double
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    out += text;
    // A point or an exponent already marks the text as floating point: "100" becomes "100.0",
    // "1e+300" stays.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_float_plain(std::string& out, double d) {
    if (append_non_finite(out, d)) return;
    // The shortest digits come in scientific form, "-d.ddde-XX"; they are then placed around the
    // decimal point by hand.
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    (void)ec;  // 32 bytes hold every shortest scientific form of a double
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    if (text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;  // of the first digit
    const std::string_view exponent_text = text.substr(e + 1);
    // std::from_chars accepts a minus but no plus, so the plus of "e+05" is stepped over.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    const auto count = static_cast<int>(digits.size());
    // Three layouts: 1e-7 has the digit 1 and exponent -7, so six zeros go between the point and
    // the digit; 1e5 gets five zeros behind its digit, then ".0"; 1234.5 has digits 12345 and
    // exponent 3, so the point goes behind the fourth digit.
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (exponent >= count - 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
        out += ".0";
    } else {
        const auto point = static_cast<std::size_t>(exponent + 1);
        out.append(digits, 0, point);
        out.push_back('.');
        out.append(digits, point);
    }
}

void append_quoted(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    std::size_t plain = 0;  // start of the bytes that need no escape
    for (std::size_t k = 0; k < text.size(); ++k) {
        // Where char is signed, bytes from 0x80 up would be negative without this cast and pass
        // for control characters.
        const auto c = static_cast<unsigned char>(text[k]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(plain, k - plain));
        plain = k + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out.push_back(k_hex[c >> 4]);
                out.push_back(k_hex[c & 0xF]);
                break;
        }
    }
    out.append(text.substr(plain));
    out.push_back('"');
}

void append_debug_quoted(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    std::size_t k = 0;
    while (k < text.size()) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c >= 0x80) {
            char32_t cp = 0;
            const std::size_t length = decode_utf8_sequence(
                reinterpret_cast<const unsigned char*>(text.data()) + k, text.size() - k, cp);
            if (length == 0) {
                out += "\\x";
                out.push_back(k_hex[c >> 4]);
                out.push_back(k_hex[c & 0xF]);
                // Just one byte is given up, so a well-formed sequence right behind it is still
                // decoded.
                ++k;
            } else {
                if (cp <= 0x9F || is_format_character(cp)) {
                    append_code_point_escape(out, cp);
                } else {
                    out.append(text.substr(k, length));
                }
                k += length;
            }
            continue;
        }
        ++k;
        switch (c) {
            case '\0':
                out += "\\0";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    append_code_point_escape(out, c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
                break;
        }
    }
    out.push_back('"');
}

}  // namespace tovix::json
