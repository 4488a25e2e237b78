// Text forms shared by the writer, the value descriptions and the reader's type errors.
#pragma once

#include <string>
#include <string_view>

namespace tovix::json {

// The shortest text that reads back as the same double, with ".0" appended when it would
// otherwise look like an integer (1.0 gives "1.0", 1e2 gives "100.0"). Infinities print as
// "inf" and "-inf", not-a-number as "NaN".
void append_float(std::string& out, double d);

// Appends the JSON string literal of a text: quotes, backslashes and control characters escaped.
void append_quoted(std::string& out, std::string_view text);

}  // namespace tovix::json
