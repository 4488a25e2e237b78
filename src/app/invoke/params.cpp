/*
 * Turns the JSON payload of a command into typed parameters, and the outcome of a command into its
 * reply. The functions ending in _arg find the member under the given key, pass it to a record
 * reader and wrap any error in a text that names the command and the key. A record reads from an
 * object or from an array of exactly two elements in declared order. The constness of the value
 * handed to the binary reader decides whether its bytes are copied or moved out.
 */
#include "app/invoke/params.h"

#include <algorithm>
#include <optional>
#include <type_traits>

namespace tovix::app {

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

// Calls `read` with element i of an array in either form.
template <class F>
auto with_element(const Value& array, std::size_t i, F&& read) {
    if (const Value::Items* items = array.items()) return read((*items)[i]);
    // A byte list holds no Value objects to refer to, so one is built for this call. It dies on
    // return, so what the reader gives back must own its data. The index must be below the size of
    // the array, which callers check first.
    const Value element = array.at(i);
    return read(element);
}

constexpr std::string_view kDownloadFileParams = "struct DownloadFileParams";
constexpr std::string_view kBinaryDownloadParams = "struct BinaryDownloadParams";

// With a non-const V the object form moves the bytes out of the member. The array form copies them
// in either case, because with_element hands its reader a const Value. A move is not undone on
// error: if the filename turns out to be missing, the bytes have already left the payload.
template <class V>
Result<BinaryDownloadParams, json::Error> read_binary(V& value) {
    std::string expected;
    describe_binary_download_params(expected);
    const std::string expected_length = expected + " with 2 elements";
    if (value.is_object()) {
        std::optional<std::string> filename;
        std::optional<Bytes> binary;
        // Members come in byte order of their keys, so `binary` is read before `filename`.
        for (auto& [key, member] : value.members()) {
            // Keys other than these two are passed over without an error.
            if (key == "binary") {
                TOVIX_TRY_ASSIGN(binary, read_bytes(member));
            } else if (key == "filename") {
                TOVIX_TRY_ASSIGN(filename, read_text(member));
            }
        }
        // Checked after the loop, so a member of the wrong type is reported before a missing one.
        // An empty object reports filename, the first in declared order.
        if (!filename) return unexpected(missing_field("filename"));
        if (!binary) return unexpected(missing_field("binary"));
        return BinaryDownloadParams{std::move(*filename), std::move(*binary)};
    }
    if (value.is_array()) {
        const std::size_t length = value.size();
        // Length checks alternate with the reads, so the earliest problem wins: an array holding
        // just the number 5 fails on the type of 5, not on its length of 1.
        if (length == 0) return unexpected(length_error(0, expected_length));
        TOVIX_TRY_ASSIGN(std::string filename,
                         with_element(value, 0, [](const Value& e) { return read_text(e); }));
        if (length == 1) return unexpected(length_error(1, expected_length));
        TOVIX_TRY_ASSIGN(Bytes binary, with_element(value, 1, [](const Value& e) { return read_bytes(e); }));
        // Surplus elements are noticed only after the first two have read well; an array of three
        // then reports length 3.
        if (length > 2) return unexpected(length_error(length, "fewer elements in array"));
        return BinaryDownloadParams{std::move(filename), std::move(binary)};
    }
    return unexpected(type_error(value, expected));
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

void describe_download_file_params(std::string& out) { out += kDownloadFileParams; }
void describe_binary_download_params(std::string& out) { out += kBinaryDownloadParams; }

Result<DownloadFileParams, json::Error> read_download_file_params(const Value& value) {
    // Same rules as the binary record: unknown keys are ignored, wrong types are reported during
    // the loop, and missing fields after it, url first.
    if (value.is_object()) {
        std::optional<std::string> url;
        std::optional<std::string> filename;
        for (const auto& [key, member] : value.members()) {
            if (key == "url") {
                TOVIX_TRY_ASSIGN(url, read_text(member));
            } else if (key == "filename") {
                TOVIX_TRY_ASSIGN(filename, read_text(member));
            }
        }
        if (!url) return unexpected(missing_field("url"));
        if (!filename) return unexpected(missing_field("filename"));
        return DownloadFileParams{std::move(*url), std::move(*filename)};
    }
    if (value.is_array()) {
        std::string expected_length;
        describe_download_file_params(expected_length);
        expected_length += " with 2 elements";
        const std::size_t length = value.size();
        // As above, each element is read before the length check that follows it, and a third
        // element is refused only at the end.
        if (length == 0) return unexpected(length_error(0, expected_length));
        TOVIX_TRY_ASSIGN(std::string url,
                         with_element(value, 0, [](const Value& e) { return read_text(e); }));
        if (length == 1) return unexpected(length_error(1, expected_length));
        TOVIX_TRY_ASSIGN(std::string filename,
                         with_element(value, 1, [](const Value& e) { return read_text(e); }));
        if (length > 2) return unexpected(length_error(length, "fewer elements in array"));
        return DownloadFileParams{std::move(url), std::move(filename)};
    }
    std::string expected;
    describe_download_file_params(expected);
    return unexpected(type_error(value, expected));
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

}  // namespace tovix::app
