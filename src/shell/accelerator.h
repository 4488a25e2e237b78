// Keyboard shortcuts of custom menu items, in the shell's accelerator syntax, and menu titles.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tovix::shell {

// A parsed accelerator: modifiers and one key.
struct Accelerator {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    // The key in its canonical spelling: an upper-case letter, a digit, a punctuation character,
    // or a name out of a fixed set ("F1" to "F24", "Enter", "Escape", "Space", "Tab",
    // "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left",
    // "Right", "Plus").
    std::string key;

    bool operator==(const Accelerator&) const = default;
};

// Reads "CmdOrCtrl+Shift+L" and the like: words joined by "+", modifiers first and the key last,
// compared without regard to case. CmdOrCtrl (CommandOrControl) is Ctrl on this system, as are
// Ctrl and Control; Alt and Option are Alt; Super, Meta, Cmd and Command are the logo key.
Result<Accelerator> parse_accelerator(std::string_view text);

// A title whose access key is marked with "&" ("&Copy"; "&&" is a literal "&") in GTK's
// mnemonic form, where "_" marks it and a literal "_" is doubled.
std::string mnemonic_label(std::string_view title);

}  // namespace tovix::shell
