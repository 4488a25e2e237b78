#include "app/invoke/params.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "json/record_fields.h"

namespace tovix::app::invoke {

namespace {

using json::Value;
using Bytes = std::vector<std::uint8_t>;

// Byte lists reserve at most this much before their elements are seen; a page can claim any
// length, and a longer list grows as it fills.
constexpr std::size_t kMaxReserve = 1024 * 1024;

// Only the text is filled in: the _arg functions pass on nothing but the message.
json::Error message(std::string text) { return json::Error{std::move(text)}; }

json::Error type_error(const Value& found, std::string_view expected) {
    return message(json::invalid_type_message(found.describe(), expected));
}

json::Error length_error(std::size_t length, std::string_view expected) {
    return message(json::invalid_length_message(length, expected));
}

json::Error missing_field(std::string_view field) { return message(json::missing_field_message(field)); }

Result<std::string, json::Error> read_text(const Value& value) {
    if (!value.is_string()) return unexpected(type_error(value, "a string"));
    return value.as_string();
}

// V is `const Value` (the bytes are copied) or `Value` (they are moved out).
template <class V>
Result<Bytes, json::Error> read_bytes(V& value) {
    // Both array forms pass this check, so when bytes() gives null below, items() is dereferenced
    // without a test of its own.
    if (!value.is_array()) return unexpected(type_error(value, "a sequence"));
    // The parser keeps an array of small integers as a byte list: taken whole, in one pass.
    if (auto* bytes = value.bytes()) {
        if constexpr (std::is_const_v<V>) {
            return Bytes(*bytes);
        } else {
            // The list inside the value is left moved-from, so the caller must not read the bytes
            // from there again.
            return std::move(*bytes);
        }
    }
    // The general form, element by element. The first element that is not a whole number from 0 to
    // 255 ends the reading, and what was gathered so far is dropped: in a list holding 7, 256 and
    // 8, the 7 is stored, the 256 is refused and the 8 is not looked at.
    Bytes out;
    const Value::Items& items = *value.items();
    out.reserve(std::min(items.size(), kMaxReserve));
    for (const Value& element : items) {
        switch (element.kind()) {
            case Value::Kind::UInt:
                if (element.as_uint() > 255)
                    return unexpected(message("invalid value: " + element.describe() + ", expected u8"));
                out.push_back(static_cast<std::uint8_t>(element.as_uint()));
                break;
            // Refused without a range check, so elements of kind UInt are the only ones that reach
            // the result.
            case Value::Kind::Int:
                return unexpected(message("invalid value: " + element.describe() + ", expected u8"));
            // An element that is no integer, such as a string, is a type error and not a value
            // error.
            default:
                return unexpected(type_error(element, "u8"));
        }
    }
    return out;
}

// Calls `read` with element i of an array in either form. V is `const Value` or `Value`, as in
// read_bytes.
template <class V, class F>
auto with_element(V& array, std::size_t i, F&& read) {
    if (auto* items = array.items()) return read((*items)[i]);
    Value element = array.at(i);
    return read(element);
}

// ---- Field tables -------------------------------------------------------------------------
// What a type error about each record says was expected.
constexpr std::string_view k_download_file_params_expected = "struct DownloadFileParams";
constexpr std::string_view k_binary_download_params_expected = "struct BinaryDownloadParams";

// Each record is described once, by a table of its fields in declared order (json/record_fields.h),
// and both record forms are read from it. V is the value read from, as in read_bytes.

template <class V>
constexpr json::Fields<DownloadFileParams, V, 2> k_download_file_fields = {
    json::field<V, &DownloadFileParams::url, read_text>("url"),
    json::field<V, &DownloadFileParams::filename, read_text>("filename"),
};

template <class V>
constexpr json::Fields<BinaryDownloadParams, V, 2> k_binary_download_fields = {
    json::field<V, &BinaryDownloadParams::filename, read_text>("filename"),
    json::field<V, &BinaryDownloadParams::binary, read_bytes<V>>("binary"),
};

// A record in object form (keys that are no field passed over) or array form (exactly the
// fields, in declared order); `expected` is what a type error names as expected.
template <class Record, class V, std::size_t N>
Result<Record, json::Error> read_record(V& value, const json::Fields<Record, V, N>& fields,
                                        std::string_view expected) {
    Record record;
    if (value.is_object()) {
        std::array<bool, N> seen{};
        // Members come in byte order of their keys, which is the order their faults are found in.
        for (auto& [key, member] : value.members()) {
            const std::size_t index = json::match_field(fields, key);
            if (index == N) continue;
            TOVIX_TRY(fields[index].read(member, record));
            seen[index] = true;
        }
        if (const std::size_t missing = json::first_missing(seen); missing != N) {
            return unexpected(missing_field(fields[missing].name));
        }
        return record;
    }
    if (value.is_array()) {
        const std::string expected_length =
            std::string(expected) + " with " + std::to_string(N) + " elements";
        const std::size_t length = value.size();
        for (std::size_t index = 0; index < N; ++index) {
            if (length == index) return unexpected(length_error(index, expected_length));
            TOVIX_TRY(with_element(value, index,
                                   [&](auto& element) { return fields[index].read(element, record); }));
        }
        if (length > N) return unexpected(length_error(length, "fewer elements in array"));
        return record;
    }
    return unexpected(type_error(value, expected));
}

template <class V>
Result<BinaryDownloadParams, json::Error> read_binary(V& value) {
    return read_record(value, k_binary_download_fields<V>, k_binary_download_params_expected);
}

// The reason comes last. With the key params absent for download_file, the text ends in "command
// download_file missing required key params".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += reason;
    return text;
}

std::string missing_key(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

}  // namespace

Result<DownloadFileParams, json::Error> read_download_file_params(const Value& value) {
    return read_record(value, k_download_file_fields<const Value>, k_download_file_params_expected);
}

Result<BinaryDownloadParams, json::Error> read_binary_download_params(const Value& value) {
    return read_binary(value);
}
Result<BinaryDownloadParams, json::Error> read_binary_download_params(Value&& value) {
    // A named rvalue reference is an lvalue of type Value, so V is deduced as non-const and the
    // bytes move. The overload above deduces const Value and copies.
    return read_binary(value);
}

Result<Bytes, json::Error> read_byte_array(const Value& value) { return read_bytes(value); }
Result<Bytes, json::Error> read_byte_array(Value&& value) { return read_bytes(value); }

CommandReply build_command_reply(Status<> outcome) {
    // A failed outcome returns here with its error text as the rejection; success falls through to
    // a null value.
    TOVIX_TRY(std::move(outcome));
    return json::Value();
}

Result<DownloadFileParams> read_download_file_params_arg(std::string_view command, std::string_view key,
                                                         const Value& payload) {
    const Value* member = payload.find(key);
    if (!member) return unexpected(invalid_args(command, key, missing_key(command, key)));
    auto params = read_download_file_params(*member);
    if (!params) return unexpected(invalid_args(command, key, params.error().message));
    return std::move(params).value();
}

// Copies the bytes and leaves the payload as it was; the overload below empties the byte list
// instead.
Result<BinaryDownloadParams> read_binary_download_params_arg(std::string_view command, std::string_view key,
                                                             const Value& payload) {
    const Value* member = payload.find(key);
    if (!member) return unexpected(invalid_args(command, key, missing_key(command, key)));
    auto params = read_binary_download_params(*member);
    if (!params) return unexpected(invalid_args(command, key, params.error().message));
    return std::move(params).value();
}

Result<BinaryDownloadParams> read_binary_download_params_arg(std::string_view command, std::string_view key,
                                                             Value&& payload) {
    // Tested before members() is used; a payload that is no object gets the same answer as one
    // without the key.
    if (!payload.is_object()) return unexpected(invalid_args(command, key, missing_key(command, key)));
    auto found = payload.members().find(key);
    if (found == payload.members().end())
        return unexpected(invalid_args(command, key, missing_key(command, key)));
    // The member found here is non-const, which selects the moving form. Afterwards the payload
    // may hold an emptied byte list, even when an error is returned.
    auto params = read_binary(found->second);
    if (!params) return unexpected(invalid_args(command, key, params.error().message));
    return std::move(params).value();
}

}  // namespace tovix::app::invoke
