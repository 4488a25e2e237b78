/*
 * Rewrites a title in one left-to-right pass, so "&Save_As" becomes "_Save__As".
 */
#include "shell/gtk/mnemonic.h"

namespace tovix::shell::gtk {

std::string mnemonic_label(std::string_view title) {
    std::string label;
    label.reserve(title.size() + 1);
    for (std::size_t i = 0; i < title.size(); ++i) {
        const char c = title[i];
        if (c == '_') {
            label += "__";
        } else if (c == '&' && i + 1 < title.size() && title[i + 1] == '&') {
            label += '&';
            // Skips the second "&": "A&&B" gives "A&B", where reading it again would give "A&_B".
            ++i;
        } else if (c == '&') {
            label += '_';
        } else {
            label += c;
        }
    }
    return label;
}

}  // namespace tovix::shell::gtk
