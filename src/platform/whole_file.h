// Small files read and written whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/result.h"
#include "platform/files.h"

namespace tovix::platform {

// The whole content of the file at the path.
Result<std::vector<std::uint8_t>, SysError> read_whole_file(const std::filesystem::path& path);

// Gives the file at the path exactly these bytes, all or nothing: they are written to a new file
// beside it, flushed to disk and renamed over it, so that a crash or a full disk leaves the old
// content whole. The file is left readable and writable by the user alone. On failure the new file
// is removed and the old one is as it was.
Status<SysError> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace tovix::platform
