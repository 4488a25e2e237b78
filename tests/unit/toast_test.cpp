#include "app/invoke/toast.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/invoke/download_messages.h"
#include "fake_shell.h"
#include "test_env.h"

namespace tovix::app::invoke {
namespace {

using test::EnvTest;

using ToastTest = EnvTest;

TEST_F(ToastTest, ShowToastEvaluatesOneCallOfThePageFunction) {
    test::FakeApp app;
    auto window = app.add_window("dorv");
    show_toast(*window, "Start downloading~");
    env.set("LANG", "zh_CN.UTF-8");
    show_toast(*window, get_download_message(DownloadMessageKind::Success));
    EXPECT_EQ(window->scripts(), (std::vector<std::string>{"dorvToast(\"Start downloading~\");",
                                                           "dorvToast(\"下载成功，已保存到下载目录~\");"}));
    EXPECT_EQ(window->scripts()[0].size(), 32u);
}

}  // namespace
}  // namespace tovix::app::invoke
