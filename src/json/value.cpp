/*
 * Works on a Value by the alternative its variant holds: names its kind, looks up elements and
 * members, compares, and turns it into text. Parsing hands the text to a Reader, which builds the
 * tree; writing walks the tree recursively and appends to one string. Arrays come as a list of
 * values or a byte list, so the array code here handles both forms and gives the same answer for
 * either.
 */
#include "json/value.h"

#include <cmath>

#include "json/format.h"
#include "json/reader.h"

namespace tovix::json {

std::string Error::to_string() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string Error::debug() const {
    std::string out = "Error(";
    append_debug_quoted(out, message);
    out += ", line: " + std::to_string(line) + ", column: " + std::to_string(column) + ")";
    return out;
}

Value::Kind Value::kind() const {
    // These numbers are positions in the declaration of m_v; reordering its alternatives means
    // changing them too. Items (6) and Bytes (7) are both arrays to callers.
    switch (m_v.index()) {
        case 0:
            return Kind::Null;
        case 1:
            return Kind::Bool;
        case 2:
            return Kind::UInt;
        case 3:
            return Kind::Int;
        case 4:
            return Kind::Float;
        case 5:
            return Kind::String;
        case 6:
        case 7:
            return Kind::Array;
        default:
            return Kind::Object;
    }
}

std::size_t Value::size() const {
    if (const Items* list = items()) return list->size();
    if (const Bytes* list = bytes()) return list->size();
    if (const Members* map = std::get_if<Members>(&m_v)) return map->size();
    // Scalars count as empty, and so do strings: this is no text length.
    return 0;
}

// Answers a copy, nested contents included. An index past the end gives null, which looks the same
// as a null element, so check size() where that matters.
Value Value::at(std::size_t i) const {
    if (const Items* list = items()) return i < list->size() ? (*list)[i] : Value();
    if (const Bytes* list = bytes()) return i < list->size() ? Value(std::uint64_t{(*list)[i]}) : Value();
    return Value();
}

const Value* Value::find(std::string_view key) const {
    const Members* map = std::get_if<Members>(&m_v);
    if (!map) return nullptr;
    // The map's transparent comparator takes the view as it is, without building a string for the
    // key.
    const auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}

std::string Value::describe() const {
    switch (kind()) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::UInt:
            return "integer `" + std::to_string(as_uint()) + "`";
        case Kind::Int:
            return "integer `" + std::to_string(as_int()) + "`";
        case Kind::Float: {
            std::string out = "floating point `";
            append_float_plain(out, as_float());
            out += '`';
            return out;
        }
        case Kind::String: {
            std::string out = "string ";
            append_debug_quoted(out, as_string());
            return out;
        }
        case Kind::Array:
            return "sequence";
        case Kind::Object:
            return "map";
    }
    return {};
}

bool operator==(const Value& a, const Value& b) {
    // Kinds must match before contents count: an unsigned 1 and a floating point 1.0 are unequal.
    if (a.kind() != b.kind()) return false;
    if (a.kind() == Value::Kind::Array && a.m_v.index() != b.m_v.index()) {
        // A byte list and a list of values hold the same array when their elements agree.
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (!(a.at(k) == b.at(k))) return false;
        }
        return true;
    }
    // Lists and maps compare their elements through this same operator, so mixed array forms are
    // also matched deeper down.
    return a.m_v == b.m_v;
}

Result<Value, Error> parse(std::string_view text) {
    Reader reader(text);
    auto value = reader.read_value();
    if (!value) return value;
    // Reading stops behind the first value, so a text such as `1 2` is refused only at this step.
    TOVIX_TRY(reader.end_document());
    return value;
}

namespace {

void write_to(std::string& out, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null:
            out += "null";
            break;
        case Value::Kind::Bool:
            out += value.as_bool() ? "true" : "false";
            break;
        case Value::Kind::UInt:
            out += std::to_string(value.as_uint());
            break;
        case Value::Kind::Int:
            out += std::to_string(value.as_int());
            break;
        case Value::Kind::Float:
            // JSON has no text for infinities and not-a-number.
            if (std::isfinite(value.as_float())) {
                append_float(out, value.as_float());
            } else {
                // Such a number therefore reads back as null, not as floating point.
                out += "null";
            }
            break;
        case Value::Kind::String:
            append_quoted(out, value.as_string());
            break;
        case Value::Kind::Array: {
            out.push_back('[');
            if (const Value::Bytes* bytes = value.bytes()) {
                for (std::size_t k = 0; k < bytes->size(); ++k) {
                    if (k) out.push_back(',');
                    // The byte is widened to an integer, so 65 is written as the digits 65 and not
                    // as a letter.
                    out += std::to_string((*bytes)[k]);
                }
            } else {
                // An array that is no byte list must hold Items, so the pointer is not null.
                const Value::Items& items = *value.items();
                for (std::size_t k = 0; k < items.size(); ++k) {
                    if (k) out.push_back(',');
                    write_to(out, items[k]);
                }
            }
            out.push_back(']');
            break;
        }
        case Value::Kind::Object: {
            out.push_back('{');
            bool first = true;
            // Members come in key order, not the order of the source text: {"b":1,"a":2} is
            // written as {"a":2,"b":1}.
            for (const auto& [key, member] : value.members()) {
                if (!first) out.push_back(',');
                first = false;
                append_quoted(out, key);
                out.push_back(':');
                write_to(out, member);
            }
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

std::string write(const Value& value) {
    std::string out;
    write_to(out, value);
    return out;
}

std::string quote(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

}  // namespace tovix::json
