// Where the page commands and the web view's own downloads save a file: directly inside the
// Downloads folder, under the final component of the page's file name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovix::app {

// The text after the last "/" or "\" of the page's file name, without a leading drive
// designation (a letter and ":"). None when that leaves no usable name: empty, ".", "..", or a
// name holding a NUL character, which no file system could store.
std::optional<std::string_view> final_component(std::string_view filename);

struct SaveTarget {
    std::filesystem::path folder;  // the Downloads folder, as it is now
    std::string name;              // the final component of the page's file name
    std::string path;              // the folder joined with the name
};

// Looks up the Downloads folder and forms the target path. The error is the reply text:
// "Downloads folder not available: ..." or "invalid file name: \"...\"".
Result<SaveTarget> make_save_target(std::string_view filename);

}  // namespace tovix::app
