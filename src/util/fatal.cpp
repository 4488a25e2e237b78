/*
 * Ends the process through std::exit, so atexit handlers and static destructors still run after
 * the text.
 */
#include "util/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace tovix::util {

void exit_with_failure(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(nullptr);
    std::exit(k_startup_failure_status);
}

}  // namespace tovix::util
