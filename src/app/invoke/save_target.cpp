/*
 * Reduces the page's file name to a bare name and joins it to the Downloads folder.
 */
#include "app/invoke/save_target.h"

#include "json/value.h"
#include "platform/folders.h"

namespace tovix::app {

std::optional<std::string_view> final_component(std::string_view filename) {
    std::string_view name = filename;
    if (const std::size_t separator = name.find_last_of("/\\"); separator != std::string_view::npos) {
        name.remove_prefix(separator + 1);
    }
    // Runs after the separators are cut: "C:\a\b.txt" is "b.txt" by now, while "C:b.txt" loses its
    // drive here.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        name.remove_prefix(2);
    }
    // Checked last, because the cuts can leave nothing: "docs/" and "C:" both end up empty.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Still a view into the caller's text, so it must not outlive it.
    return name;
}

Result<SaveTarget> make_save_target(std::string_view filename) {
    auto folder = platform::downloads_dir();
    if (!folder) return unexpected("Downloads folder not available: " + folder.error());
    auto name = final_component(filename);
    if (!name) return unexpected("invalid file name: " + json::quote(filename));
    SaveTarget target{std::move(folder).value(), std::string(*name), {}};
    target.path = (target.folder / target.name).string();
    return target;
}

}  // namespace tovix::app
