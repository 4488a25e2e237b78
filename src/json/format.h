// Text forms shared by the writer, the value descriptions and the reader's type errors.
#pragma once

#include <string>
#include <string_view>

namespace tovix::json {

// The shortest text that reads back as the same double, with ".0" appended when it would
// otherwise look like an integer (1.0 gives "1.0", 1e2 gives "100.0", 1e300 gives "1e+300").
// Infinities print as "inf" and "-inf", not-a-number as "NaN". The writer's form.
void append_float(std::string& out, double d);

// The form in which error messages name a double: the same shortest digits, but always in plain
// positional notation, padded with zeros as the magnitude needs ("100000.0", "0.0000001",
// "18446744073709552000.0"), and ".0" for whole values. Infinities and not-a-number as above.
void append_float_plain(std::string& out, double d);

// Appends the JSON string literal of a text: quotes, backslashes and control characters escaped.
void append_quoted(std::string& out, std::string_view text);

// Appends a text between double quotes as error messages show it. NUL, tab, carriage return,
// line feed, the double quote and the backslash are written as \0, \t, \r, \n, \" and a doubled
// backslash; every other control character (U+0000 to U+001F, U+007F to U+009F) and every
// invisible format character as \u{..} (lower-case hex, no leading zeros); everything else as
// it is, the single quote included. A byte that is no part of well-formed UTF-8 is written as
// \x.. (two hex digits).
void append_debug_quoted(std::string& out, std::string_view text);

}  // namespace tovix::json
