// The page scripts the program puts into its main window (scripts/*.js, embedded at build time),
// and the names by which the program's own code reaches into them.
#pragma once

#include <string_view>

namespace tovix::app::embedded {
extern const std::string_view component_script;
extern const std::string_view event_script;
extern const std::string_view style_script;
}  // namespace tovix::app::embedded

namespace tovix::app {

// The global Map in which event.js keeps every object address (blob:) that the page handed out,
// with its object. A download of such an address may be a copy of a save the script makes itself.
inline constexpr std::string_view k_blob_cache_global = "blobToUrlCaches";

}  // namespace tovix::app
