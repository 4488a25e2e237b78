// The texts in which the page interface sends a call, and how they are read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"

namespace tovix::shell {

// Pages hand files over as arrays of byte values; the page interface sends an array whose every
// element is an integer from 0 to 255 as base64, in parts of 512 KiB, one a message, ahead of
// the call that holds it:
//
//     part:  \x02 MARK \n INDEX \n LENGTH \n BASE64     (INDEX: the array's number in the call,
//                                                       LENGTH: its length in bytes)
//     call:  \x01 MARK \n JSON-TEXT                     (each string "MARK<INDEX>" is that array)
//
// Any other call is JSON text, an object. The parts of a call come in order, each array whole
// before the next; those of other calls (of other documents) may come between them. Gathering
// and decoding the parts is byte_parts.h's.
inline constexpr char k_bytes_call = '\x01';
inline constexpr char k_bytes_part = '\x02';

// A part as its message carries it; the views point into the message.
struct BytePart {
    std::string_view mark;
    std::size_t index = 0;     // the array's number in its call
    std::uint64_t length = 0;  // the whole array's length in bytes, as the page claims it
    std::string_view base64;   // this part's bytes
};

// Reads a part message; nothing when the text is no part or its head does not read.
std::optional<BytePart> read_byte_part(std::string_view text);

// The mark of a call text that refers to byte arrays sent ahead of it; nothing for a plain call.
std::optional<std::string_view> byte_call_mark(std::string_view text);

// The error of a call whose byte array did not come whole: parts were lost or dropped.
inline constexpr std::string_view k_incomplete_array = "a byte array came incomplete";

// Hands over array `index` of the call, whole; nothing when it came incomplete or is not there.
using TakeByteArray = std::function<std::optional<std::vector<std::uint8_t>>(std::size_t index)>;

// Reads a call text: JSON, or a call that refers to byte arrays, which `take_array` gives. Either
// way the value is the one json::parse gives for the call written wholly as JSON, where such an
// array is held as a byte list too.
Result<json::Value, json::Error> read_call_text(std::string_view text, const TakeByteArray& take_array = {});

// The ids of the two page functions that settle a call ("callback" and "error", members of the
// call's outer object), told from its text without reading the rest of it: also from a text that
// does not read as a whole (nested too deep, a bad value, cut short after those members), so that
// such a call can still be answered. Nothing when either id cannot be told.
struct CallIds {
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
};
std::optional<CallIds> tell_call_ids(std::string_view text);

// The number of bytes a base64 text of whole groups decodes to; nothing when it has a partial group.
std::optional<std::size_t> base64_decoded_size(std::string_view text);

// Decodes standard base64 with padding and appends the bytes; fails on any other character or a
// partial group, and then leaves `out` as it was.
Status<json::Error> append_base64(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace tovix::shell
