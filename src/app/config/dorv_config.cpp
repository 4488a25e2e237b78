#include "app/config/dorv_config.h"

#include <array>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/config/dorv_config_steps.h"
#include "json/record_fields.h"

namespace tovix::app::config {
namespace {

using json::Error;
using json::Reader;

// The state of an array being read element by element.
struct ArrayState {
    Reader& reader;
    bool first = true;
};

// ---- The record readers -------------------------------------------------------------------
// Each stands before a value and, on success, leaves the reader just behind it.

Result<DorvConfig, Error> read_dorv_config(Reader& reader);
Result<WindowConfig, Error> read_window_config(Reader& reader);
Result<PlatformSpecific<std::string>, Error> read_platform_specific_text(Reader& reader);
Result<PlatformSpecific<bool>, Error> read_platform_specific_flag(Reader& reader);
Result<std::vector<WindowConfig>, Error> read_window_config_list(Reader& reader);

// Element steps: the next element, or nullopt at the end of the array (the ']' is left unread).
Result<std::optional<WindowConfig>, Error> read_window_config_element(ArrayState& state);
// All further entries up to the end of the array (the ']' is left unread).
Result<std::vector<WindowConfig>, Error> read_window_config_items(ArrayState& state);

// What a type error about each record says was expected.
constexpr std::string_view k_dorv_config_expected = "struct DorvConfig";
constexpr std::string_view k_window_config_expected = "struct WindowConfig";
constexpr std::string_view k_platform_specific_expected = "struct PlatformSpecific";

// The array-length text of a record: "struct WindowConfig with 7 elements".
std::string length_text(std::string_view expected, std::size_t fields) {
    return std::string(expected) + " with " + std::to_string(fields) + " elements";
}

Error missing_field(const Reader& reader, std::string_view name) {
    return reader.error_here(json::missing_field_message(name));
}

// Before a record: its opening bracket, or the error for what stands there instead.
Result<int, Error> open_record(Reader& reader, std::string_view expected) {
    const int c = reader.peek_after_whitespace();
    if (c == Reader::k_end) return unexpected(reader.error_at_next("EOF while parsing a value"));
    if (c != '{' && c != '[') return unexpected(reader.invalid_type(std::string(expected)));
    return c;
}

// A key that is no field: its value is checked and dropped.
Status<Error> skip_field(Reader& reader) {
    TOVIX_TRY(reader.expect_colon());
    return reader.skip_value();
}

// The next element of an array form, read with `read`, or nullopt at the closing ']'.
template <class ReadValue>
auto read_element(ArrayState& state, ReadValue read)
    -> Result<std::optional<typename std::decay_t<decltype(read(state.reader).value())>>, Error> {
    using T = std::decay_t<decltype(read(state.reader).value())>;
    TOVIX_TRY_ASSIGN(const bool more, state.reader.next_element(state.first));
    if (!more) return std::optional<T>();
    TOVIX_TRY_ASSIGN(T value, read(state.reader));
    return std::optional<T>(std::move(value));
}

Result<std::string, Error> text_value(Reader& reader) { return reader.read_text(); }
Result<bool, Error> flag_value(Reader& reader) { return reader.read_flag(); }
Result<double, Error> double_value(Reader& reader) { return reader.read_double(); }

// ---- Field tables -------------------------------------------------------------------------
// Each record is described once, by a table of its fields in declared order (json/record_fields.h);
// both record forms are read from it. The position in the table is the field's index.

template <class Record, std::size_t N>
using Fields = json::Fields<Record, Reader, N>;

// A field stored in `Member`, whose value `Read` reads.
template <auto Member, auto Read>
constexpr auto field(std::string_view name) {
    return json::field<Reader, Member, Read>(name);
}

constexpr Fields<WindowConfig, 7> k_window_config_fields = {
    field<&WindowConfig::url, text_value>("url"),
    field<&WindowConfig::transparent, flag_value>("transparent"),
    field<&WindowConfig::fullscreen, flag_value>("fullscreen"),
    field<&WindowConfig::width, double_value>("width"),
    field<&WindowConfig::height, double_value>("height"),
    field<&WindowConfig::resizable, flag_value>("resizable"),
    field<&WindowConfig::url_type, text_value>("url_type"),
};
static_assert(k_window_config_fields.size() == static_cast<std::size_t>(WindowConfigField::Other));

constexpr Fields<DorvConfig, 4> k_dorv_config_fields = {
    field<&DorvConfig::windows, read_window_config_list>("windows"),
    field<&DorvConfig::user_agent, read_platform_specific_text>("user_agent"),
    field<&DorvConfig::menu, read_platform_specific_flag>("menu"),
    field<&DorvConfig::system_tray, read_platform_specific_flag>("system_tray"),
};

template <class T>
Result<T, Error> platform_value(Reader& reader) {
    if constexpr (std::is_same_v<T, bool>) {
        return reader.read_flag();
    } else {
        return reader.read_text();
    }
}

// The same names for every value type; read_platform_specific_key matches against them.
template <class T>
constexpr Fields<PlatformSpecific<T>, 3> k_platform_specific_fields = {
    field<&PlatformSpecific<T>::macos, platform_value<T>>("macos"),
    field<&PlatformSpecific<T>::linux, platform_value<T>>("linux"),
    field<&PlatformSpecific<T>::windows, platform_value<T>>("windows"),
};
static_assert(k_platform_specific_fields<bool>.size() == static_cast<std::size_t>(PlatformKey::Other));
static_assert(static_cast<std::size_t>(PlatformKey::End) == static_cast<std::size_t>(PlatformKey::Other) + 1);

// ---- The two record forms over a table ----------------------------------------------------

// `next_key(state, scratch)` reads up to and including the next key and gives its field index:
// below N a field, N a key that is no field, N + 1 the end of the object ('}' left unread).
template <class Record, std::size_t N, class NextKey>
Result<Record, Error> read_object_form(Reader& reader, const Fields<Record, N>& fields, NextKey next_key) {
    Record record;
    std::array<bool, N> seen{};
    ObjectState state{reader};
    std::string scratch;
    for (;;) {
        TOVIX_TRY_ASSIGN(const std::size_t index, next_key(state, scratch));
        if (index == N + 1) break;
        if (index == N) {
            TOVIX_TRY(skip_field(reader));
            continue;
        }
        // A repeated field is refused before its colon and value are read.
        if (seen[index]) {
            return unexpected(reader.error_here(json::duplicate_field_message(fields[index].name)));
        }
        TOVIX_TRY(reader.expect_colon());
        TOVIX_TRY(fields[index].read(reader, record));
        seen[index] = true;
    }
    TOVIX_TRY(reader.end_object());
    if (const std::size_t missing = json::first_missing(seen); missing != N) {
        return unexpected(missing_field(reader, fields[missing].name));
    }
    return record;
}

template <class Record, std::size_t N>
Result<Record, Error> read_array_form(Reader& reader, const Fields<Record, N>& fields,
                                      std::string_view expected) {
    Record record;
    ArrayState state{reader};
    for (std::size_t index = 0; index < N; ++index) {
        TOVIX_TRY_ASSIGN(const bool present, reader.next_element(state.first));
        if (!present) {
            return unexpected(
                reader.error_at_next(json::invalid_length_message(index, length_text(expected, N))));
        }
        TOVIX_TRY(fields[index].read(reader, record));
    }
    TOVIX_TRY(reader.end_array());
    return record;
}

template <class Record, std::size_t N, class NextKey>
Result<Record, Error> read_record(Reader& reader, const Fields<Record, N>& fields, std::string_view expected,
                                  NextKey next_key) {
    TOVIX_TRY_ASSIGN(const int open, open_record(reader, expected));
    TOVIX_TRY(reader.enter());
    Reader::Level level(reader);
    reader.bump();
    if (open == '{') return read_object_form(reader, fields, next_key);
    return read_array_form(reader, fields, expected);
}

// The key step of a record whose keys are matched by `match`.
template <class Match>
auto matched_key(std::size_t fields, Match match) {
    return [fields, match](ObjectState& state, std::string& scratch) -> Result<std::size_t, Error> {
        TOVIX_TRY_ASSIGN(const bool more, state.reader.next_key(state.first));
        if (!more) return fields + 1;
        TOVIX_TRY_ASSIGN(const std::string_view key, state.reader.read_key(scratch));
        return static_cast<std::size_t>(match(key));
    };
}

template <class T>
Result<PlatformSpecific<T>, Error> read_platform_specific(Reader& reader) {
    return read_record(reader, k_platform_specific_fields<T>, k_platform_specific_expected,
                       [](ObjectState& state, std::string&) -> Result<std::size_t, Error> {
                           TOVIX_TRY_ASSIGN(const PlatformKey key, read_platform_specific_key(state));
                           return static_cast<std::size_t>(key);
                       });
}

}  // namespace

WindowConfigField match_window_config_key(std::string_view key) {
    return static_cast<WindowConfigField>(json::match_field(k_window_config_fields, key));
}

Result<PlatformKey, Error> read_platform_specific_key(ObjectState& state) {
    TOVIX_TRY_ASSIGN(const bool more, state.reader.next_key(state.first));
    if (!more) return PlatformKey::End;
    std::string scratch;  // used only by a key with escapes
    TOVIX_TRY_ASSIGN(const std::string_view key, state.reader.read_key(scratch));
    return static_cast<PlatformKey>(json::match_field(k_platform_specific_fields<bool>, key));
}

namespace {

Result<std::optional<WindowConfig>, Error> read_window_config_element(ArrayState& state) {
    return read_element(state, read_window_config);
}

Result<std::vector<WindowConfig>, Error> read_window_config_items(ArrayState& state) {
    std::vector<WindowConfig> entries;
    for (;;) {
        TOVIX_TRY_ASSIGN(std::optional<WindowConfig> entry, read_window_config_element(state));
        if (!entry) return entries;
        // The list grows from four entries and then doubles.
        if (entries.capacity() == 0) entries.reserve(4);
        entries.push_back(std::move(*entry));
    }
}

Result<std::vector<WindowConfig>, Error> read_window_config_list(Reader& reader) {
    const int c = reader.peek_after_whitespace();
    if (c == Reader::k_end) return unexpected(reader.error_at_next("EOF while parsing a value"));
    if (c != '[') return unexpected(reader.invalid_type("a sequence"));
    TOVIX_TRY(reader.enter());
    Reader::Level level(reader);
    reader.bump();
    ArrayState state{reader};
    auto entries = read_window_config_items(state);
    if (!entries) return entries;
    TOVIX_TRY(reader.end_array());
    return entries;
}

Result<PlatformSpecific<std::string>, Error> read_platform_specific_text(Reader& reader) {
    return read_platform_specific<std::string>(reader);
}

Result<PlatformSpecific<bool>, Error> read_platform_specific_flag(Reader& reader) {
    return read_platform_specific<bool>(reader);
}

Result<WindowConfig, Error> read_window_config(Reader& reader) {
    return read_record(reader, k_window_config_fields, k_window_config_expected,
                       matched_key(k_window_config_fields.size(), match_window_config_key));
}

Result<DorvConfig, Error> read_dorv_config(Reader& reader) {
    return read_record(reader, k_dorv_config_fields, k_dorv_config_expected,
                       matched_key(k_dorv_config_fields.size(), [](std::string_view key) {
                           return json::match_field(k_dorv_config_fields, key);
                       }));
}

}  // namespace

Result<DorvConfig, Error> parse_dorv_config(std::string_view text) {
    Reader reader(text);
    auto config = read_dorv_config(reader);
    if (!config) return config;
    // On trailing characters the record read so far is dropped with `config`.
    TOVIX_TRY(reader.end_document());
    return config;
}

}  // namespace tovix::app::config
