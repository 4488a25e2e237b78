// Small files read and written whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/result.h"
#include "platform/files.h"

namespace tovix::platform {

// The whole content of the regular file at the path (through links), when it holds no more than
// `max_bytes`. Anything else is refused without waiting and without reading a byte: a folder, a
// device, a FIFO or a socket (code 0, "not a regular file"), and a longer file (EFBIG). The file
// is opened without blocking, so a FIFO with no writer cannot hold the caller up, and what was
// opened is judged again, since the path may have been given something else meanwhile.
Result<std::vector<std::uint8_t>, SysError> read_whole_file(const std::filesystem::path& path,
                                                            std::size_t max_bytes);

// Gives the file at the path exactly these bytes, all or nothing: they are written to a new file
// beside it, flushed to disk and renamed over it, so that a crash or a full disk leaves the old
// content whole. The file is left readable and writable by the user alone. On failure the new file
// is removed and the old one is as it was.
Status<SysError> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace tovix::platform
