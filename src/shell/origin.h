// The shell's own origin: an address scheme of the shell, serving files built into the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovix::shell {

inline constexpr std::string_view k_app_scheme = "tovix";
// Relative addresses of windows are taken relative to this.
inline constexpr std::string_view k_app_origin = "tovix://localhost/";
inline constexpr std::string_view k_app_host = "localhost";

// One file served at the shell's own origin.
struct AppAsset {
    std::string path;        // absolute path in the origin, such as "/index.html"
    std::string_view bytes;  // lives as long as the program
};

// The start address of a window: an absolute address unchanged, anything else resolved against
// the shell's own origin.
std::string resolve_app_address(std::string_view url);

// The file at `path` (the address's path, percent-decoded) of the shell's origin, or null.
const AppAsset* find_app_asset(const std::vector<AppAsset>& assets, std::string_view path);

// The media type that a file of the origin is served with, by its name's extension.
std::string_view app_asset_media_type(std::string_view path);

}  // namespace tovix::shell
