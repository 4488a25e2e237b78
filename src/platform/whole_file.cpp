#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tovix::platform {

Result<std::vector<std::uint8_t>, SysError> read_whole_file(const std::filesystem::path& path,
                                                            std::size_t max_bytes) {
    const SysError not_regular{0, "not a regular file"};
    // A device is not even opened: opening some has effects of its own.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return unexpected(sys_error(errno));
    if (!S_ISREG(st.st_mode)) return unexpected(not_regular);
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return unexpected(sys_error(errno));
    File file(fd);
    // What was opened is what counts: the path may name something else by now.
    if (::fstat(fd, &st) != 0) return unexpected(sys_error(errno));
    if (!S_ISREG(st.st_mode)) return unexpected(not_regular);
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes)
        return unexpected(sys_error(EFBIG));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[16384];
    for (;;) {
        // One byte beyond the bound is asked for, to tell a file that grew past it.
        const std::size_t room = max_bytes - bytes.size();
        const ssize_t n = ::read(fd, chunk, room < sizeof chunk ? room + 1 : sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(sys_error(errno));
        }
        if (n == 0) return bytes;
        if (static_cast<std::size_t>(n) > room) return unexpected(sys_error(EFBIG));
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

Status<SysError> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // The same folder means the same file system, which rename needs. mkostemp writes the final
    // name over the X characters.
    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return unexpected(sys_error(errno));
    File file(fd);
    // The caller builds the error first, so closing and unlinking cannot overwrite its errno.
    auto fail = [&](SysError error) -> Status<SysError> {
        (void)file.close();
        ::unlink(temp.c_str());
        return unexpected(std::move(error));
    };
    if (auto written = file.write_all(bytes); !written) return fail(std::move(written).error());
    // The data has to reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (::fsync(fd) != 0) return fail(sys_error(errno));
    if (auto closed = file.close(); !closed) return fail(std::move(closed).error());
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return unexpected(sys_error(code));
    }
    // The rename itself lasts only once the folder is on disk too.
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new content is already in place, so a failure here is not reported.
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return Ok{};
}

}  // namespace tovix::platform
