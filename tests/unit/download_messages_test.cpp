/*
 * Checks that the wording of the three download messages follows the LANG variable: Chinese when
 * its value is valid text that begins with "zh" in lower case, English otherwise. Each test sets
 * LANG through the fixture's env and then asks for messages, so the variable has to be set before
 * the call.
 */
#include "app/invoke/download_messages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_env.h"

namespace tovix::app::invoke {
namespace {

using test::EnvTest;

const std::vector<std::string> kEnglish = {
    "Start downloading~",
    "Download successful, saved to download directory~",
    "Download failed, please check your network connection~",
};
const std::vector<std::string> kChinese = {
    "开始下载中~",
    "下载成功，已保存到下载目录~",
    "下载失败，请检查你的网络连接~",
};

// The order has to match kEnglish and kChinese, since the lists are compared whole.
std::vector<std::string> all_messages() {
    return {get_download_message(DownloadMessageKind::Start),
            get_download_message(DownloadMessageKind::Success),
            get_download_message(DownloadMessageKind::Failure)};
}

using DownloadMessagesTest = EnvTest;

TEST_F(DownloadMessagesTest, LangChoosesTheLanguage) {
    struct Case {
        std::optional<std::string> lang;
        bool chinese;
    };
    // The first two bytes decide: "zhx" is Chinese, while " zh_CN" begins with a space and "z" is
    // too short.
    const std::vector<Case> cases = {
        {std::nullopt, false}, {"zh_CN.UTF-8", true},  {"zh", true},      {"zhx", true},
        {"zh_TW.Big5", true},  {"ZH_CN", false},       {"Zh", false},     {"z", false},
        {"", false},           {"en_US.UTF-8", false}, {" zh_CN", false}, {"C", false},
        {"zh_CN.\xff", false},  // not valid text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang.value_or("(unset)"));
        env.set("LANG", c.lang);
        EXPECT_EQ(all_messages(), c.chinese ? kChinese : kEnglish);
    }
}

// A message kept from the first call would still be Chinese at the second.
TEST_F(DownloadMessagesTest, LangIsReadAtEveryCall) {
    env.set("LANG", "zh_CN.UTF-8");
    EXPECT_EQ(get_download_message(DownloadMessageKind::Start), "开始下载中~");
    env.set("LANG", "en_GB.UTF-8");
    EXPECT_EQ(get_download_message(DownloadMessageKind::Start), "Start downloading~");
}

}  // namespace
}  // namespace tovix::app::invoke
