// Keyboard shortcuts of custom menu items, in the shell's accelerator syntax.
#pragma once

#include <cstdint>
#include <optional>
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

// The keys that are named by a word, as opposed to a letter, digit, punctuation character or
// function key. A backend maps these to its own key codes.
enum class NamedKey : std::uint8_t {
    Enter,
    Escape,
    Space,
    Tab,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    Up,
    Down,
    Left,
    Right,
    Plus,
};

// The named key that an Accelerator's key spells ("PageUp"), or none for any other key.
std::optional<NamedKey> named_key(std::string_view key);

}  // namespace tovix::shell
