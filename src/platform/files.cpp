#include "platform/files.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace tovix::platform {

namespace {

std::uint64_t random_u64() {
    std::uint64_t value = 0;
    if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// The hidden name of a partial file: the name it is meant to get, cut short so that the whole
// stays well within the 255 bytes a file name may have, never inside a UTF-8 sequence.
std::string partial_name(std::string_view name) {
    constexpr std::size_t max_name = 100;
    if (name.size() > max_name) {
        std::size_t cut = max_name;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = name.substr(0, cut);
    }
    char random[17];
    std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(random_u64()));
    std::string result;
    result.reserve(name.size() + 24);
    result += '.';
    result += name;
    result += '.';
    result += random;
    result += ".part";
    return result;
}

}  // namespace

std::string os_error_text(int code) {
    // Error texts go into replies, which read the same whatever language the user's locale has;
    // the program's locale may have been set from the environment by the toolkit.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    const char* text = c_locale ? ::strerror_l(code, c_locale) : nullptr;
    std::string result = text ? text : "Unknown error " + std::to_string(code);
    result += " (os error ";
    result += std::to_string(code);
    result += ')';
    return result;
}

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

Result<PartialFile, SysError> PartialFile::create(const std::filesystem::path& folder,
                                                  std::string_view name) {
    // A clash of random names is all but impossible; a few tries make it harmless.
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path path = folder / partial_name(name);
        auto file = create_exclusive(path);
        if (file) return PartialFile(std::move(path), std::move(file).value());
        if (file.error().code != EEXIST || attempt == 8) return unexpected(std::move(file).error());
    }
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_file(std::move(other.m_file)), m_committed(other.m_committed) {
    other.m_committed = true;  // the moved-from object owns no file any more
}

PartialFile::~PartialFile() { discard(); }

void PartialFile::discard() {
    if (m_committed) return;
    m_committed = true;
    (void)m_file.close();
    ::unlink(m_path.c_str());
}

Result<std::string, SysError> move_to_chosen_name(const std::filesystem::path& from, const NameChooser& choose) {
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

Result<std::string, SysError> PartialFile::commit(const NameChooser& choose) {
    if (auto closed = m_file.close(); !closed) {
        discard();
        return unexpected(std::move(closed).error());
    }
    auto moved = move_to_chosen_name(m_path, choose);
    if (!moved) {
        discard();
        return unexpected(std::move(moved).error());
    }
    m_committed = true;
    return std::move(moved).value();
}

}  // namespace tovix::platform
