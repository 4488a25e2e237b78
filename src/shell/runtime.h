// The shell's async run time: detached tasks on worker threads.
#pragma once

#include <functional>

namespace tovix::shell {

// Runs the task on a worker thread of its own and returns at once; nobody joins it. Any number
// of tasks may run at once. A task that throws is contained: the exception ends that task alone.
// Thread-safe.
void spawn(std::function<void()> task);

}  // namespace tovix::shell
