// Where the page commands save a file: directly inside the Downloads folder, under the final
// component of the page's file name, without replacing anything that exists there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/files.h"
#include "shell/window.h"

namespace tovix::app {

// The text after the last "/" or "\" of the page's file name, without a leading drive
// designation (a letter and ":"). None when that leaves no usable name: empty, ".", "..", or a
// name holding a NUL character, which no file system could store.
std::optional<std::string_view> final_component(std::string_view filename);

struct SaveTarget {
    std::filesystem::path folder;  // the Downloads folder, as it is now
    std::string name;              // the final component of the page's file name
    std::string path;              // the folder joined with the name
};

// Looks up the Downloads folder and forms the target path. The error is the reply text:
// "Downloads folder not available: ..." or "invalid file name: \"...\"".
Result<SaveTarget> make_save_target(std::string_view filename);

// Gives the finished partial file its name: `first_choice` (a free name chosen earlier) unless
// something took it meanwhile, then the next free name for the target. Returns the path it got,
// or the system error's text; on failure the partial file is gone.
Result<std::string> save_partial_file(platform::PartialFile& file, const SaveTarget& target,
                                      std::string first_choice);

// For the program's start: removes from the Downloads folder the partial files that a run which
// was killed left there. Those of other runs that are alive stay.
void remove_stale_partial_downloads();

// For the program's end, its normal exit and the tray's quit alike: removes the partial files of
// the downloads still running, which then save nothing. Safe to call more than once.
void remove_running_partial_downloads();

// The toasts of one command that saves a file, shown in the window "dorv".
class SaveToasts {
public:
    // Finds the window "dorv" and shows the Start toast; the error is the reply text when the
    // window is gone (then no toast is shown).
    static Result<SaveToasts> start(shell::App& app);
    // Shows the Failure toast and gives the error text back as the command's outcome.
    Status<> fail(std::string text) const;
    // Shows the Success toast.
    Status<> succeed() const;

private:
    explicit SaveToasts(shell::WindowPtr window) : m_window(std::move(window)) {}
    shell::WindowPtr m_window;
};

}  // namespace tovix::app
