#include "shell/runtime.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/system_error.h"

namespace tovix::shell {

namespace {

void start_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

std::atomic<ThreadStarter> g_starter{start_thread};

}  // namespace

Status<> spawn(std::function<void()> task) {
    // One thread per task: a command may wait on the network for as long as the program runs, so
    // a bounded pool could be starved by a few stalled downloads.
    try {
        g_starter.load()([task = std::move(task)]() mutable {
            try {
                task();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tovix: a task stopped: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "tovix: a task stopped\n");
            }
        });
    } catch (const std::system_error& e) {
        return unexpected(platform::os_error_text(e.code().value()));
    } catch (const std::bad_alloc&) {
        return unexpected(platform::os_error_text(ENOMEM));
    }
    return Ok{};
}

ThreadStarter set_thread_starter(ThreadStarter starter) { return g_starter.exchange(starter); }

}  // namespace tovix::shell
