#include "app/window/window_state_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/utf8.h"
#include "platform/folders.h"

namespace tovix::app::window {
namespace {

// Label length, two doubles, two i32 and four flag bytes.
constexpr std::size_t k_fixed_entry_bytes = 8 + 8 + 8 + 4 + 4 + 4;
static_assert(k_max_window_state_bytes ==
              8 + k_max_reserved_window_entries * (k_fixed_entry_bytes + k_max_window_label_bytes));

void put_u64(std::uint8_t*& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) *out++ = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u32(std::uint8_t*& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) *out++ = static_cast<std::uint8_t>(v >> (8 * i));
}

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::size_t left() const { return m_bytes.size() - m_pos; }

    // An unsigned number in little-endian order.
    template <class T>
    std::optional<T> little_endian() {
        if (left() < sizeof(T)) return std::nullopt;
        T v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(m_bytes[m_pos + i]) << (8 * i);
        m_pos += sizeof(T);
        return v;
    }
    std::optional<std::uint64_t> u64() { return little_endian<std::uint64_t>(); }
    std::optional<std::uint32_t> u32() { return little_endian<std::uint32_t>(); }
    std::optional<double> f64() {
        auto bits = u64();
        if (!bits) return std::nullopt;
        return std::bit_cast<double>(*bits);
    }
    std::optional<bool> flag() {
        if (left() < 1) return std::nullopt;
        const std::uint8_t b = m_bytes[m_pos++];
        if (b > 1) return std::nullopt;
        return b == 1;
    }
    std::optional<std::string_view> text(std::uint64_t length) {
        if (length > left()) return std::nullopt;
        std::string_view v(reinterpret_cast<const char*>(m_bytes.data() + m_pos),
                           static_cast<std::size_t>(length));
        m_pos += static_cast<std::size_t>(length);
        return v;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

std::optional<std::pair<std::string_view, SavedWindowEntry>> read_entry(Reader& in) {
    auto length = in.u64();
    if (!length) return std::nullopt;
    auto label = in.text(*length);
    if (!label || !is_valid_utf8(*label)) return std::nullopt;
    SavedWindowEntry entry;
    auto width = in.f64();
    auto height = in.f64();
    auto x = in.u32();
    auto y = in.u32();
    if (!width || !height || !x || !y) return std::nullopt;
    entry.width = *width;
    entry.height = *height;
    entry.x = static_cast<std::int32_t>(*x);
    entry.y = static_cast<std::int32_t>(*y);
    for (bool* field : {&entry.maximized, &entry.visible, &entry.decorated, &entry.fullscreen}) {
        auto value = in.flag();
        if (!value) return std::nullopt;
        *field = *value;
    }
    return std::make_pair(*label, entry);
}

}  // namespace

std::vector<std::uint8_t> encode_window_state(const WindowStateRecords& records) {
    std::size_t length = 8;
    for (const auto& [label, entry] : records) length += k_fixed_entry_bytes + label.size();
    std::vector<std::uint8_t> bytes(length);
    std::uint8_t* out = bytes.data();
    put_u64(out, records.size());
    for (const auto& [label, entry] : records) {
        put_u64(out, label.size());
        std::memcpy(out, label.data(), label.size());
        out += label.size();
        put_u64(out, std::bit_cast<std::uint64_t>(entry.width));
        put_u64(out, std::bit_cast<std::uint64_t>(entry.height));
        put_u32(out, static_cast<std::uint32_t>(entry.x));
        put_u32(out, static_cast<std::uint32_t>(entry.y));
        for (bool flag : {entry.maximized, entry.visible, entry.decorated, entry.fullscreen})
            *out++ = flag ? 1 : 0;
    }
    return bytes;
}

std::optional<WindowStateRecords> decode_window_state(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    auto count = in.u64();
    if (!count) return std::nullopt;
    WindowStateRecords records;
    // Room for at most so many, whatever the count says: a longer file still loads, entry by entry.
    records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, k_max_reserved_window_entries)));
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto entry = read_entry(in);
        if (!entry) return std::nullopt;
        records.insert_or_assign(std::string(entry->first), entry->second);
    }
    return records;
}

std::optional<std::filesystem::path> window_state_path(std::string_view identifier) {
    auto config = platform::config_home();
    if (!config || identifier.empty()) return std::nullopt;
    return *config / std::string(identifier) / std::string(k_window_state_file_name);
}

}  // namespace tovix::app::window
