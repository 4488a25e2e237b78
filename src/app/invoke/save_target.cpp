#include "app/invoke/save_target.h"

#include "app/invoke/toast.h"
#include "app/window/main_window.h"
#include "json/value.h"
#include "platform/folders.h"
#include "util/free_file_path.h"

namespace tovix::app {

std::optional<std::string_view> final_component(std::string_view filename) {
    std::string_view name = filename;
    if (const std::size_t separator = name.find_last_of("/\\"); separator != std::string_view::npos) {
        name.remove_prefix(separator + 1);
    }
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        name.remove_prefix(2);
    }
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos)
        return std::nullopt;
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

Result<std::string> save_partial_file(platform::PartialFile& file, const SaveTarget& target,
                                      std::string first_choice) {
    util::FreeNameChooser chooser(target.path);
    auto saved = file.commit(
        [&](const std::string* taken) { return taken ? chooser.choose(taken) : std::move(first_choice); });
    if (!saved) return unexpected(std::move(saved).error().message);
    return std::move(saved).value();
}

void remove_stale_partial_downloads() {
    if (auto folder = platform::downloads_dir()) platform::remove_stale_partial_files(*folder);
}

void remove_running_partial_downloads() { platform::remove_partial_files(); }

Result<SaveToasts> SaveToasts::start(shell::App& app) {
    shell::WindowPtr window = app.get_window(std::string(window::k_main_window_label));
    if (!window) return unexpected("window " + std::string(window::k_main_window_label) + " not found");
    show_toast(*window, get_download_message(DownloadMessageKind::Start));
    return SaveToasts(std::move(window));
}

Status<> SaveToasts::fail(std::string text) const {
    show_toast(*m_window, get_download_message(DownloadMessageKind::Failure));
    return unexpected(std::move(text));
}

Status<> SaveToasts::succeed() const {
    show_toast(*m_window, get_download_message(DownloadMessageKind::Success));
    return Ok{};
}

}  // namespace tovix::app
