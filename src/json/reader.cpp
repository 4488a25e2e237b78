/*
 * Parses the JSON text in m_text with one forward cursor, m_pos. Typed readers such as read_text
 * and read_double take a single value of a wanted type, read_value builds a Value tree by
 * recursion through read_array and read_object, and skip_value only checks the grammar. The first
 * two steps of a container, finding the next element or key and dealing with commas, lie in
 * next_element and next_key, which leave the closing bracket for the caller to consume. Failures
 * travel up as Error results. Scanned strings are views into the text or into a scratch buffer,
 * and the latter hold only until that buffer is reused.
 */
#include "json/reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "json/format.h"

namespace tovix::json {
namespace {

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Surrogates are not filtered here; scan_string pairs or refuses them before the call. U+00E9
// takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Whether a number text that std::from_chars found out of range is too large (rather than too
// small) for a double. Out-of-range numbers are at least 1e308 or below 1e-323, so the decimal
// exponent of the first significant digit decides without any doubt.
bool is_overflow(std::string_view number) {
    std::size_t k = 0;
    if (k < number.size() && number[k] == '-') ++k;
    long long magnitude = 0;  // decimal exponent of the first significant digit, plus one
    bool seen_significant = false;
    long long integer_digits = 0;
    for (; k < number.size() && is_digit(number[k]); ++k) {
        if (number[k] != '0' || seen_significant) {
            seen_significant = true;
            ++integer_digits;
        }
    }
    // In "0.00012e400" the integer part has no significant digit and the fraction has three
    // leading zeros, so the magnitude is -3 and the sum 397: too large. "123e-400" gives 3 - 400 =
    // -397: too small.
    if (seen_significant) {
        magnitude = integer_digits;
    } else if (k < number.size() && number[k] == '.') {
        ++k;
        long long zeros = 0;
        for (; k < number.size() && number[k] == '0'; ++k) ++zeros;
        magnitude = -zeros;
    }
    while (k < number.size() && number[k] != 'e' && number[k] != 'E') ++k;
    long long exponent = 0;
    if (k < number.size()) {
        ++k;
        bool negative = false;
        if (k < number.size() && (number[k] == '-' || number[k] == '+')) negative = number[k++] == '-';
        for (; k < number.size(); ++k) {
            // Once the exponent reaches 1'000'000'000 further digits are ignored, so a long run of
            // them cannot overflow it. What is left is known to be digits, as read_number has
            // checked the grammar before it calls.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[k] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent > 0;
}

void append_found_number(std::string& out, const auto& number) {
    switch (number.kind) {
        case Value::Kind::UInt:
            out += "integer `";
            out += std::to_string(number.u);
            out += '`';
            break;
        case Value::Kind::Int:
            out += "integer `";
            out += std::to_string(number.i);
            out += '`';
            break;
        default:
            out += "floating point `";
            append_float_plain(out, number.d);
            out += '`';
            break;
    }
}

}  // namespace

Error Reader::error_at_offset(std::string message, std::size_t offset) const {
    // Lines are counted from 1 and columns are the bytes from the start of the line up to and
    // including the byte at which the error stands; they are counted only when an error forms.
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < offset; ++k) {
        if (m_text[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    }
    return Error{std::move(message), line, offset - line_start};
}

Error Reader::stamp(Error error) const {
    if (error.line != 0) return error;
    return error_here(std::move(error.message));
}

// Stops on the byte it returns without consuming it, so a second call gives the same answer and a
// bump takes exactly that byte. The cast keeps bytes from 0x80 up from turning negative where char
// is signed.
int Reader::peek_after_whitespace() {
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
        ++m_pos;
    }
    return k_end;
}

// The test follows the decrement: with m_budget at 2 a container is admitted and 1 remains, with
// m_budget at 1 it is refused. On refusal the unit is given back here, because read_value then
// returns before it makes its Level.
Status<Error> Reader::enter() {
    if (--m_budget == 0) {
        ++m_budget;
        return unexpected(error_at_next("recursion limit exceeded"));
    }
    return Ok{};
}

// Returns true with m_pos on the start of the next element, and false with m_pos on the closing
// bracket. While first is true no comma is due, and the call clears it. In "[,1]" the comma is
// therefore handed back as the start of an element, and read_value refuses it as "expected value".
Result<bool, Error> Reader::next_element(bool& first) {
    const int c = peek_after_whitespace();
    if (c == k_end) return unexpected(error_at_next("EOF while parsing a list"));
    if (c == ']') return false;
    if (first) {
        first = false;
        return true;
    }
    if (c != ',') return unexpected(error_at_next("expected `,` or `]`"));
    bump();
    const int after = peek_after_whitespace();
    if (after == ']') return unexpected(error_at_next("trailing comma"));
    if (after == k_end) return unexpected(error_at_next("EOF while parsing a value"));
    return true;
}

// Works like next_element, except that on true the opening quote is already consumed, which is
// where scan_string has to start. The first key skips the comma step but not the quote test, so
// "{,"  fails with "key must be a string".
Result<bool, Error> Reader::next_key(bool& first) {
    int c = peek_after_whitespace();
    if (c == k_end) return unexpected(error_at_next("EOF while parsing an object"));
    if (c == '}') return false;
    if (first) {
        first = false;
    } else if (c == ',') {
        bump();
        c = peek_after_whitespace();
        if (c == '}') return unexpected(error_at_next("trailing comma"));
        if (c == k_end) return unexpected(error_at_next("EOF while parsing a value"));
    } else {
        return unexpected(error_at_next("expected `,` or `}`"));
    }
    if (c != '"') return unexpected(error_at_next("key must be a string"));
    bump();
    return true;
}

Status<Error> Reader::expect_colon() {
    const int c = peek_after_whitespace();
    if (c == ':') {
        bump();
        return Ok{};
    }
    if (c == k_end) return unexpected(error_at_next("EOF while parsing an object"));
    return unexpected(error_at_next("expected `:`"));
}

// For a caller that has taken the elements it wants, so a further one is an error. The comma is
// consumed to see what follows: with two elements read, "[1,2,]" is a trailing comma and "[1,2,3]"
// has trailing characters.
Status<Error> Reader::end_array() {
    const int c = peek_after_whitespace();
    if (c == ']') {
        bump();
        return Ok{};
    }
    if (c == k_end) return unexpected(error_at_next("EOF while parsing a list"));
    if (c == ',') {
        bump();
        if (peek_after_whitespace() == ']') return unexpected(error_at_next("trailing comma"));
    }
    return unexpected(error_at_next("trailing characters"));
}

// Unlike end_array, this reports a comma as trailing without looking at what follows it.
Status<Error> Reader::end_object() {
    const int c = peek_after_whitespace();
    if (c == '}') {
        bump();
        return Ok{};
    }
    if (c == k_end) return unexpected(error_at_next("EOF while parsing an object"));
    if (c == ',') return unexpected(error_at_next("trailing comma"));
    return unexpected(error_at_next("trailing characters"));
}

Status<Error> Reader::end_document() {
    if (peek_after_whitespace() != k_end) return unexpected(error_at_next("trailing characters"));
    return Ok{};
}

Status<Error> Reader::read_hex4(std::uint32_t& out) {
    // With fewer than four bytes left the text ends inside the string, whatever those bytes are.
    if (m_text.size() - m_pos < 4) {
        m_pos = m_text.size();
        return unexpected(error_here("EOF while parsing a string"));
    }
    out = 0;
    for (int k = 0; k < 4; ++k) {
        const int h = hex_value(peek());
        bump();
        if (h < 0) return unexpected(error_here("invalid escape"));
        // The digits shift in from the right: "00e9" gives 0, 0, 14 and then 14 * 16 + 9 = 233.
        out = out * 16 + static_cast<std::uint32_t>(h);
    }
    return Ok{};
}

// Expects m_pos just behind the opening quote and leaves it just behind the closing one. Without
// an escape the result is a view into m_text and nothing is copied; from the first backslash on,
// scratch collects the decoded text and the view points there. With a null scratch the string is
// only checked: decoded stays false, and the view returned is the raw text, escapes included.
Result<std::string_view, Error> Reader::scan_string(std::string* scratch) {
    const std::size_t start = m_pos;
    std::size_t segment = m_pos;  // start of the bytes not yet copied into scratch
    bool decoded = false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_text.data());
    const std::size_t size = m_text.size();
    for (;;) {
        while (m_pos < size) {
            const unsigned char c = bytes[m_pos];
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++m_pos;
        }
        if (m_pos == size) return unexpected(error_here("EOF while parsing a string"));
        const unsigned char c = bytes[m_pos];
        if (c == '"') {
            ++m_pos;
            // m_pos is already behind the quote, hence the minus 1: for ab" starting at 0, m_pos
            // is 3 and the view has 2 bytes.
            if (!decoded) return m_text.substr(start, m_pos - 1 - start);
            scratch->append(m_text.substr(segment, m_pos - 1 - segment));
            return std::string_view(*scratch);
        }
        if (c < 0x20) {
            ++m_pos;
            return unexpected(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        if (c >= 0x80) {
            const std::size_t length = utf8_sequence_length(bytes + m_pos, size - m_pos);
            if (length == 0) return unexpected(error_at_next("invalid UTF-8 in string"));
            m_pos += length;
            continue;
        }
        // A backslash: from here on the text is decoded into scratch, when there is one.
        if (scratch && !decoded) {
            // scratch may still hold an earlier string. At the first escape segment still equals
            // start, so the append below brings over all the text before the backslash.
            scratch->clear();
            decoded = true;
        }
        if (decoded) scratch->append(m_text.substr(segment, m_pos - segment));
        ++m_pos;
        const int e = peek();
        if (e == k_end) return unexpected(error_at_next("EOF while parsing a string"));
        bump();
        char plain;
        switch (e) {
            case '"':
            case '\\':
            case '/':
                plain = static_cast<char>(e);
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                std::uint32_t cp;
                TOVIX_TRY(read_hex4(cp));
                // A string that is only checked takes any four hex digits: surrogates are paired
                // only when the text is decoded.
                if (scratch) {
                    if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return unexpected(error_here("lone trailing surrogate in hex escape"));
                    }
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        for (const char expected : {'\\', 'u'}) {
                            const int next = peek();
                            if (next == k_end) return unexpected(error_at_next("EOF while parsing a string"));
                            if (next != expected) {
                                return unexpected(error_here("lone leading surrogate in hex escape"));
                            }
                            bump();
                        }
                        std::uint32_t low;
                        TOVIX_TRY(read_hex4(low));
                        if (low < 0xDC00 || low > 0xDFFF) {
                            return unexpected(error_here("lone leading surrogate in hex escape"));
                        }
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(*scratch, cp);
                }
                // The code point is already written, so continue goes round the push of plain
                // below, which this case does not set.
                segment = m_pos;
                continue;
            }
            default:
                return unexpected(error_here("invalid escape"));
        }
        if (decoded) scratch->push_back(plain);
        segment = m_pos;
    }
}

// Call it after next_key has returned true. The buffer is the caller's, not m_scratch, so that
// reading a string value does not overwrite the key.
Result<std::string_view, Error> Reader::read_key(std::string& scratch) { return scan_string(&scratch); }

// rest is the word without its first letter, which the caller has consumed. What follows the word
// is not looked at: "nullx" passes here, and the x is left for the next step, such as
// end_document, to refuse.
Status<Error> Reader::read_ident(std::string_view rest) {
    for (const char expected : rest) {
        const int c = peek();
        if (c == k_end) return unexpected(error_at_next("EOF while parsing a value"));
        bump();
        if (c != static_cast<unsigned char>(expected)) return unexpected(error_here("expected ident"));
    }
    return Ok{};
}

// Scans the grammar first and picks the kind afterwards: UInt for a non-negative integer, Int for
// a negative one, and Float for a fraction, an exponent, minus zero or an integer outside the
// 64-bit ranges. m_pos must stand on the minus or the first digit. skip_number checks the same
// grammar, so a change to one belongs in both.
Result<Reader::Number, Error> Reader::read_number() {
    const std::size_t start = m_pos;
    const bool negative = peek() == '-';
    if (negative) bump();
    Number number;
    bool overflow = false;
    bool is_float = false;
    std::uint64_t mantissa = 0;

    const int first = peek();
    if (first == '0') {
        bump();
        if (is_digit(peek())) return unexpected(error_at_next("invalid number"));
    } else if (is_digit(first)) {
        while (is_digit(peek())) {
            const auto digit = static_cast<std::uint64_t>(peek() - '0');
            if (!overflow) {
                // Testing before the multiplication keeps mantissa from wrapping. At
                // 1844674407370955161 a digit 5 still fits and gives 18446744073709551615, while a
                // digit 6 lowers the limit to 1844674407370955160 and sets overflow. The scan goes
                // on after that, so that m_pos ends behind the whole number.
                if (mantissa > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    overflow = true;
                } else {
                    mantissa = mantissa * 10 + digit;
                }
            }
            bump();
        }
    } else {
        return unexpected(error_at_next("invalid number"));
    }

    if (peek() == '.') {
        is_float = true;
        bump();
        TOVIX_TRY(expect_digits());
    }
    if (peek() == 'e' || peek() == 'E') {
        is_float = true;
        bump();
        if (peek() == '+' || peek() == '-') bump();
        TOVIX_TRY(expect_digits());
    }

    if (!is_float && !overflow) {
        if (!negative) {
            number.kind = Value::Kind::UInt;
            number.u = mantissa;
            return number;
        }
        // Minus zero is no integer: it keeps its sign as a floating-point number.
        if (mantissa != 0 && mantissa <= std::uint64_t{1} << 63) {
            number.kind = Value::Kind::Int;
            // 2^63 has no positive int64_t, so negating it after a cast would overflow; the lowest
            // value is named instead. -9223372036854775809 fails the test above and becomes a
            // Float.
            number.i = mantissa == std::uint64_t{1} << 63 ? std::numeric_limits<std::int64_t>::min()
                                                          : -static_cast<std::int64_t>(mantissa);
            return number;
        }
    }

    const std::string_view digits = m_text.substr(start, m_pos - start);
    number.kind = Value::Kind::Float;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number.d);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        if (is_overflow(digits)) return unexpected(error_here("number out of range"));
        // std::from_chars leaves number.d untouched when out of range, so the zero is set here
        // with its sign: -1e-400 reads as -0.0.
        number.d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc()) {
        return unexpected(error_here("invalid number"));
    }
    return number;
}

Result<std::string, Error> Reader::read_text() {
    if (peek_after_whitespace() != '"') return unexpected(invalid_type("a string"));
    bump();
    TOVIX_TRY_ASSIGN(const std::string_view text, scan_string(&m_scratch));
    // Copied because the view may point into m_scratch, which the next string with an escape
    // overwrites.
    return std::string(text);
}

Result<bool, Error> Reader::read_flag() {
    const int c = peek_after_whitespace();
    if (c == 't') {
        bump();
        TOVIX_TRY(read_ident("rue"));
        return true;
    }
    if (c == 'f') {
        bump();
        TOVIX_TRY(read_ident("alse"));
        return false;
    }
    return unexpected(invalid_type("a boolean"));
}

Result<double, Error> Reader::read_double() {
    const int c = peek_after_whitespace();
    if (c != '-' && !is_digit(c)) return unexpected(invalid_type("f64"));
    TOVIX_TRY_ASSIGN(const auto number, read_number());
    // Integers are accepted as doubles too, rounded where a double cannot hold them:
    // 9007199254740993 becomes 9007199254740992.
    switch (number.kind) {
        case Value::Kind::UInt:
            return static_cast<double>(number.u);
        case Value::Kind::Int:
            return static_cast<double>(number.i);
        default:
            return number.d;
    }
}

// Scalars are read to their end, so a malformed one yields its own syntax error. Containers are
// only named, and m_pos stays on the opening bracket; invalid_type relies on this for the error's
// position.
Result<std::string, Error> Reader::describe_next() {
    const int c = peek_after_whitespace();
    switch (c) {
        case k_end:
            return unexpected(error_at_next("EOF while parsing a value"));
        case 'n':
            bump();
            TOVIX_TRY(read_ident("ull"));
            return std::string("null");
        case 't':
            bump();
            TOVIX_TRY(read_ident("rue"));
            return std::string("boolean `true`");
        case 'f':
            bump();
            TOVIX_TRY(read_ident("alse"));
            return std::string("boolean `false`");
        case '"': {
            bump();
            TOVIX_TRY_ASSIGN(const std::string_view text, scan_string(&m_scratch));
            std::string found = "string ";
            append_debug_quoted(found, text);
            return found;
        }
        case '[':
            return std::string("sequence");
        case '{':
            return std::string("map");
        default:
            if (c == '-' || is_digit(c)) {
                TOVIX_TRY_ASSIGN(const auto number, read_number());
                std::string found;
                append_found_number(found, number);
                return found;
            }
            return unexpected(error_at_next("expected value"));
    }
}

Error Reader::invalid_type(std::string_view expected) {
    // Noted now because describe_next moves m_pos past a scalar.
    const int c = peek_after_whitespace();
    auto found = describe_next();
    // A value that cannot be read is reported as such, not as a wrong type: a text ending in "tru"
    // gives "EOF while parsing a value".
    if (!found) return std::move(found).error();
    std::string message = invalid_type_message(*found, expected);
    // A container is named without being read, so its error stands at its opening bracket.
    if (c == '[' || c == '{') return error_at_next(std::move(message));
    return error_here(std::move(message));
}

Status<Error> Reader::skip_value() {
    // Skipping checks the grammar only: numbers are scanned, not converted, and string escapes
    // are checked for their form, not decoded. It keeps its own stack of open containers instead
    // of recursing, so that a value of any depth is checked without the nesting budget.
    std::vector<char> open;
    // One round takes one value, or opens one non-empty container. For [1,{"a":2}] the '[' is
    // pushed, 1 is skipped, next_element takes the comma, and '{' is pushed once its key and colon
    // are read. Behind 2 the inner loop pops '{', then '[', finds the stack empty and returns. An
    // empty container is not pushed but counts as a finished value.
    for (;;) {
        // Before a value.
        const int c = peek_after_whitespace();
        switch (c) {
            case k_end:
                return unexpected(error_at_next("EOF while parsing a value"));
            case 'n':
                bump();
                TOVIX_TRY(read_ident("ull"));
                break;
            case 't':
                bump();
                TOVIX_TRY(read_ident("rue"));
                break;
            case 'f':
                bump();
                TOVIX_TRY(read_ident("alse"));
                break;
            case '"': {
                bump();
                TOVIX_TRY(scan_string(nullptr));
                break;
            }
            case '[': {
                bump();
                const int next = peek_after_whitespace();
                if (next == ']') {
                    bump();
                    break;
                }
                if (next == k_end) return unexpected(error_at_next("EOF while parsing a list"));
                open.push_back('[');
                continue;
            }
            case '{': {
                bump();
                const int next = peek_after_whitespace();
                if (next == '}') {
                    bump();
                    break;
                }
                TOVIX_TRY(skip_member_key(next));
                open.push_back('{');
                continue;
            }
            default:
                if (c == '-' || is_digit(c)) {
                    TOVIX_TRY(skip_number());
                    break;
                }
                return unexpected(error_at_next("expected value"));
        }
        // Behind a value: close containers until one expects a further value.
        for (;;) {
            if (open.empty()) return Ok{};
            if (open.back() == '[') {
                // An element has just been read, so a comma or the closing bracket is due.
                bool first = false;
                TOVIX_TRY_ASSIGN(const bool more, next_element(first));
                if (more) break;
            } else {
                const int next = peek_after_whitespace();
                if (next == ',') {
                    bump();
                    const int after = peek_after_whitespace();
                    if (after == '}') return unexpected(error_at_next("trailing comma"));
                    // The text ending here is "EOF while parsing an object", where next_key, which
                    // the records and read_value use, calls it a missing value.
                    TOVIX_TRY(skip_member_key(after));
                    break;
                }
                if (next == k_end) return unexpected(error_at_next("EOF while parsing an object"));
                if (next != '}') return unexpected(error_at_next("expected `,` or `}`"));
            }
            bump();  // the closing bracket
            open.pop_back();
        }
    }
}

// next must be the byte that peek_after_whitespace has just returned, still unconsumed. On success
// m_pos is behind the colon, ready for the member's value.
Status<Error> Reader::skip_member_key(int next) {
    if (next == k_end) return unexpected(error_at_next("EOF while parsing an object"));
    if (next != '"') return unexpected(error_at_next("key must be a string"));
    bump();
    TOVIX_TRY(scan_string(nullptr));
    return expect_colon();
}

// At least one digit is required, so "1." and "1e+" fail, with the end of the text told apart from
// a wrong byte.
Status<Error> Reader::expect_digits() {
    if (!is_digit(peek())) {
        if (peek() == k_end) return unexpected(error_at_next("EOF while parsing a value"));
        return unexpected(error_at_next("invalid number"));
    }
    while (is_digit(peek())) bump();
    return Ok{};
}

// As nothing is converted, 1e400 passes here although read_number refuses it as out of range.
Status<Error> Reader::skip_number() {
    if (peek() == '-') bump();
    const int first = peek();
    if (first == '0') {
        bump();
        if (is_digit(peek())) return unexpected(error_at_next("invalid number"));
    } else if (is_digit(first)) {
        while (is_digit(peek())) bump();
    } else {
        return unexpected(error_at_next("invalid number"));
    }
    if (peek() == '.') {
        bump();
        TOVIX_TRY(expect_digits());
    }
    if (peek() == 'e' || peek() == 'E') {
        bump();
        if (peek() == '+' || peek() == '-') bump();
        TOVIX_TRY(expect_digits());
    }
    return Ok{};
}

// Leaves m_pos just behind the value. For containers enter comes before the bracket is consumed,
// so a refusal is reported with the bracket still ahead. The Level lives until read_array or
// read_object has returned, and so spans the whole nested read.
Result<Value, Error> Reader::read_value() {
    const int c = peek_after_whitespace();
    switch (c) {
        case k_end:
            return unexpected(error_at_next("EOF while parsing a value"));
        case 'n':
            bump();
            TOVIX_TRY(read_ident("ull"));
            return Value();
        case 't':
            bump();
            TOVIX_TRY(read_ident("rue"));
            return Value(true);
        case 'f':
            bump();
            TOVIX_TRY(read_ident("alse"));
            return Value(false);
        case '"': {
            bump();
            TOVIX_TRY_ASSIGN(const std::string_view text, scan_string(&m_scratch));
            return Value(std::string(text));
        }
        case '[': {
            TOVIX_TRY(enter());
            Level level(*this);
            bump();
            return read_array();
        }
        case '{': {
            TOVIX_TRY(enter());
            Level level(*this);
            bump();
            return read_object();
        }
        default:
            if (c == '-' || is_digit(c)) {
                TOVIX_TRY_ASSIGN(const auto number, read_number());
                switch (number.kind) {
                    case Value::Kind::UInt:
                        return Value(number.u);
                    case Value::Kind::Int:
                        return Value(number.i);
                    default:
                        return Value(number.d);
                }
            }
            return unexpected(error_at_next("expected value"));
    }
}

Result<Value, Error> Reader::read_array() {
    // Arrays start as byte lists and turn into lists of values at the first element that is no
    // integer from 0 to 255. Pages send whole files this way, so the byte loop is kept tight.
    constexpr std::size_t k_reserve_from = std::size_t{1} << 20;
    Value::Bytes bytes;
    Value::Items items;
    bool general = false;
    bool first = true;
    const char* const data = m_text.data();
    const std::size_t size = m_text.size();
    for (;;) {
        TOVIX_TRY_ASSIGN(const bool more, next_element(first));
        if (!more) {
            bump();
            break;
        }
        if (!general) {
            // Take a run of plain bytes separated by bare commas in one go; anything else (white
            // space, the end, a number that is no byte) goes through the general steps.
            std::size_t pos = m_pos;
            std::size_t behind_last = m_pos;  // just behind the last byte taken
            for (;;) {
                // Reading at pos is within the text: next_element returned true, so a byte stands
                // at m_pos, and later rounds come here only after the test of pos + 1 below.
                if (!is_digit(data[pos])) break;
                unsigned v = static_cast<unsigned>(data[pos] - '0');
                std::size_t q = pos + 1;
                // A leading zero takes no further digits, so "01" meets the digit test below and
                // is left to read_value, which refuses it.
                if (v != 0) {
                    // Four digits at most keep v within 9999, enough to see that it exceeds 255; a
                    // fifth digit is caught by the next test.
                    while (q < size && q - pos < 4 && is_digit(data[q])) {
                        v = v * 10 + static_cast<unsigned>(data[q++] - '0');
                    }
                }
                if (q < size && (is_digit(data[q]) || data[q] == '.' || data[q] == 'e' || data[q] == 'E'))
                    break;
                if (v > 255) break;
                if (bytes.size() == bytes.capacity() && bytes.size() >= k_reserve_from) {
                    // A long byte list is a file: reserve at once the most that the rest of the text
                    // can hold (each element takes at least a digit and a separator), so that it
                    // never moves again. Pages that are never written take no memory.
                    bytes.reserve(bytes.size() + (size - pos) / 2 + 1);
                }
                bytes.push_back(static_cast<std::uint8_t>(v));
                pos = behind_last = q;
                // Going on needs a digit right behind the comma. In "12,300" the 12 is stored and
                // pos moves to the 3, but 300 is too large and ends the run. behind_last still
                // marks the end of 12, so m_pos returns to the comma, next_element takes it, and
                // read_value reads 300.
                if (pos + 1 < size && data[pos] == ',' && is_digit(data[pos + 1])) {
                    ++pos;
                    continue;
                }
                break;
            }
            if (behind_last != m_pos) {
                m_pos = behind_last;
                continue;
            }
        }
        TOVIX_TRY_ASSIGN(Value value, read_value());
        if (!general) {
            if (value.kind() == Value::Kind::UInt && value.as_uint() <= 255) {
                bytes.push_back(static_cast<std::uint8_t>(value.as_uint()));
                continue;
            }
            // From here on the array holds values. The bytes so far are copied over in order as
            // unsigned integers, the kind read_value gives them, before the new element is
            // appended: [1,2,"x"] becomes 1, 2, x.
            general = true;
            items.reserve(bytes.size() + 1);
            for (const std::uint8_t b : bytes) items.emplace_back(std::uint64_t{b});
            // Swapping with an empty list lets go of the memory at once, which clear need not do.
            Value::Bytes().swap(bytes);
        }
        items.push_back(std::move(value));
    }
    if (general) return Value(std::move(items));
    // An empty array ends here too, as a byte list without elements.
    return Value(std::move(bytes));
}

Result<Value, Error> Reader::read_object() {
    Value::Members members;
    bool first = true;
    // Local to the call, so nested objects do not share it, and string values are decoded into
    // m_scratch instead.
    std::string key_scratch;
    for (;;) {
        TOVIX_TRY_ASSIGN(const bool more, next_key(first));
        if (!more) {
            bump();
            break;
        }
        TOVIX_TRY_ASSIGN(const std::string_view key, scan_string(&key_scratch));
        // The members need a string of their own, as key_scratch is reused for the next key.
        std::string name(key);
        TOVIX_TRY(expect_colon());
        TOVIX_TRY_ASSIGN(Value value, read_value());
        // The last of a repeated key wins.
        members.insert_or_assign(std::move(name), std::move(value));
    }
    return Value(std::move(members));
}

}  // namespace tovix::json
