// Errors of the JSON reader: a message, and the position in the text where it arose.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// The texts of the errors that readers of records give, formed here alone so that the
// configuration documents and the command arguments word them alike.
inline std::string missing_field_message(std::string_view field) {
    return "missing field `" + std::string(field) + "`";
}
inline std::string duplicate_field_message(std::string_view field) {
    return "duplicate field `" + std::string(field) + "`";
}
// `found` names the value as Value::describe does ("integer `0`", "map").
inline std::string invalid_type_message(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}
inline std::string invalid_length_message(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

}  // namespace tovix::json
