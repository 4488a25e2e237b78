// The main thread, the one that runs the event loop, and the check of the rules that say "main
// thread only". The check is compiled in where TOVIX_CHECK_THREADS is set (debug builds and every
// build with the tests) and is nothing in a release build.
#pragma once

namespace tovix::shell {

// Marks the calling thread as the main thread. The application does it once at start, before
// it starts any other thread; a test program does it before its tests.
void mark_main_thread();

// Whether the calling thread is the main thread; false on every thread before one is marked.
// Thread-safe.
bool is_main_thread();

// What a failed check does: names the place and ends the process.
[[noreturn]] void main_thread_check_failed(const char* function, const char* file, int line);

}  // namespace tovix::shell

// Stops the program when it is not on the main thread. Put it first in a function or member that
// is for the main thread only.
#if TOVIX_CHECK_THREADS
#define TOVIX_REQUIRE_MAIN_THREAD()   \
    (::tovix::shell::is_main_thread() \
         ? static_cast<void>(0)       \
         : ::tovix::shell::main_thread_check_failed(__func__, __FILE__, __LINE__))
#else
#define TOVIX_REQUIRE_MAIN_THREAD() static_cast<void>(0)
#endif
