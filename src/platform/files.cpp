#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/random.h"
#include "platform/system_error.h"

namespace tovix::platform {

namespace {

constexpr std::string_view kPartialSuffix = ".tovix-part";
constexpr std::size_t kRandomDigits = 16;

// The partial files of this process, for remove_partial_files(). Never destroyed: download
// threads may still use it while the process exits.
struct PartialRegistry {
    std::mutex lock;
    bool ending = false;
    std::set<std::string> files;
};

PartialRegistry& registry() {
    static auto* instance = new PartialRegistry;
    return *instance;
}

bool same_file(int fd, const std::filesystem::path& path) {
    struct stat by_fd, by_path;
    return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_path) == 0 &&
           by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
}

bool try_lock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

std::string partial_file_name(std::string_view name) {
    constexpr std::size_t max_name = 100;
    if (name.size() > max_name) {
        std::size_t cut = max_name;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = name.substr(0, cut);
    }
    char random[kRandomDigits + 1];
    std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(random_u64()));
    std::string result;
    result.reserve(name.size() + 2 + kRandomDigits + kPartialSuffix.size());
    result += '.';
    result += name;
    result += '.';
    result += random;
    result += kPartialSuffix;
    return result;
}

namespace {

// The length of the partial file's own name at the start of `file_name`, or 0.
std::size_t partial_name_length(std::string_view file_name) {
    if (!file_name.starts_with('.')) return 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = file_name.find(kPartialSuffix, from);
        if (at == std::string_view::npos) return 0;
        from = at + 1;
        const std::size_t end = at + kPartialSuffix.size();
        // ".<name>.<digits>" before the suffix, and nothing or ".<x>" after it.
        if (at < 2 + kRandomDigits || file_name[at - kRandomDigits - 1] != '.') continue;
        const std::string_view digits = file_name.substr(at - kRandomDigits, kRandomDigits);
        if (digits.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
        if (end != file_name.size() && file_name[end] != '.') continue;
        return end;
    }
}

}  // namespace

bool is_partial_file_name(std::string_view file_name) { return partial_name_length(file_name) != 0; }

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
    auto& r = registry();
    std::lock_guard lock(r.lock);
    if (r.ending) return unexpected(SysError{0, "the program is ending"});
    // A clash of random names is all but impossible; a few tries make it harmless. So is a run
    // that starts between the creation and the lock and takes the new file for a stale one.
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path path = folder / partial_file_name(name);
        auto file = create_exclusive(path);
        if (!file) {
            if (file.error().code != EEXIST || attempt == 8) return unexpected(std::move(file).error());
            continue;
        }
        if (try_lock(file->fd()) && same_file(file->fd(), path)) {
            r.files.insert(path.string());
            return PartialFile(std::move(path), std::move(file).value());
        }
        if (attempt == 8) return unexpected(SysError{0, "the partial file was taken away"});
    }
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_file(std::move(other.m_file)), m_committed(other.m_committed) {
    other.m_committed = true;  // the moved-from object owns no file any more
}

PartialFile::~PartialFile() { discard(); }

Status<SysError> PartialFile::relock() {
    // A writer that wrote into the file itself left it as it was: the lock holds already.
    if (m_file.is_open() && same_file(m_file.fd(), m_path)) return Ok{};
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return unexpected(sys_error(errno));
    File file(fd);
    if (!try_lock(fd) || !same_file(fd, m_path))
        return unexpected(SysError{0, "the partial file was taken away"});
    m_file = std::move(file);
    return Ok{};
}

void PartialFile::discard() {
    if (m_committed) return;
    m_committed = true;
    auto& r = registry();
    std::lock_guard lock(r.lock);
    r.files.erase(m_path.string());
    // Unlinked before the descriptor goes, so that the lock covers the file until it is gone.
    ::unlink(m_path.c_str());
    (void)m_file.close();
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

Result<std::string, SysError> PartialFile::commit(const NameChooser& choose) {
    auto& r = registry();
    std::unique_lock lock(r.lock);
    // Once the program is ending the file is gone already; it must not turn up under a real name.
    if (r.ending) {
        lock.unlock();
        discard();
        return unexpected(SysError{0, "the program is ending"});
    }
    // The lock stays on the file until it has its real name, and then goes with the descriptor.
    auto moved = move_to_chosen_name(m_path, choose);
    if (moved) r.files.erase(m_path.string());
    lock.unlock();
    if (!moved) {
        discard();
        return unexpected(std::move(moved).error());
    }
    m_committed = true;
    if (auto closed = m_file.close(); !closed) {
        // What was written may not all be there: no file of doubtful content under a real name.
        ::unlink(moved->c_str());
        return unexpected(std::move(closed).error());
    }
    return std::move(moved).value();
}

void remove_partial_files() {
    auto& r = registry();
    std::lock_guard lock(r.lock);
    r.ending = true;
    for (const std::filesystem::path path : r.files) {
        ::unlink(path.c_str());
        // And what a writer of the file's place made beside it (the web view's intermediate file).
        const std::string prefix = path.filename().string() + ".";
        std::error_code ec;
        for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->path().filename().string().starts_with(prefix)) ::unlink(it->path().c_str());
        }
    }
}

std::size_t remove_stale_partial_files(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& entry = it->path();
        const std::string name = entry.filename().string();
        const std::size_t own_length = partial_name_length(name);
        if (own_length == 0) continue;
        // A companion goes with its partial file: it is stale when that file is gone or stale.
        const std::filesystem::path own = folder / name.substr(0, own_length);
        const int fd = ::open(own.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT) continue;
        File file(fd);
        if (file.is_open()) {
            struct stat info;
            if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !try_lock(fd)) continue;
        }
        // Holding the lock: a live writer cannot have it, and none takes a stale file up again.
        if (::unlink(entry.c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace tovix::platform
