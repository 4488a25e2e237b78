#include "shell/main_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tovix::shell {
namespace {

// No thread has the default id, so nothing counts as the main thread before one is marked.
std::atomic<std::thread::id> g_main_thread;

}  // namespace

void mark_main_thread() { g_main_thread = std::this_thread::get_id(); }

bool is_main_thread() { return std::this_thread::get_id() == g_main_thread.load(); }

void main_thread_check_failed(const char* function, const char* file, int line) {
    std::fprintf(stderr, "tovix: %s (%s:%d) is for the main thread only, and was called on another thread\n",
                 function, file, line);
    std::abort();
}

}  // namespace tovix::shell
