#include "app/invoke/partial_downloads.h"

#include "platform/folders.h"
#include "util/free_file_path.h"

namespace tovix::app::invoke {

Result<std::string> save_partial_file(platform::PartialFile& file, const SaveTarget& target,
                                      std::string first_choice) {
    util::FreeNameChooser chooser(target.path);
    // A null `taken` gets first_choice, which is moved out and so serves once; otherwise the
    // chooser is told which name was taken.
    auto saved = file.commit(
        [&](const std::string* taken) { return taken ? chooser.choose(taken) : std::move(first_choice); });
    if (!saved) return unexpected(std::move(saved).error().message);
    return std::move(saved).value();
}

void remove_stale_partial_downloads() {
    if (auto folder = platform::downloads_dir()) platform::remove_stale_partial_files(*folder);
}

void remove_running_partial_downloads() { platform::remove_partial_files(); }

}  // namespace tovix::app::invoke
