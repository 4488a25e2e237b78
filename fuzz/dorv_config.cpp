// The wrapper configuration reader: a rejected document gets an error inside the text; an accepted
// one is JSON, and its compact rewriting reads to the same record.
#include "app/config/dorv_config.h"

#include <tuple>

#include "check.h"
#include "json/value.h"

using namespace tovix;

namespace tovix::app::config {
// These operators stand in the namespace of the types, so that argument-dependent lookup finds
// them from inside the tuple comparisons as well as from the fuzz target.
template <class T>
bool operator==(const PlatformSpecific<T>& a, const PlatformSpecific<T>& b) {
    // std::tie compares through references, without copying. Only the fields listed here count: a
    // difference in a field left out would go unnoticed.
    return std::tie(a.macos, a.linux, a.windows) == std::tie(b.macos, b.linux, b.windows);
}
bool operator==(const WindowConfig& a, const WindowConfig& b) {
    return std::tie(a.url, a.transparent, a.fullscreen, a.width, a.height, a.resizable, a.url_type) ==
           std::tie(b.url, b.transparent, b.fullscreen, b.width, b.height, b.resizable, b.url_type);
}
bool operator==(const DorvConfig& a, const DorvConfig& b) {
    return std::tie(a.windows, a.user_agent, a.menu, a.system_tray) ==
           std::tie(b.windows, b.user_agent, b.menu, b.system_tray);
}
}  // namespace tovix::app::config

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    auto config = app::config::parse_dorv_config(text);
    if (!config) {
        fuzz::require_error_in_text(config.error(), text);
        return 0;
    }
    // The configuration reader gives back a record, not a JSON value, so the text is parsed a
    // second time to have something to write out.
    auto value = json::parse(text);
    fuzz::require(value.ok(), "an accepted configuration is JSON", value ? "" : value.error().debug());
    const std::string written = json::write(*value);
    auto again = app::config::parse_dorv_config(written);
    fuzz::require(again.ok(), "the rewritten configuration reads",
                  again ? "" : again.error().debug() + "\n" + written);
    // Compares the records, not the texts, since the rewriting may change the spacing.
    fuzz::require(*again == *config, "the rewritten configuration reads to the same record", written);
    return 0;
}
