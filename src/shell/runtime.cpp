#include "shell/runtime.h"

#include <locale.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

namespace tovix::shell {

namespace {

void start_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

std::atomic<ThreadStarter> g_starter{start_thread};

// Like the I/O layer's texts, in English whatever the user's locale.
std::string system_error_text(const std::system_error& error) {
    const int code = error.code().value();
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    const char* text = c_locale ? ::strerror_l(code, c_locale) : nullptr;
    std::string result = text ? text : error.code().message();
    result += " (os error " + std::to_string(code) + ")";
    return result;
}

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
        return unexpected(system_error_text(e));
    } catch (const std::bad_alloc&) {
        return unexpected(
            system_error_text(std::system_error(std::make_error_code(std::errc::not_enough_memory))));
    }
    return Ok{};
}

ThreadStarter set_thread_starter(ThreadStarter starter) { return g_starter.exchange(starter); }

}  // namespace tovix::shell
