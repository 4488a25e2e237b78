#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "app/invoke/recent_saves.h"
#include "test_env.h"

namespace tovix::app::invoke {
namespace {

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The web view's copy is compared with the page's save a piece at a time; a size that is no
// multiple of the pieces or of the hash's lanes must still match only the very same bytes.
TEST(RecentSaves, AFileMatchesTheRecordedBytesOnlyWhenEveryByteIsTheSame) {
    test::TestEnv env;
    std::vector<std::uint8_t> bytes(2'500'003);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 977);
    const auto same = env.root() / "same.bin";
    write_file(same, bytes);
    std::vector<std::uint8_t> other = bytes;
    other[1'234'567] ^= 1;
    const auto changed = env.root() / "changed.bin";
    write_file(changed, other);
    const auto shorter = env.root() / "shorter.bin";
    write_file(shorter, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1));

    RecentSaves saves;
    saves.record("recent-saves-test", bytes);
    EXPECT_FALSE(saves.take_save_matching_file("recent-saves-test", changed, std::chrono::milliseconds(0)));
    EXPECT_FALSE(saves.take_save_matching_file("recent-saves-test", shorter, std::chrono::milliseconds(0)));
    EXPECT_FALSE(saves.take_save_matching_file("another window", same, std::chrono::milliseconds(0)));
    EXPECT_TRUE(saves.take_save_matching_file("recent-saves-test", same, std::chrono::milliseconds(0)));
    // The record is used up.
    EXPECT_FALSE(saves.take_save_matching_file("recent-saves-test", same, std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace tovix::app::invoke
