#include "app/invoke/toast.h"

#include <array>
#include <cstdlib>

#include "app/window/main_window.h"
#include "base/utf8.h"

namespace tovix::app {

namespace {

// None of these texts holds a double quote, a backslash, a line break or markup, which is what
// lets show_toast put them into the script unescaped.
constexpr std::array<std::string_view, 3> kEnglish = {
    "Start downloading~",
    "Download successful, saved to download directory~",
    "Download failed, please check your network connection~",
};
constexpr std::array<std::string_view, 3> kChinese = {
    "开始下载中~",
    "下载成功，已保存到下载目录~",
    "下载失败，请检查你的网络连接~",
};

bool wants_chinese() {
    const char* lang = std::getenv("LANG");
    if (!lang) return false;
    std::string_view value(lang);
    return value.starts_with("zh") && is_valid_utf8(value);
}

}  // namespace

std::string get_download_message(DownloadMessageKind kind) {
    const auto& table = wants_chinese() ? kChinese : kEnglish;
    return std::string(table[static_cast<std::size_t>(kind)]);
}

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

}  // namespace tovix::app
