// The text in which the page interface sends a call.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"

namespace tovix::shell {

// Marks a call text that carries byte arrays as base64 (a plain call is JSON text, an object).
inline constexpr char k_bytes_frame = '\x01';

// Reads a call text. It is either the call's JSON text, or a frame for calls that hold arrays of
// byte values:
//
//     \x01 MARK \n JSON-TEXT \n BASE64 \n BASE64 ...
//
// in which each JSON string value "MARK<n>" (n in decimal, from 0) stands for the n-th base64 line
// and is replaced by that array's bytes. Either way the value is the one json::parse gives for the
// call written wholly as JSON: such an array is held as a byte list there too.
Result<json::Value, json::Error> read_call_text(std::string_view text);

// Decodes standard base64 with padding; fails on any other character or a partial group.
Result<std::vector<std::uint8_t>, json::Error> decode_base64(std::string_view text);

}  // namespace tovix::shell
