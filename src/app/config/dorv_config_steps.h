// Inner steps of the wrapper configuration reader (app/config/dorv_config.h), open to the tests:
// the key steps, which match keys to the fields of a record.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/config/dorv_config.h"
#include "base/result.h"
#include "json/error.h"
#include "json/reader.h"

namespace tovix::app::config {

// The state of an object being read key by key.
struct ObjectState {
    json::Reader& reader;
    bool first = true;
};

// The fields of WindowConfig in declared order, and Other for a key that is none of them.
enum class WindowConfigField : std::uint8_t {
    Url,
    Transparent,
    Fullscreen,
    Width,
    Height,
    Resizable,
    UrlType,
    Other,
};
WindowConfigField match_window_config_key(std::string_view key);

enum class PlatformKey : std::uint8_t { Macos, Linux, Windows, Other, End };
// Reads up to and including the next key of a PlatformSpecific object; End at the closing '}',
// which is left unread.
Result<PlatformKey, json::Error> read_platform_specific_key(ObjectState& state);

}  // namespace tovix::app::config
