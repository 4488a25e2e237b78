// Files and folders: system errors, file descriptors, exclusive creation, complete writes, private
// folders and moves that never replace anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovix::platform {

// A failed system call: the error number and its text, "<system message> (os error N)". Errors
// that this layer raises itself carry code 0 and a text of their own.
struct SysError {
    int code = 0;
    std::string message;
};

SysError sys_error(int code);

// An open file descriptor, closed when the File goes.
class File {
public:
    File() = default;
    explicit File(int fd) : m_fd(fd) {}
    File(File&& other) noexcept : m_fd(other.release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    int fd() const { return m_fd; }
    bool is_open() const { return m_fd >= 0; }
    int release();

    // Writes every byte, going on after interrupted or short writes. A write that accepts no byte
    // fails with "failed to write whole buffer".
    Status<SysError> write_all(std::span<const std::uint8_t> bytes);
    // Closes the descriptor and reports what close() reports.
    Status<SysError> close();

private:
    int m_fd = -1;
};

// Whether something is at the path, following links (a dangling link is nothing). The path is
// read up to its first NUL byte, as every system call reads it.
bool path_exists(const std::filesystem::path& path);

// Creates the folder, readable, writable and searchable by the user alone (as the umask allows).
// Its parent must exist.
Status<SysError> create_private_dir(const std::filesystem::path& path);

// A folder that only the user can change, for files that others must not swap: the folder at
// `path` when it is one (not a link) that the user owns and no one else may write into, else the
// one made there (0700) when nothing was there. Anything else at the path is refused (code 0, a
// text that says what is in the way); so is a missing parent.
Status<SysError> use_private_dir(const std::filesystem::path& path);

// Makes a new folder in `parent` named `prefix` and six random characters, readable, writable and
// searchable by the user alone; returns its path.
Result<std::filesystem::path, SysError> create_unique_private_dir(const std::filesystem::path& parent,
                                                                  std::string_view prefix);

// Creates a new file for writing, only when nothing exists at the path (not even a dangling
// link). The mode is 0644 as the umask allows. The error code is EEXIST when the name is taken.
Result<File, SysError> create_exclusive(const std::filesystem::path& path);

// Gives the file `from` the name `to` unless something exists at `to`; then the error code is
// EEXIST and nothing has changed. Both paths must be on one file system.
Status<SysError> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Asked for the name to try: with null first, then with each name found taken meanwhile.
using NameChooser = std::function<std::string(const std::string* taken)>;

// Moves the file `from` to the name that `choose` gives, never replacing anything: when that name
// has been taken in the meantime, `choose` is asked again. Returns the name the file got; on
// failure the file stays at `from`.
Result<std::string, SysError> move_to_chosen_name(const std::filesystem::path& from,
                                                  const NameChooser& choose);

}  // namespace tovix::platform
