// The one way back to the main thread.
#pragma once

#include <functional>

#include "shell/main_thread.h"

namespace tovix::shell::gtk {

// Marks the event loop as taking requests; on the main thread (shell/main_thread.h), which is
// marked first.
void start_main_loop_bookkeeping();
// After this, post_to_main refuses requests.
void stop_accepting_requests();

// Queues the function on the event loop; requests run in the order they were posted. Returns
// false when the loop no longer takes requests. Thread-safe.
bool post_to_main(std::function<void()> fn);

}  // namespace tovix::shell::gtk
