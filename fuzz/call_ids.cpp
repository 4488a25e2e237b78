// Telling a call's ids from its text, on any text: it never reads past the text or recurses with
// its depth, and for a call that reads as JSON, with each id's key once in it and no escapes, it
// tells the ids the call holds, and none when it holds no such pair.
#include <limits>

#include "check.h"
#include "shell/call_text.h"

using namespace tovix;

namespace {

std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

bool read_id(const json::Value* v, std::uint32_t& out) {
    if (!v || v->kind() != json::Value::Kind::UInt ||
        v->as_uint() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    out = static_cast<std::uint32_t>(v->as_uint());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    const auto told = shell::tell_call_ids(text);
    (void)shell::read_byte_part(text);
    if (text.find('\\') != std::string_view::npos || occurrences(text, "\"callback\"") != 1 ||
        occurrences(text, "\"error\"") != 1) {
        return 0;
    }
    auto value = json::parse(text);
    if (!value || !value->is_object()) return 0;
    std::uint32_t callback = 0, error = 0;
    const bool held = read_id(value->find("callback"), callback) && read_id(value->find("error"), error);
    if (held) {
        fuzz::require(told && told->callback == callback && told->error == error, "a call's ids are told",
                      std::string(text));
    } else {
        fuzz::require(!told, "no ids are told of a call that holds none", std::string(text));
    }
    return 0;
}
