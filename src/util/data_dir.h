// The data folder: where the web view keeps cookies, local storage and caches between runs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovix::util {

// The user's data folder ($XDG_DATA_HOME, else ~/.local/share) joined with the product name,
// which is not empty, made when nothing is there. The error is the text start-up stops with.
Result<std::filesystem::path> prepare_data_dir(std::string_view product_name);

}  // namespace tovix::util
