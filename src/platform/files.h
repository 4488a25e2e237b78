// Files: exclusive creation, complete writes, and hidden partial files that are given their real
// name only once they are whole.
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

// The system's message for an error number followed by " (os error N)".
std::string os_error_text(int code);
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
Result<std::string, SysError> move_to_chosen_name(const std::filesystem::path& from, const NameChooser& choose);

// A file that is written under a hidden name (".<name>.<random>.part") in its final folder and
// gets its real name only in commit(). Until then it is removed when the PartialFile goes, so a
// failed or abandoned write never leaves a file cut short under a real name.
class PartialFile {
public:
    // Creates the hidden file exclusively in `folder`; `name` is the name it is meant to get, used
    // only to make the hidden name recognisable.
    static Result<PartialFile, SysError> create(const std::filesystem::path& folder, std::string_view name);

    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&&) = delete;
    PartialFile(const PartialFile&) = delete;
    ~PartialFile();

    const std::filesystem::path& path() const { return m_path; }
    Status<SysError> write_all(std::span<const std::uint8_t> bytes) { return m_file.write_all(bytes); }

    using NameChooser = platform::NameChooser;

    // Closes the file and moves it to the name that `choose` gives, never replacing anything
    // that exists there: when that name has been taken in the meantime, `choose` is asked again.
    // Returns the name the file got. On failure the hidden file is removed.
    Result<std::string, SysError> commit(const NameChooser& choose);

private:
    PartialFile(std::filesystem::path path, File file) : m_path(std::move(path)), m_file(std::move(file)) {}
    void discard();

    std::filesystem::path m_path;
    File m_file;
    bool m_committed = false;
};

}  // namespace tovix::platform
