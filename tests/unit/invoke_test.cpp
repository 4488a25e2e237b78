/*
 * Drives resolvers for invoked commands against a fake window and compares the scripts that their
 * answers make it evaluate. Each resolver carries two numbers: a successful reply goes out under
 * the first, a rejection or a lost call under the second. The window keeps its scripts across the
 * blocks, so every expectation builds on the answers before it.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "fake_shell.h"
#include "shell/invoke.h"

namespace tovix::shell {
namespace {

using test::reply_record;

static_assert(!std::is_copy_constructible_v<InvokeResolver> && !std::is_copy_assignable_v<InvokeResolver>);
static_assert(std::is_nothrow_move_constructible_v<InvokeResolver>);

TEST(InvokeResolver, EveryCallIsAnsweredExactlyOnce) {
    test::FakeApp app;
    auto window = app.add_window("dorv");
    const std::string no_reply = reply_record(2, "\"the command ended without a reply\"");

    { auto dropped = test::resolver_for(window, 1, 2); }
    EXPECT_EQ(window->scripts(), std::vector<std::string>{no_reply});

    {
        auto resolver = test::resolver_for(window, 1, 2);
        // The moved-from resolver is destroyed in this block too, and the exact list below shows
        // that it adds no answer.
        InvokeResolver moved = std::move(resolver);
        std::move(moved).resolve(json::Value(true));
    }
    EXPECT_EQ(window->scripts(), (std::vector<std::string>{no_reply, reply_record(1, "true")}));

    {
        auto rejected = test::resolver_for(window, 1, 2);
        std::move(rejected).reject("boom");
    }
    EXPECT_EQ(window->scripts().back(), reply_record(2, "\"boom\""));
    EXPECT_EQ(window->scripts().size(), 3u);

    // One assigned over an unanswered resolver rejects that one's call.
    auto first = test::resolver_for(window, 3, 4);
    first = test::resolver_for(window, 5, 6);
    // The lost call had 3 and 4, so its rejection carries 4; first now holds 5 and 6.
    EXPECT_EQ(window->scripts().back(), reply_record(4, "\"the command ended without a reply\""));
    std::move(first).resolve(json::Value());
    EXPECT_EQ(window->scripts().back(), reply_record(5, "null"));
    EXPECT_EQ(window->scripts().size(), 5u);
}

}  // namespace
}  // namespace tovix::shell
