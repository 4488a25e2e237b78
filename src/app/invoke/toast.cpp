#include "app/invoke/toast.h"

#include "app/invoke/download_messages.h"
#include "app/window/main_window.h"

namespace tovix::app::invoke {

void show_toast(shell::Window& window, std::string_view message) {
    std::string script;
    script.reserve(message.size() + 14);
    script += "dorvToast(\"";
    script += message;
    script += "\");";
    // A window whose event loop has ended cannot show anything; the command goes on regardless.
    (void)window.run_script(std::move(script));
}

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

}  // namespace tovix::app::invoke
