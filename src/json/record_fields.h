// Records described once, by a table of their fields in declared order, from which both record
// forms are read: a JSON object keyed by the field names, and a JSON array of the fields' values
// in that order. The readers over the table belong to the source they read (the configuration's
// reader of text, the commands' readers of parsed values); the table, the field steps and the
// key match are shared.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "json/error.h"

namespace tovix::json {

// One field of `Record`, read from a `Source` (json::Reader, json::Value, const json::Value) that
// stands at the field's value.
template <class Record, class Source>
struct Field {
    std::string_view name;
    // Reads the value into the record.
    Status<Error> (*read)(Source&, Record&);
};

template <class Record, class Source, std::size_t N>
using Fields = std::array<Field<Record, Source>, N>;

namespace fields_detail {
template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
};
}  // namespace fields_detail

// The field stored in `Member`, whose value `Read(source)` gives as a Result.
template <class Source, auto Member, auto Read>
constexpr Field<typename fields_detail::MemberOf<decltype(Member)>::Record, Source> field(
    std::string_view name) {
    using Record = typename fields_detail::MemberOf<decltype(Member)>::Record;
    return {name, [](Source& source, Record& record) -> Status<Error> {
                TOVIX_TRY_ASSIGN(record.*Member, Read(source));
                return Ok{};
            }};
}

// The index of the field named `key`, or N for a key that is no field. The names are compared
// by length first, then byte for byte.
template <class Record, class Source, std::size_t N>
std::size_t match_field(const Fields<Record, Source, N>& fields, std::string_view key) {
    for (std::size_t index = 0; index < N; ++index) {
        if (fields[index].name.size() == key.size() && fields[index].name == key) return index;
    }
    return N;
}

// The first field in declared order that the object form did not give, or N when it gave all.
template <std::size_t N>
std::size_t first_missing(const std::array<bool, N>& seen) {
    for (std::size_t index = 0; index < N; ++index) {
        if (!seen[index]) return index;
    }
    return N;
}

}  // namespace tovix::json
