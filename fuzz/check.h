// What every fuzz target checks besides survival, and how it reports a broken property: the
// property and the input's size on stderr, then abort(), which libFuzzer records as a finding with
// the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/error.h"
#include "json/value.h"

namespace tovix::fuzz {

[[noreturn]] inline void broken(const char* property, const std::string& detail = {}) {
    std::fprintf(stderr, "property broken: %s\n%s\n", property, detail.c_str());
    std::abort();
}

inline void require(bool holds, const char* property, const std::string& detail = {}) {
    if (!holds) broken(property, detail);
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A reader's error names what went wrong and where: a line of the text, and a column up to which
// that line reaches (the column counts the bytes of the line up to and including the one at which
// the error stands; 0 before the line's first byte).
inline void require_error_in_text(const json::Error& error, std::string_view text) {
    require(!error.message.empty(), "an error has a message");
    require(error.line >= 1, "an error has a line", error.debug());
    std::size_t start = 0;
    for (std::size_t line = 1; line < error.line; ++line) {
        const std::size_t newline = text.find('\n', start);
        require(newline != std::string_view::npos, "the error's line is in the text", error.debug());
        start = newline + 1;
    }
    require(error.column <= text.size() - start, "the error's column is in the text", error.debug());
    if (error.column > 1) {
        require(text.substr(start, error.column - 1).find('\n') == std::string_view::npos,
                "the error's column is within its line", error.debug());
    }
}

// A command's arguments as the page hands them over: an object whose member "params" is the record.
inline json::Value params_payload(json::Value params) {
    json::Value::Members payload;
    payload.emplace("params", std::move(params));
    return json::Value(std::move(payload));
}

}  // namespace tovix::fuzz
