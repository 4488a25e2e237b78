// Errors of the JSON reader: a message, and the position in the text where it arose.
#pragma once

#include <cstddef>
#include <string>

namespace tovix::json {

struct Error {
    std::string message;
    // 1-based line and column of the byte where reading failed; 0 for errors formed from a
    // parsed value, which carry no position.
    std::size_t line = 0;
    std::size_t column = 0;

    // The printed form: the message, then " at line L column C" when the error has a position.
    std::string to_string() const;
    // The debug form: Error("message", line: L, column: C).
    std::string debug() const;
};

}  // namespace tovix::json
