// Menu titles in GTK's mnemonic form. Plain C++, tested alone.
#pragma once

#include <string>
#include <string_view>

namespace tovix::shell::gtk {

// A title whose access key is marked with "&" ("&Copy"; "&&" is a literal "&") in GTK's
// mnemonic form, where "_" marks it and a literal "_" is doubled.
std::string mnemonic_label(std::string_view title);

}  // namespace tovix::shell::gtk
