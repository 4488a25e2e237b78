/*
 * Checks the label text made from menu titles, in which the access key mark changes from & to _.
 */
#include "shell/gtk/mnemonic.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tovix::shell::gtk {
namespace {

// In "Save && &quit" the doubled mark becomes a plain &, and the single one becomes _. An
// underscore already in a title is doubled.
TEST(MnemonicLabel, TurnsAccessKeyMarksIntoGtkMnemonics) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"&Copy", "_Copy"},
        {"&Select all", "_Select all"},
        {"Go to URL...", "Go to URL..."},
        {"Save && &quit", "Save & _quit"},
        {"snake_case", "snake__case"},
        {"", ""},
    };
    for (const auto& [title, label] : cases) EXPECT_EQ(mnemonic_label(title), label) << title;
}

}  // namespace
}  // namespace tovix::shell::gtk
