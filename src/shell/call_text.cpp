#include "shell/call_text.h"

#include <array>
#include <charconv>

namespace tovix::shell {
namespace {

json::Error frame_error(std::string message) { return json::Error{std::move(message)}; }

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

class Frame {
public:
    Frame(std::string_view mark, std::vector<std::string_view> parts) : m_mark(mark), m_parts(std::move(parts)) {}

    // Puts the arrays in place of their placeholders, in every member and element at any depth
    // (the JSON reader bounds the depth).
    Status<json::Error> fill(json::Value& value) const {
        switch (value.kind()) {
            case json::Value::Kind::String: {
                const std::string& text = value.as_string();
                if (text.size() <= m_mark.size() || text.compare(0, m_mark.size(), m_mark) != 0) return Ok{};
                std::size_t index = 0;
                const char* first = text.data() + m_mark.size();
                const char* last = text.data() + text.size();
                const auto [end, ec] = std::from_chars(first, last, index);
                if (ec != std::errc() || end != last || index >= m_parts.size()) {
                    return unexpected(frame_error("a byte array placeholder names no array"));
                }
                auto bytes = decode_base64(m_parts[index]);
                if (!bytes) return unexpected(std::move(bytes).error());
                value = json::Value(std::move(bytes).value());
                return Ok{};
            }
            case json::Value::Kind::Object:
                for (auto& [key, member] : value.members()) {
                    if (auto status = fill(member); !status) return status;
                }
                return Ok{};
            case json::Value::Kind::Array:
                // A byte list holds no strings; only a list of values can hold placeholders. The
                // value is ours to change: only its accessor is const.
                if (value.items()) {
                    for (json::Value& element : const_cast<json::Value::Items&>(*value.items())) {
                        if (auto status = fill(element); !status) return status;
                    }
                }
                return Ok{};
            default:
                return Ok{};
        }
    }

private:
    std::string_view m_mark;
    std::vector<std::string_view> m_parts;
};

}  // namespace

Result<std::vector<std::uint8_t>, json::Error> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return unexpected(frame_error("a byte array is not base64"));
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out;
    out.resize(text.size() / 4 * 3 - padding);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t full = (text.size() - (padding ? 4 : 0)) / 4;
    std::uint8_t* o = out.data();
    for (std::size_t g = 0; g < full; ++g, in += 4) {
        const int a = k_base64[in[0]], b = k_base64[in[1]], c = k_base64[in[2]], d = k_base64[in[3]];
        if ((a | b | c | d) < 0) return unexpected(frame_error("a byte array is not base64"));
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        *o++ = static_cast<std::uint8_t>(v >> 16);
        *o++ = static_cast<std::uint8_t>(v >> 8);
        *o++ = static_cast<std::uint8_t>(v);
    }
    if (padding) {
        const int a = k_base64[in[0]], b = k_base64[in[1]];
        const int c = padding == 1 ? k_base64[in[2]] : 0;
        if ((a | b | c) < 0) return unexpected(frame_error("a byte array is not base64"));
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
        *o++ = static_cast<std::uint8_t>(v >> 16);
        if (padding == 1) *o++ = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

Result<json::Value, json::Error> read_call_text(std::string_view text) {
    if (text.empty() || text.front() != k_bytes_frame) return json::parse(text);
    // The JSON text of a call has no raw line feed: JSON writes it as \n inside strings.
    const std::size_t mark_end = text.find('\n');
    if (mark_end == std::string_view::npos || mark_end == 1) return unexpected(frame_error("a call frame without its mark"));
    const std::string_view mark = text.substr(1, mark_end - 1);
    std::string_view rest = text.substr(mark_end + 1);
    const std::size_t json_end = rest.find('\n');
    const std::string_view json_text = rest.substr(0, json_end);
    std::vector<std::string_view> parts;
    if (json_end != std::string_view::npos) {
        rest.remove_prefix(json_end + 1);
        for (;;) {
            const std::size_t end = rest.find('\n');
            parts.push_back(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    auto value = json::parse(json_text);
    if (!value) return value;
    if (auto filled = Frame(mark, std::move(parts)).fill(*value); !filled) return unexpected(std::move(filled).error());
    return value;
}

}  // namespace tovix::shell
