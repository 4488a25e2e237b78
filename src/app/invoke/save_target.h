// Where the page commands and the web view's own downloads save a file: directly inside the
// Downloads folder, under the final component of the page's file name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovix::app::invoke {

// The text after the last "/" or "\" of the page's file name, without a leading drive
// designation (a letter and ":"). None when that leaves no usable name: empty, ".", "..", or a
// name holding a NUL character, which no file system could store.
std::optional<std::string_view> final_component(std::string_view filename);

// The name with each control character (U+0001 to U+001F, U+007F to U+009F) and each character
// that turns the direction of text (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) replaced
// by "_": such a name would show something other than what is saved, or break a listing. Every
// other character, and any byte that is no UTF-8, is kept as it is.
std::string mask_control_characters(std::string_view name);

struct SaveTarget {
    std::filesystem::path folder;  // the Downloads folder, as it is now
    std::string name;              // the final component of the page's file name, masked
    std::string path;              // the folder joined with the name
};

// Looks up the Downloads folder and forms the target path. The error is the reply text:
// "Downloads folder not available: ..." or "invalid file name: \"...\"".
Result<SaveTarget> make_save_target(std::string_view filename);

}  // namespace tovix::app::invoke
