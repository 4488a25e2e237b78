#include "util/toast.h"

#include <array>
#include <cstdlib>

namespace tovix::util {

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

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        char32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (text.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not text.
        if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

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
    (void)window.eval(std::move(script));
}

}  // namespace tovix::util
