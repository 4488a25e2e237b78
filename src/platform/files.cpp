#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system_error.h"

namespace tovix::platform {

SysError sys_error(int code) { return SysError{code, os_error_text(code)}; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

File::~File() {
    if (m_fd >= 0) ::close(m_fd);
}

int File::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

Status<SysError> File::write_all(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(sys_error(errno));
        }
        if (n == 0) return unexpected(SysError{0, "failed to write whole buffer"});
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return Ok{};
}

Status<SysError> File::close() {
    const int fd = release();
    if (fd < 0) return Ok{};
    // Linux releases the descriptor even when close() reports an error, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR) return unexpected(sys_error(errno));
    return Ok{};
}

Result<File, SysError> create_exclusive(const std::filesystem::path& path) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return File(fd);
        if (errno != EINTR) return unexpected(sys_error(errno));
    }
}

bool path_exists(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

Status<SysError> create_private_dir(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return unexpected(sys_error(errno));
    return Ok{};
}

Status<SysError> use_private_dir(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return unexpected(sys_error(errno));
    // Judged whether it was made just now or was there: someone may have been quicker.
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return unexpected(sys_error(errno));
    if (!S_ISDIR(info.st_mode))
        return unexpected(SysError{0, "something other than a folder is in its place"});
    if (info.st_uid != ::geteuid()) return unexpected(SysError{0, "the folder belongs to another user"});
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return unexpected(SysError{0, "others may write into the folder"});
    return Ok{};
}

Result<std::filesystem::path, SysError> create_unique_private_dir(const std::filesystem::path& parent,
                                                                  std::string_view prefix) {
    std::string templ = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(templ.data())) return unexpected(sys_error(errno));
    return std::filesystem::path(templ);
}

Status<SysError> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The atomic way first; file systems that lack it get a hard link, and those without hard
    // links get the name claimed by an exclusive empty file that the rename then replaces.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Ok{};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return unexpected(sys_error(errno));

    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return Ok{};
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) return unexpected(sys_error(errno));

    auto claim = create_exclusive(to);
    if (!claim) return unexpected(std::move(claim).error());
    (void)claim->close();
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int code = errno;
        ::unlink(to.c_str());
        return unexpected(sys_error(code));
    }
    return Ok{};
}

Result<std::string, SysError> move_to_chosen_name(const std::filesystem::path& from,
                                                  const NameChooser& choose) {
    // Every retry follows a name that something else took between the choice and the move; the
    // bound only guards against a chooser that keeps offering taken names.
    std::string name = choose(nullptr);
    for (int attempt = 0;; ++attempt) {
        auto moved = move_no_replace(from, name);
        if (moved) return name;
        if (moved.error().code != EEXIST || attempt == 10000) return unexpected(std::move(moved).error());
        name = choose(&name);
    }
}

}  // namespace tovix::platform
