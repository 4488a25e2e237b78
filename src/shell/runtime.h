// The shell's async run time: detached tasks on worker threads.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

namespace tovix::shell {

// Runs the task on a worker thread of its own and returns at once; nobody joins it. Any number
// of tasks may run at once. A task that throws is contained: the exception ends that task alone.
// When the system refuses a thread (thread or memory limits) the task is dropped without having
// run and the error is the system's text, "<message> (os error N)". Thread-safe.
Status<> spawn(std::function<void()> task);

// Starts a thread for a task, or throws std::system_error as std::thread does.
using ThreadStarter = void (*)(std::function<void()> body);

// Replaces how spawn() starts its threads and returns the previous way; tests put in one that
// fails as the system does when it is out of threads. Not for use while tasks are being spawned.
ThreadStarter set_thread_starter(ThreadStarter starter);

}  // namespace tovix::shell
