#include "shell/runtime.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace tovix::shell {

void spawn(std::function<void()> task) {
    // One thread per task: a command may wait on the network for as long as the program runs, so
    // a bounded pool could be starved by a few stalled downloads.
    std::thread([task = std::move(task)]() mutable {
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tovix: a task stopped: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "tovix: a task stopped\n");
        }
    }).detach();
}

}  // namespace tovix::shell
