/*
 * Turns the text of an http or https address into one normalised spelling, or into a short error
 * text. parse_absolute_url drives it: it cuts the text into scheme, credentials, host, port, path,
 * query and fragment, has parse_host and parse_path rewrite their parts, and joins the results
 * again. A host goes through percent-decoding, conversion to ASCII and a check for forbidden
 * characters, and only then is it tested for being an IPv4 address. Parsers for the pieces report
 * failure with an empty optional, which parse_host turns into one of the error texts. No state
 * changes between calls.
 */
#include "platform/url.h"

#include <idn2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"

namespace tovix::platform {

namespace {

// These texts reach the caller of parse_absolute_url unchanged as its error.
const std::string kRelative = "relative URL without a base";
const std::string kEmptyHost = "empty host";
const std::string kInvalidPort = "invalid port number";
const std::string kInvalidIpv4 = "invalid IPv4 address";
const std::string kInvalidIpv6 = "invalid IPv6 address";
const std::string kInvalidDomainCharacter = "invalid domain character";
const std::string kInvalidIdn = "invalid international domain name";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only meaningful after is_hex has accepted the character. Setting bit 0x20 lowers a letter, so
// 'B' and 'b' both give 11.
int hex_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The percent-encode sets of the standard, as predicates on a byte.
bool c0_or_beyond_ascii(unsigned char c) { return c < 0x20 || c > 0x7E; }
// The fragment, path and userinfo sets are nested, each built on the one before, so a character
// added here is escaped in paths and credentials too. The query set stands apart: it escapes the
// single quote and leaves the backquote alone.
bool in_fragment_set(unsigned char c) {
    return c0_or_beyond_ascii(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {  // the special-query set
    return c0_or_beyond_ascii(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
}
bool in_path_set(unsigned char c) {
    return in_fragment_set(c) || c == '#' || c == '?' || c == '{' || c == '}';
}
bool in_userinfo_set(unsigned char c) {
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
           (c >= '[' && c <= '^') || c == '|';
}

// Appends to what `out` already holds. A space becomes "%20" and the two UTF-8 bytes of "é" become
// "%C3%A9". None of the sets contains '%', so escapes already present in the address pass through
// and are not encoded twice.
void append_encoded(std::string& out, std::string_view text, bool (*in_set)(unsigned char)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (in_set(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
}

// Decodes once, from left to right, and never looks again at what it produced: "%2541" gives
// "%41". A '%' without two hex digits after it is kept as it stands. The result may hold any byte,
// including NUL and invalid UTF-8, which the host code has to check for.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Because '%' is listed, a host that still contains one after its single decoding is refused.
// Bytes from 0x80 up are accepted here; domain_to_ascii deals with those.
bool forbidden_domain_code_point(unsigned char c) {
    switch (c) {
        case ' ':
        case '#':
        case '%':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
        case 0x7F:
            return true;
        default:
            return c < 0x20;
    }
}

bool has_forbidden_domain_code_point(std::string_view domain) {
    for (char c : domain) {
        if (forbidden_domain_code_point(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

// Gives at least one part, even for empty text, so callers may use back() without a check. Empty
// parts are kept: "a..b" gives "a", "" and "b". The parts are views into `text` and must not
// outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// One part of an IPv4 address: decimal, hex after "0x", octal after a leading "0". Values beyond
// 32 bits are held at 2^32, which no address accepts.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int radix = 10;
    // The size test lets a lone "0" fall through to decimal. A bare "0x" leaves no digits behind
    // and counts as 0.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (radix == 16 && is_hex(c)) {
            digit = hex_value(c);
        } else if (is_digit(c) && c - '0' < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        // Holding the value at 2^32 in every round also keeps the multiplication from overflowing
        // 64 bits, however many digits follow.
        if (value > (std::uint64_t{1} << 32)) value = std::uint64_t{1} << 32;
    }
    return value;
}

// Decides whether a host must be an IPv4 address. Only the last part counts, after one trailing
// dot is dropped, so "foo.0x1" is treated as an address and then fails in parse_ipv4 instead of
// passing as a name.
bool ends_in_a_number(std::string_view domain) {
    auto parts = split(domain, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts, the last of which fills all the bytes the others leave. For "127.1"
// the last part may be anything below 2^24, and the address is 1 + (127 << 24), that is 127.0.0.1.
std::optional<std::uint32_t> parse_ipv4(std::string_view domain) {
    auto parts = split(domain, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The limit is 2^32 for a single part and 256 for the last of four. The comparison must stay
    // ">=", since an oversized single part is held at exactly 2^32.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift) out += '.';
    }
    return out;
}

// Takes the text between the brackets. `piece` is the index of the next 16-bit piece to fill, and
// `compress` is the index just after the zero piece that "::" stands for at first, or -1 while no
// "::" has been seen. Pieces are stored from the left as they are read, and those after "::" are
// moved to the end once the text is used up.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> char { return i < input.size() ? input[i] : '\0'; };
    auto end = [&](std::size_t i) { return i >= input.size(); };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (!end(p)) {
        if (piece == 8) return std::nullopt;
        // A colon at this point is the second one of "::", since the first was consumed after the
        // previous piece. A second "::" is refused because the lengths of the two gaps could not
        // be told apart.
        if (at(p) == ':') {
            if (compress != -1) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && !end(p) && is_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        // A dot means that the digits just read began a dotted IPv4 tail, so the position goes
        // back to read them again as decimal. The tail fills two pieces, hence it may start at
        // piece 6 at the latest.
        if (at(p) == '.' && !end(p)) {
            if (length == 0) return std::nullopt;
            p -= static_cast<std::size_t>(length);
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (!end(p)) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (end(p) || !is_digit(at(p))) return std::nullopt;
                while (!end(p) && is_digit(at(p))) {
                    const int number = at(p) - '0';
                    if (ipv4_piece == -1) {
                        // A leading zero is allowed only as the whole number: "0" passes and "01"
                        // is refused, unlike in parse_ipv4, where it would mean octal.
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                // Two numbers share a piece, the first ending up in the high byte: "1.2" gives 1 *
                // 0x100 + 2 = 0x0102. The array starts zeroed, which this relies on.
                address[static_cast<std::size_t>(piece)] =
                    static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (!end(p) && at(p) == ':') {
            ++p;
            // A single colon must have a piece after it, so "1:" is refused, while "1::" gets past
            // this test because another colon follows.
            if (end(p)) return std::nullopt;
        } else if (!end(p)) {
            return std::nullopt;
        }
        address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap. For
    // "::1", compress is 1 and piece is 2, so one swap takes the 1 from index 1 to index 7.
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[static_cast<std::size_t>(piece)],
                      address[static_cast<std::size_t>(compress + swaps - 1)]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written as "::".
    int best_start = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        if (address[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
        // The strict comparison keeps the first of two equally long runs, and starting from a
        // length of 1 leaves a single zero piece written as "0".
        if (j - i > best_length) best_start = i, best_length = j - i;
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            // After an earlier piece one colon has already been written, so a second completes the
            // "::"; at the very start both are needed.
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        const unsigned piece = address[static_cast<std::size_t>(i)];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 15;
            if (digit || started || shift == 0) {
                out += kHex[digit];
                started = true;
            }
        }
        if (i < 7) out += ':';
    }
    return out;
}

// The name comes from libidn2's allocator and has to go back through its own free function.
struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};

// The ASCII form of a domain. Plain ASCII names are only lowered, as the standard's mapping does
// for them; names of other scripts and ASCII-encoded labels ("xn--") go through IDNA.
Result<std::string> domain_to_ascii(const std::string& domain) {
    bool plain = true;
    for (char c : domain) plain = plain && static_cast<unsigned char>(c) < 0x80;
    if (plain) {
        for (auto label : split(domain, '.')) {
            if (label.size() >= 4 && equal_ignoring_ascii_case(label.substr(0, 4), "xn--")) plain = false;
        }
    }
    if (plain) return ascii_lowered(domain);
    if (!is_valid_utf8(domain)) return unexpected(kInvalidIdn);
    // A character that no host may hold is that error, whatever IDNA would make of the rest.
    if (has_forbidden_domain_code_point(domain)) return unexpected(kInvalidDomainCharacter);
    // The text is passed as a C string, so a NUL would cut it short; parse_host rules that out
    // beforehand. The result is handed to the unique_ptr before the return code is looked at, so
    // it is freed on failure as well.
    char* raw = nullptr;
    const int rc = idn2_to_ascii_8z(domain.c_str(), &raw, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    std::unique_ptr<char, Idn2Free> ascii(raw);
    if (rc != IDN2_OK || !ascii) return unexpected(kInvalidIdn);
    return ascii_lowered(ascii.get());
}

Result<std::string> parse_host(std::string_view input) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) return unexpected(kInvalidIpv6);
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return unexpected(kInvalidIpv6);
        return "[" + serialize_ipv6(*address) + "]";
    }
    const std::string domain = percent_decode(input);
    if (domain.find('\0') != std::string::npos) return unexpected(kInvalidDomainCharacter);
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return ascii;
    if (ascii->empty()) return unexpected(kEmptyHost);
    // Repeated on the converted name because plain ASCII names skipped the check in
    // domain_to_ascii, and because IDNA's mapping can turn other characters into ASCII ones.
    if (has_forbidden_domain_code_point(*ascii)) return unexpected(kInvalidDomainCharacter);
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return unexpected(kInvalidIpv4);
        return serialize_ipv4(*address);
    }
    return ascii;
}

// The path of a special address, its dot segments resolved ("." and ".." in any of their
// percent-encoded spellings).
std::string parse_path(std::string_view path) {
    auto is_single_dot = [](std::string_view s) { return s == "." || equal_ignoring_ascii_case(s, "%2e"); };
    auto is_double_dot = [](std::string_view s) {
        return s == ".." || equal_ignoring_ascii_case(s, ".%2e") || equal_ignoring_ascii_case(s, "%2e.") ||
               equal_ignoring_ascii_case(s, "%2e%2e");
    };
    std::vector<std::string> segments;
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) path.remove_prefix(1);
    for (;;) {
        const std::size_t at = path.find_first_of("/\\");
        const std::string_view segment = path.substr(0, at);
        const bool last = at == std::string_view::npos;
        if (is_double_dot(segment)) {
            // A ".." with nothing left to remove is ignored, so a path cannot climb above the
            // root.
            if (!segments.empty()) segments.pop_back();
            // A dot segment at the end leaves an empty segment, which keeps the trailing slash:
            // "/a/b/.." becomes "/a/", not "/a".
            if (last) segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            std::string encoded;
            append_encoded(encoded, segment, in_path_set);
            segments.push_back(std::move(encoded));
        }
        if (last) break;
        path.remove_prefix(at + 1);
    }
    std::string out;
    for (const auto& segment : segments) {
        out += '/';
        out += segment;
    }
    return out.empty() ? "/" : out;
}

}  // namespace

Result<std::string> parse_absolute_url(std::string_view address) {
    // Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
    std::string_view given = address;
    while (!given.empty() && static_cast<unsigned char>(given.front()) <= 0x20) given.remove_prefix(1);
    while (!given.empty() && static_cast<unsigned char>(given.back()) <= 0x20) given.remove_suffix(1);
    std::string input;
    input.reserve(given.size());
    for (char c : given) {
        if (c != '\t' && c != '\n' && c != '\r') input += c;
    }

    // A scheme is a letter followed by letters, digits, '+', '-' or '.', up to the first colon.
    // "example.com:80" therefore counts as having the scheme "example.com", whereas
    // "example.com/x" stops at the slash and is relative.
    std::size_t colon = std::string::npos;
    if (!input.empty() && is_alpha(input[0])) {
        for (std::size_t i = 1; i < input.size(); ++i) {
            const char c = input[i];
            if (c == ':') {
                colon = i;
                break;
            }
            if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') break;
        }
    }
    if (colon == std::string::npos) return unexpected(kRelative);
    const std::string scheme = ascii_lowered(std::string_view(input).substr(0, colon));
    // Other schemes succeed with the caller's text exactly as given, outer spaces included.
    // Success therefore does not mean that the address is http or https, nor that it was checked
    // further.
    if (scheme != "http" && scheme != "https") return std::string(address);

    std::string_view rest = std::string_view(input).substr(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    const std::size_t authority_end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

    std::string userinfo;
    // The last '@' ends the credentials, and earlier ones are escaped: "a@b@host" has the user
    // name "a%40b". Within the credentials the first ':' starts the password.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view credentials = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        if (authority.empty()) return unexpected(kEmptyHost);
        const std::size_t split_at = credentials.find(':');
        std::string username, password;
        append_encoded(username, credentials.substr(0, split_at), in_userinfo_set);
        if (split_at != std::string_view::npos)
            append_encoded(password, credentials.substr(split_at + 1), in_userinfo_set);
        if (!username.empty() || !password.empty()) {
            userinfo = username;
            if (!password.empty()) userinfo += ":" + password;
            userinfo += '@';
        }
    }

    // The port follows the first ":" outside brackets.
    std::size_t port_colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[') in_brackets = true;
        if (authority[i] == ']') in_brackets = false;
        if (authority[i] == ':' && !in_brackets) {
            port_colon = i;
            break;
        }
    }
    const std::string_view host_text = authority.substr(0, port_colon);
    if (host_text.empty()) return unexpected(kEmptyHost);
    long port = -1;  // none
    if (port_colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(port_colon + 1);
        long value = 0;
        for (char c : digits) {
            if (!is_digit(c)) return unexpected(kInvalidPort);
            value = value * 10 + (c - '0');
            // Checking after each digit keeps `value` small however long the text is, and leading
            // zeros do no harm: "0080" is 80.
            if (value > 65535) return unexpected(kInvalidPort);
        }
        // A colon with no digits after it means no port, so "host:" becomes "host".
        if (!digits.empty()) port = value;
    }
    auto host = parse_host(host_text);
    if (!host) return host;
    if (port == (scheme == "http" ? 80 : 443)) port = -1;

    std::string_view fragment, query;
    bool has_fragment = false, has_query = false;
    // The fragment has to be cut off before the query is looked for, since a '?' after the '#'
    // belongs to the fragment: "/p#a?b" has no query.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        has_fragment = true;
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        has_query = true;
        rest = rest.substr(0, question);
    }

    std::string out = scheme + "://" + userinfo + *host;
    if (port >= 0) out += ":" + std::to_string(port);
    out += parse_path(rest);
    if (has_query) {
        out += '?';
        append_encoded(out, query, in_query_set);
    }
    if (has_fragment) {
        out += '#';
        append_encoded(out, fragment, in_fragment_set);
    }
    return out;
}

}  // namespace tovix::platform
