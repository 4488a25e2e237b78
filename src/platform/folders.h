// The user's folders: home, the XDG base folders and the XDG user folder for downloads.
// Every call reads the environment and the files anew; nothing is cached and nothing is created.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace tovix::platform {

// $HOME when it is set to an absolute path, else the home folder of the user's account entry.
Result<std::filesystem::path> home_dir();

// The XDG base folders: the variable when it holds an absolute path (a relative value is
// ignored), else the conventional folder under home.
Result<std::filesystem::path> config_home();  // $XDG_CONFIG_HOME, ~/.config
Result<std::filesystem::path> data_home();    // $XDG_DATA_HOME, ~/.local/share
Result<std::filesystem::path> cache_home();   // $XDG_CACHE_HOME, ~/.cache

// The user folder for downloads, XDG_DOWNLOAD_DIR in <config home>/user-dirs.dirs, else
// ~/Downloads. The folder may not exist.
Result<std::filesystem::path> downloads_dir();

}  // namespace tovix::platform
