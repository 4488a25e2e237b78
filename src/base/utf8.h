// UTF-8: well-formed sequences of scalar values only (no overlong forms, surrogates or values
// beyond U+10FFFF). One decoder serves the validator, the JSON reader and the JSON writer.
#pragma once

#include <cstddef>
#include <string_view>

namespace tovix {

namespace utf8_detail {

// The one reading of a sequence whose lead byte is 0x80 or above, with `available` bytes readable
// from `p` on: its length (2 to 4), or 0 when the bytes are no well-formed sequence. The ranges of
// the second byte are the ones that leave out overlong forms, surrogates and values beyond
// U+10FFFF. With `k_decode` the code point is stored in `*code`; without, the JSON reader's hot
// loop pays for nothing but the checks.
template <bool k_decode>
inline std::size_t read_sequence(const unsigned char* p, std::size_t available, char32_t* code) {
    const unsigned char lead = p[0];
    std::size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (available < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
    }
    if constexpr (k_decode) {
        // The lead byte keeps 7 - length bits of the value; each further byte gives 6.
        char32_t value = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (p[k] & 0x3F);
        *code = value;
    }
    return length;
}

}  // namespace utf8_detail

// Decodes the well-formed sequence at `p` (lead byte 0x80 or above): its length, with its code
// point stored in `code`, or 0 when the bytes are no such sequence.
inline std::size_t decode_utf8_sequence(const unsigned char* p, std::size_t available, char32_t& code) {
    return utf8_detail::read_sequence<true>(p, available, &code);
}

// The length of the well-formed sequence at `p` (lead byte 0x80 or above), or 0.
inline std::size_t utf8_sequence_length(const unsigned char* p, std::size_t available) {
    return utf8_detail::read_sequence<false>(p, available, nullptr);
}

inline bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(bytes + i, text.size() - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace tovix
