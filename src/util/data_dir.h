// The data folder: where the web view keeps cookies, local storage and caches between runs.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "shell/config.h"

namespace tovix {

// The user's data folder ($XDG_DATA_HOME, else ~/.local/share) joined with the product name,
// made when nothing is there. The error is the text start-up stops with.
Result<std::filesystem::path> prepare_data_dir(const shell::ShellConfig& config);

}  // namespace tovix
