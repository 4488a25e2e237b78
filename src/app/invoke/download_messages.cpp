#include "app/invoke/download_messages.h"

#include <array>
#include <string_view>

#include "base/utf8.h"
#include "platform/environment.h"

namespace tovix::app::invoke {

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
    const auto lang = platform::environment_variable("LANG");
    return lang && lang->starts_with("zh") && is_valid_utf8(*lang);
}

}  // namespace

std::string get_download_message(DownloadMessageKind kind) {
    const auto& table = wants_chinese() ? kChinese : kEnglish;
    return std::string(table[static_cast<std::size_t>(kind)]);
}

}  // namespace tovix::app::invoke
