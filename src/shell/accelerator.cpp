#include "shell/accelerator.h"

#include <array>
#include <cctype>

#include "base/ascii.h"

namespace tovix::shell {
namespace {

// The canonical spellings of the named keys, indexed by NamedKey.
constexpr std::array<std::string_view, 16> k_named_keys = {
    "Enter", "Escape", "Space",    "Tab", "Backspace", "Delete", "Insert", "Home",
    "End",   "PageUp", "PageDown", "Up",  "Down",      "Left",   "Right",  "Plus",
};
static_assert(k_named_keys.size() == static_cast<std::size_t>(NamedKey::Plus) + 1);

// The canonical spelling of a key word, or empty when it names no key.
std::string key_of(std::string_view word) {
    if (word.empty()) return {};
    if (word.size() == 1) {
        const auto c = static_cast<unsigned char>(word[0]);
        if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
        if (std::isdigit(c) || std::ispunct(c)) return std::string(word);
        return {};
    }
    for (std::string_view name : k_named_keys) {
        if (equal_ignoring_ascii_case(word, name)) return std::string(name);
    }
    if (equal_ignoring_ascii_case(word, "Return")) return "Enter";
    if (equal_ignoring_ascii_case(word, "Esc")) return "Escape";
    if ((word[0] == 'F' || word[0] == 'f') && word.size() <= 3) {
        int number = 0;
        for (std::size_t i = 1; i < word.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(word[i]))) return {};
            number = number * 10 + (word[i] - '0');
        }
        if (word[1] != '0' && number >= 1 && number <= 24) return "F" + std::to_string(number);
    }
    return {};
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
    Accelerator accelerator;
    std::string_view rest = text;
    while (true) {
        // A "+" right at the end is the key itself: "Ctrl++" is Ctrl and plus.
        std::size_t plus = rest.find('+');
        if (plus == 0 && rest.size() == 1) plus = std::string_view::npos;
        const std::string_view word = rest.substr(0, plus);
        if (plus == std::string_view::npos) {
            accelerator.key = key_of(word);
            if (accelerator.key.empty()) {
                return unexpected("accelerator " + std::string(text) + ": no key \"" + std::string(word) +
                                  "\"");
            }
            return accelerator;
        }
        bool* flag = nullptr;
        if (equal_ignoring_ascii_case(word, "CmdOrCtrl") ||
            equal_ignoring_ascii_case(word, "CommandOrControl") || equal_ignoring_ascii_case(word, "Ctrl") ||
            equal_ignoring_ascii_case(word, "Control")) {
            flag = &accelerator.ctrl;
        } else if (equal_ignoring_ascii_case(word, "Shift")) {
            flag = &accelerator.shift;
        } else if (equal_ignoring_ascii_case(word, "Alt") || equal_ignoring_ascii_case(word, "Option")) {
            flag = &accelerator.alt;
        } else if (equal_ignoring_ascii_case(word, "Super") || equal_ignoring_ascii_case(word, "Meta") ||
                   equal_ignoring_ascii_case(word, "Cmd") || equal_ignoring_ascii_case(word, "Command")) {
            flag = &accelerator.super;
        }
        if (!flag) {
            return unexpected("accelerator " + std::string(text) + ": no modifier \"" + std::string(word) +
                              "\"");
        }
        if (*flag) return unexpected("accelerator " + std::string(text) + ": a modifier given twice");
        *flag = true;
        rest.remove_prefix(plus + 1);
    }
}

std::optional<NamedKey> named_key(std::string_view key) {
    for (std::size_t index = 0; index < k_named_keys.size(); ++index) {
        if (k_named_keys[index] == key) return static_cast<NamedKey>(index);
    }
    return std::nullopt;
}

}  // namespace tovix::shell
