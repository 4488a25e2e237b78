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

// The hidden name of a partial file for a file meant to be called `name`:
// ".<name>.<16 hex digits>.tovix-part", with the name cut short (never inside a UTF-8 sequence)
// so that the whole stays well within the 255 bytes a file name may have.
std::string partial_file_name(std::string_view name);

// Whether a file name is one that partial_file_name makes, or such a name with a further ".<x>"
// that whoever writes into the partial file's place added (the web view's own intermediate file).
bool is_partial_file_name(std::string_view file_name);

// A file that is written under a hidden name (partial_file_name) in its final folder and gets its
// real name only in commit(). Until then it is removed when the PartialFile goes, so a failed or
// abandoned write never leaves a file cut short under a real name. While it exists the process
// holds an advisory lock (flock) on it, which tells other runs of the program that it is alive,
// and it is listed for remove_partial_files().
class PartialFile {
public:
    // Creates the hidden file exclusively in `folder`; `name` is the name it is meant to get, used
    // only to make the hidden name recognisable. Fails once remove_partial_files() has run.
    static Result<PartialFile, SysError> create(const std::filesystem::path& folder, std::string_view name);

    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&&) = delete;
    PartialFile(const PartialFile&) = delete;
    ~PartialFile();

    const std::filesystem::path& path() const { return m_path; }
    Status<SysError> write_all(std::span<const std::uint8_t> bytes) { return m_file.write_all(bytes); }

    // Takes the lock again on what is now at path(): for when someone else has put a new file in
    // its place (the web view, at the end of its own download). Fails when nothing is there.
    Status<SysError> relock();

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

// Removes the partial files that this process is writing, for the end of the program (its
// normal exit and the tray's quit): downloads still running then leave nothing behind. From then
// on no partial file can be created, and none gets its real name. Files beside a partial file
// whose names continue its name with "." (a writer's intermediate file) go too. Thread-safe.
void remove_partial_files();

// Removes the partial files in `folder` that no live process is writing: those of a run that was
// killed. A partial file whose lock is held (by this or another run of the program) stays.
// Returns how many were removed.
std::size_t remove_stale_partial_files(const std::filesystem::path& folder);

}  // namespace tovix::platform
