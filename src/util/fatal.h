// How start-up ends on a failure it cannot recover from.
#pragma once

#include <string_view>

namespace tovix::util {

inline constexpr int k_startup_failure_status = 101;

// Writes the text and a line feed to standard error and ends the process with status 101.
[[noreturn]] void exit_with_failure(std::string_view text);

}  // namespace tovix::util
