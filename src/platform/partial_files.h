// Hidden partial files that are given their real name only once they are whole, and the clean-up
// of those that a run left behind.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/files.h"

namespace tovix::platform {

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
