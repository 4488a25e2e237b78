// Parsed JSON values, as the command channel hands them to the program, and the writer for replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/error.h"

namespace tovix::json {

// A parsed JSON value. Numbers keep the kind the text gave them: a number without fraction and
// exponent that fits 64 bits is an unsigned (non-negative) or signed (negative) integer; every
// other number, minus zero included, is floating point.
//
// Arrays have two forms. An array whose elements are all integers from 0 to 255 is held as a
// byte list (one byte per element); any other array as a list of values. Pages send whole files
// as such arrays, and the byte list keeps a 16 MiB file at 16 MiB instead of a value per byte.
// Both forms answer size() and at(); bytes() and items() tell them apart.
//
// Objects hold each key once (the last of a repeated key wins) and visit their members in
// ascending byte order of the keys.
class Value {
public:
    enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };
    using Items = std::vector<Value>;
    using Bytes = std::vector<std::uint8_t>;
    using Members = std::map<std::string, Value, std::less<>>;

    Value() = default;
    explicit Value(bool b) : m_v(b) {}
    explicit Value(std::uint64_t u) : m_v(u) {}
    explicit Value(std::int64_t i) : m_v(i) {}
    explicit Value(double d) : m_v(d) {}
    explicit Value(std::string s) : m_v(std::move(s)) {}
    explicit Value(Items items) : m_v(std::move(items)) {}
    explicit Value(Bytes bytes) : m_v(std::move(bytes)) {}
    explicit Value(Members members) : m_v(std::move(members)) {}

    Kind kind() const;
    bool is_null() const { return m_v.index() == 0; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }
    bool is_string() const { return kind() == Kind::String; }

    // Accessors for the matching kind; calling one for another kind is a programming error.
    bool as_bool() const { return std::get<bool>(m_v); }
    std::uint64_t as_uint() const { return std::get<std::uint64_t>(m_v); }
    std::int64_t as_int() const { return std::get<std::int64_t>(m_v); }
    double as_float() const { return std::get<double>(m_v); }
    const std::string& as_string() const { return std::get<std::string>(m_v); }
    std::string& as_string() { return std::get<std::string>(m_v); }

    // Arrays, either form.
    std::size_t size() const;
    Value at(std::size_t i) const;
    const Bytes* bytes() const { return std::get_if<Bytes>(&m_v); }
    Bytes* bytes() { return std::get_if<Bytes>(&m_v); }
    const Items* items() const { return std::get_if<Items>(&m_v); }
    Items* items() { return std::get_if<Items>(&m_v); }

    // Objects.
    const Members& members() const { return std::get<Members>(m_v); }
    Members& members() { return std::get<Members>(m_v); }
    // The member with exactly this key, or null when the value is no object or lacks the key.
    const Value* find(std::string_view key) const;

    // How error messages name the value: "null", "boolean `true`", "integer `5`",
    // "integer `-1`", "floating point `1.5`", "string \"a\\\"b\"", "sequence", "map". Floats
    // and texts take the forms of append_float_plain and append_debug_quoted (json/format.h).
    std::string describe() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Items, Bytes,
                 Members>
        m_v;
};

// Reads one JSON value from the whole text; only whitespace may follow it.
Result<Value, Error> parse(std::string_view text);

// The compact JSON text of a value.
std::string write(const Value& value);

// The JSON string literal for a text: quoted, with quotes, backslashes and control characters escaped.
std::string quote(std::string_view text);

}  // namespace tovix::json
