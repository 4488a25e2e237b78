// The low-level JSON reader: one pass over a borrowed text with one byte of look-ahead.
//
// Record readers (the configuration records) drive it step by step, so that they can apply their
// own rules on keys, repeated fields and array lengths; json::parse uses it to build a Value.
// Every error carries the line and column where it arose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"

namespace tovix::json {

class Reader {
public:
    // What peek() answers at the end of the text.
    static constexpr int k_end = -1;
    // Containers that may be open at once is one less than this.
    static constexpr int k_nesting_budget = 128;

    explicit Reader(std::string_view text, int nesting_budget = k_nesting_budget)
        : m_text(text), m_budget(nesting_budget) {}

    // ---- Position -------------------------------------------------------------------------

    // The next byte (0 to 255) without consuming it, or k_end.
    int peek() const { return m_pos < m_text.size() ? static_cast<unsigned char>(m_text[m_pos]) : k_end; }
    // Skips space, tab, line feed and carriage return (the only whitespace), then peeks.
    int peek_after_whitespace();
    // Consumes the peeked byte.
    void bump() { ++m_pos; }
    std::size_t offset() const { return m_pos; }

    // ---- Errors ---------------------------------------------------------------------------

    // An error at the last byte consumed: for errors about something already read.
    Error error_here(std::string message) const { return error_at_offset(std::move(message), m_pos); }
    // An error at the next byte (at the last byte when the text has ended): for syntax errors.
    Error error_at_next(std::string message) const {
        return error_at_offset(std::move(message), m_pos < m_text.size() ? m_pos + 1 : m_pos);
    }
    // Stamps an error formed without a position with the reader's current position.
    Error stamp(Error error) const;

    // ---- Nesting budget -------------------------------------------------------------------

    // Takes one level before a container's opening bracket is consumed; taking the last level
    // fails with "recursion limit exceeded".
    Status<Error> enter();
    void leave() { ++m_budget; }

    // Gives a level back when it goes out of scope, so that every way out of a reader leaves.
    class Level {
    public:
        explicit Level(Reader& reader) : m_reader(reader) {}
        ~Level() { m_reader.leave(); }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        Reader& m_reader;
    };

    // ---- Container steps ------------------------------------------------------------------

    // Before the next element of an array whose '[' is consumed. `first` starts set and is
    // cleared here. Answers true when an element follows (the reader stands before it) and false
    // at the closing ']', which is left for the end check.
    Result<bool, Error> next_element(bool& first);
    // Before the next key of an object whose '{' is consumed. `first` starts set. Answers true
    // when a key follows (the reader stands just behind its opening quote) and false at the
    // closing '}', which is left for the end check.
    Result<bool, Error> next_key(bool& first);
    // Skips whitespace and consumes the ':' between a key and its value.
    Status<Error> expect_colon();
    // After the last element that an array form expects: consumes the ']'.
    Status<Error> end_array();
    // After the last member of an object: consumes the '}'.
    Status<Error> end_object();
    // After the document's value: only whitespace may follow.
    Status<Error> end_document();

    // ---- Values ---------------------------------------------------------------------------

    // Reads a key from just behind its opening quote through its closing quote. A key without
    // escapes is answered where it lies in the text; otherwise it is decoded into `scratch`.
    Result<std::string_view, Error> read_key(std::string& scratch);
    // Before a value: a JSON string, decoded. Any other value is a type error expecting "a string".
    Result<std::string, Error> read_text();
    // Before a value: true or false. Any other value is a type error expecting "a boolean".
    Result<bool, Error> read_flag();
    // Before a value: any JSON number as a double. Any other value is a type error expecting "f64".
    Result<double, Error> read_double();
    // Before a value: checks its grammar and drops it. Numbers are not converted (so no number is
    // out of range) and \u escapes are not paired into code points. Nesting to any depth is
    // accepted: skipping does not use the nesting budget.
    Status<Error> skip_value();
    // Before a value: the whole value, with the nesting budget.
    Result<Value, Error> read_value();

    // Before a value of the wrong kind: reads it to name it, and forms the error
    // "invalid type: <found>, expected <expected>". A byte that starts no value gives
    // "expected value" instead, and a value that does not read gives its syntax error.
    Error invalid_type(std::string_view expected);

private:
    struct Number {
        Value::Kind kind = Value::Kind::UInt;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double d = 0.0;
    };

    Error error_at_offset(std::string message, std::size_t offset) const;
    // From just behind the opening quote through the closing quote. With a scratch the text is
    // decoded: a text without escapes is answered where it lies, any other is decoded into the
    // scratch. Without one the string is only checked (escapes for their form, surrogates left
    // unpaired) and the raw text between the quotes is answered.
    Result<std::string_view, Error> scan_string(std::string* scratch);
    // Behind "\u": four hex digits.
    Status<Error> read_hex4(std::uint32_t& out);
    // Inside a skipped object, at the byte `next` where a key must start: the key and the colon.
    Status<Error> skip_member_key(int next);
    // The digits that must follow a decimal point or an exponent's letter and sign.
    Status<Error> expect_digits();
    // A number's grammar, without converting it.
    Status<Error> skip_number();
    // The rest of a literal whose first byte is consumed.
    Status<Error> read_ident(std::string_view rest);
    Result<Number, Error> read_number();
    Result<Value, Error> read_array();
    Result<Value, Error> read_object();
    // Names the value before the reader, for a type error; containers are not consumed.
    Result<std::string, Error> describe_next();

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_budget;
    std::string m_scratch;
};

}  // namespace tovix::json
