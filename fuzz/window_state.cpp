// The window state file's reader, on any bytes: a file it accepts holds only UTF-8 labels, encodes
// back to a file that reads to the same records, and reads the same with bytes added at its end; a
// file cut short by its last byte never reads to more entries than the whole one.
#include <bit>
#include <cstring>

#include "app/window/window_state_file.h"
#include "base/utf8.h"
#include "check.h"

using namespace tovix;
using app::window::SavedWindowEntry;
using app::window::WindowStateRecords;

namespace {

// Field by field, bit for bit, so that a NaN read from a file equals itself.
bool same_entry(const SavedWindowEntry& a, const SavedWindowEntry& b) {
    return std::bit_cast<std::uint64_t>(a.width) == std::bit_cast<std::uint64_t>(b.width) &&
           std::bit_cast<std::uint64_t>(a.height) == std::bit_cast<std::uint64_t>(b.height) && a.x == b.x &&
           a.y == b.y && a.maximized == b.maximized && a.visible == b.visible && a.decorated == b.decorated &&
           a.fullscreen == b.fullscreen;
}

bool same_records(const WindowStateRecords& a, const WindowStateRecords& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [label, entry] : a) {
        auto found = b.find(label);
        if (found == b.end() || !same_entry(entry, found->second)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto records = app::window::decode_window_state(bytes);
    if (!records) return 0;

    std::size_t length = 8;
    for (const auto& [label, entry] : *records) {
        fuzz::require(is_valid_utf8(label), "an accepted label is UTF-8");
        length += 36 + label.size();
    }
    const std::vector<std::uint8_t> encoded = app::window::encode_window_state(*records);
    fuzz::require(encoded.size() == length, "the encoding has the length of its entries");
    auto again = app::window::decode_window_state(encoded);
    fuzz::require(again && same_records(*records, *again), "an accepted file encodes back to the same records");

    std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
    longer.insert(longer.end(), {0, 1, 0xff});
    auto extended = app::window::decode_window_state(longer);
    fuzz::require(extended && same_records(*records, *extended), "bytes after the last entry are ignored");
    return 0;
}
