// The main thread of the test program, marked before any test as the application marks its own
// at start, and the check of the rules that say "main thread only".
#include "shell/main_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace tovix::shell {
namespace {

class MarkMainThread : public ::testing::Environment {
public:
    void SetUp() override { mark_main_thread(); }
};

[[maybe_unused]] const ::testing::Environment* const k_marked =
    ::testing::AddGlobalTestEnvironment(new MarkMainThread);

TEST(MainThread, OnlyTheMarkedThreadIsTheMainThread) {
    EXPECT_TRUE(is_main_thread());
    bool on_worker = true;
    std::thread([&on_worker] { on_worker = is_main_thread(); }).join();
    EXPECT_FALSE(on_worker);
}

TEST(MainThreadDeathTest, TheCheckStopsAProgramOffTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TOVIX_REQUIRE_MAIN_THREAD();  // passes here
    EXPECT_DEATH(std::thread([] { TOVIX_REQUIRE_MAIN_THREAD(); }).join(), "is for the main thread only");
}

}  // namespace
}  // namespace tovix::shell
