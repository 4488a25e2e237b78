/*
 * Reads the messages of the page interface: part messages into views, and call texts into JSON
 * values with the byte arrays put in place. read_call_text takes the mark off a call, parses the
 * JSON behind it, then walks the value and swaps each string made of the mark and a number for the
 * array that take_array gives. tell_call_ids works apart from the parser: it scans the raw text of
 * the outer object, so that it can answer for texts the parser refuses. The base64 functions serve
 * the decoding of parts. No state is kept between calls.
 */
#include "shell/call_text.h"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

namespace tovix::shell {
namespace {

json::Error frame_error(std::string message) { return json::Error{std::move(message)}; }

// Maps a character to its 6-bit value, 'A' to 0 and '/' to 63, and others to -1. '=' is among the
// others, so padding anywhere but at the end of the text is refused.
constexpr std::array<std::int8_t, 256> make_base64_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}
constexpr auto k_base64 = make_base64_table();

// Splits off the text up to the next line feed.
bool next_line(std::string_view& rest, std::string_view& line) {
    // Without a line feed both views stay as they were, so a head that is cut short fails to read.
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
}

// The whole text must be the number: an empty text, "12x", "+5" and a value too large for T all
// fail. Callers use unsigned types, so "-1" fails as well.
template <class T>
bool read_number(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Puts the arrays in place of their placeholders, in every member and element at any depth (the
// JSON reader bounds the depth).
Status<json::Error> put_byte_arrays_in_place(json::Value& value, std::string_view mark,
                                             const TakeByteArray& take_array) {
    switch (value.kind()) {
        case json::Value::Kind::String: {
            const std::string& text = value.as_string();
            // With the mark "k7", the string "k70" stands for array 0, "k7" alone stays a string,
            // and "k7x" fails the whole call.
            if (text.size() <= mark.size() || text.compare(0, mark.size(), mark) != 0) return Ok{};
            std::size_t index = 0;
            if (!read_number(std::string_view(text).substr(mark.size()), index)) {
                return unexpected(frame_error("a byte array placeholder names no array"));
            }
            // An empty take_array counts as an array that did not come, so a call with
            // placeholders then fails.
            auto bytes = take_array ? take_array(index) : std::nullopt;
            if (!bytes) return unexpected(frame_error(std::string(k_incomplete_array)));
            // Comes last, because text refers to the string inside value that this replaces.
            value = json::Value(std::move(*bytes));
            return Ok{};
        }
        case json::Value::Kind::Object:
            for (auto& [key, member] : value.members()) {
                if (auto status = put_byte_arrays_in_place(member, mark, take_array); !status) return status;
            }
            return Ok{};
        case json::Value::Kind::Array:
            // A byte list holds no strings; only a list of values can hold placeholders. The value
            // is ours to change: only its accessor is const.
            if (value.items()) {
                for (json::Value& element : const_cast<json::Value::Items&>(*value.items())) {
                    if (auto status = put_byte_arrays_in_place(element, mark, take_array); !status)
                        return status;
                }
            }
            return Ok{};
        default:
            return Ok{};
    }
}

// The text after a call's mark line, or the whole text of a plain call.
std::string_view json_of_call(std::string_view text) {
    if (text.empty() || text.front() != k_bytes_call) return text;
    const std::size_t end = text.find('\n');
    // A mark line that never ends leaves no JSON, so no ids are told from such a text.
    return end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Moves past the string that begins at `at` (its opening quote); false when it does not end.
bool skip_string(std::string_view text, std::size_t& at) {
    for (++at; at < text.size(); ++at) {
        // Skips the escaped character too, so \" does not end the string. On success `at` is just
        // past the closing quote; after a failure it may lie beyond the text and must not be used.
        if (text[at] == '\\') {
            ++at;
        } else if (text[at] == '"') {
            ++at;
            return true;
        }
    }
    return false;
}

// Moves past one value without reading it, up to the ',' or closing bracket behind it: strings
// are skipped whole and brackets counted, so that any depth costs no recursion. False when the
// text ends first.
bool skip_value(std::string_view text, std::size_t& at) {
    std::size_t depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        // Tested before the brackets are counted, so a closing bracket at depth 0 ends the value
        // and depth never goes below zero. Kinds of brackets are not matched: this finds the end
        // of a value and does not check it.
        if (depth == 0 && (c == ',' || c == '}' || c == ']')) return true;
        if (c == '"') {
            if (!skip_string(text, at)) return false;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
        ++at;
    }
    return false;
}

}  // namespace

Status<json::Error> append_base64(std::string_view text, std::vector<std::uint8_t>& out) {
    if (text.size() % 4 != 0) return unexpected(frame_error("a byte array is not base64"));
    std::size_t padding = 0;
    // A text that is not empty has at least four characters here, so the last but one exists.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t start = out.size();
    // Sized exactly before decoding: 8 characters with one '=' give 8 / 4 * 3 - 1 = 5 bytes.
    // base64_decoded_size must keep to the same sum, since received bytes are counted by it.
    out.resize(start + text.size() / 4 * 3 - padding);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* o = out.data() + start;
    const std::size_t groups = text.size() / 4;
    for (std::size_t g = 0; g < groups; ++g, in += 4) {
        const bool last = g + 1 == groups;
        const int a = k_base64[in[0]], b = k_base64[in[1]];
        // Padding reads as 0 in the last group only. "TWE=" gives 19, 22, 4 and 0, hence the two
        // bytes 77 and 97.
        const int c = last && padding == 2 ? 0 : k_base64[in[2]];
        const int d = last && padding >= 1 ? 0 : k_base64[in[3]];
        // One -1 among the four makes the combined value negative, so a single test covers them
        // all.
        if ((a | b | c | d) < 0) {
            out.resize(start);
            return unexpected(frame_error("a byte array is not base64"));
        }
        const std::uint32_t v =
            (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | std::uint32_t(d);
        *o++ = static_cast<std::uint8_t>(v >> 16);
        // The output has no room for the bytes that padding stands for, so writing must stop here.
        if (last && padding == 2) break;
        *o++ = static_cast<std::uint8_t>(v >> 8);
        if (last && padding == 1) break;
        *o++ = static_cast<std::uint8_t>(v);
    }
    return Ok{};
}

// Looks only at the length and the ending, so a text with wrong characters still gets a size;
// append_base64 is what refuses it.
std::optional<std::size_t> base64_decoded_size(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    return text.size() / 4 * 3 - padding;
}

std::optional<BytePart> read_byte_part(std::string_view text) {
    if (text.empty() || text.front() != k_bytes_part) return std::nullopt;
    std::string_view rest = text.substr(1);
    std::string_view index_text, length_text;
    BytePart part;
    // The order of the tests is the order of the lines, as each next_line moves rest on. What
    // remains after the third line feed is the base64, not checked here.
    if (!next_line(rest, part.mark) || part.mark.empty() || !next_line(rest, index_text) ||
        !read_number(index_text, part.index) || !next_line(rest, length_text) ||
        !read_number(length_text, part.length)) {
        return std::nullopt;
    }
    part.base64 = rest;
    return part;
}

// Gives nothing both for a plain call and for a marked one whose line does not end; read_call_text
// tells the two apart by the first character.
std::optional<std::string_view> byte_call_mark(std::string_view text) {
    if (text.empty() || text.front() != k_bytes_call) return std::nullopt;
    std::string_view rest = text.substr(1);
    std::string_view mark;
    if (!next_line(rest, mark)) return std::nullopt;
    return mark;
}

Result<json::Value, json::Error> read_call_text(std::string_view text, const TakeByteArray& take_array) {
    const auto mark = byte_call_mark(text);
    if (!mark) {
        if (!text.empty() && text.front() == k_bytes_call)
            return unexpected(frame_error("a call frame without its mark"));
        return json::parse(text);
    }
    // An empty mark would begin every string, so that an ordinary "12" would be taken for array
    // 12.
    if (mark->empty()) return unexpected(frame_error("a call frame without its mark"));
    auto value = json::parse(json_of_call(text));
    if (!value) return value;
    if (auto placed = put_byte_arrays_in_place(*value, *mark, take_array); !placed)
        return unexpected(std::move(placed).error());
    return value;
}

std::optional<CallIds> tell_call_ids(std::string_view whole) {
    const std::string_view text = json_of_call(whole);
    std::size_t at = 0;
    auto skip_spaces = [&] {
        while (at < text.size() && is_space(text[at])) ++at;
    };
    skip_spaces();
    if (at >= text.size() || text[at] != '{') return std::nullopt;
    ++at;
    std::optional<std::uint32_t> callback, error;
    while (true) {
        skip_spaces();
        if (at >= text.size() || text[at] != '"') return std::nullopt;
        const std::size_t key_start = at + 1;
        if (!skip_string(text, at)) return std::nullopt;
        // `at` is past the closing quote, hence the 1 taken off. The key is compared as written,
        // so one spelled with escapes is not recognised.
        const std::string_view key = text.substr(key_start, at - 1 - key_start);
        skip_spaces();
        if (at >= text.size() || text[at] != ':') return std::nullopt;
        ++at;
        skip_spaces();
        std::optional<std::uint32_t>* id = key == "callback" ? &callback : key == "error" ? &error : nullptr;
        if (id) {
            // An id is a plain unsigned integer, as the page interface writes it.
            std::size_t end = at;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
            std::uint32_t value = 0;
            if (!read_number(text.substr(at, end - at), value)) return std::nullopt;
            at = end;
            skip_spaces();
            // A number must be followed by ',' or '}': at the end of a cut text it may lack
            // digits, and 7.5 must not be told as 7.
            if (at >= text.size() || (text[at] != ',' && text[at] != '}')) return std::nullopt;
            // When a key comes twice before both ids are known, the first value stays.
            if (!id->has_value()) *id = value;
            if (callback && error) return CallIds{*callback, *error};
        } else if (!skip_value(text, at)) {
            return std::nullopt;
        }
        skip_spaces();
        if (at >= text.size() || text[at] != ',') return std::nullopt;
        ++at;
    }
}

}  // namespace tovix::shell
