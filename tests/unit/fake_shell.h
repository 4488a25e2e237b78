// A fake shell for tests: windows that record what they are asked to do, and an application that
// finds them by label. Thread-safe, so commands running on worker threads can use it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/invoke.h"
#include "shell/window.h"

namespace tovix::test {

class FakeWindow : public shell::Window {
public:
    FakeWindow(shell::App& app, std::string label) : m_app(app), m_label(std::move(label)) {}

    const std::string& label() const override { return m_label; }
    shell::App& app() override { return m_app; }

    Status<> eval(std::string script) override {
        std::lock_guard lock(m_mutex);
        if (m_closed_loop) return unexpected(std::string("the event loop has ended"));
        m_scripts.push_back(std::move(script));
        m_changed.notify_all();
        return Ok{};
    }
    // Evaluation with a value: the fake page has no script engine, so the answer is an error.
    Status<> evaluate(std::string script, std::function<void(Result<std::string>)> done) override {
        if (auto handed = eval(std::move(script)); !handed) return handed;
        done(unexpected(std::string("the fake window runs no scripts")));
        return Ok{};
    }
    Status<> show() override { return record("show"); }
    Status<> hide() override { return record("hide"); }
    Status<> minimize() override { return record("minimize"); }
    Status<> close() override { return record("close"); }

    // An answer to one of the page's calls, logged with the scripts (see reply_record) so that tests
    // see it in order with the toasts.
    void record_reply(std::string message) {
        std::lock_guard lock(m_mutex);
        m_scripts.push_back("reply " + message);
        m_changed.notify_all();
    }

    // From now on every request fails to be handed over, as after the event loop has ended.
    void end_event_loop() {
        std::lock_guard lock(m_mutex);
        m_closed_loop = true;
    }

    std::vector<std::string> scripts() const {
        std::lock_guard lock(m_mutex);
        return m_scripts;
    }
    std::vector<std::string> operations() const {
        std::lock_guard lock(m_mutex);
        return m_operations;
    }

    // Waits until `done` holds for the scripts evaluated so far, or the deadline passes; returns
    // whether it held.
    bool wait_until(const std::function<bool(const std::vector<std::string>&)>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return done(m_scripts); });
    }

    // Waits until at least `count` scripts hold the text `part`; returns whether they came.
    bool wait_for_count(std::string_view part, std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
        return wait_until(
            [&](const std::vector<std::string>& scripts) {
                std::size_t n = 0;
                for (const auto& s : scripts) n += s.find(part) != std::string::npos;
                return n >= count;
            },
            timeout);
    }

private:
    Status<> record(const char* operation) {
        std::lock_guard lock(m_mutex);
        if (m_closed_loop) return unexpected(std::string("the event loop has ended"));
        m_operations.emplace_back(operation);
        m_changed.notify_all();
        return Ok{};
    }

    shell::App& m_app;
    std::string m_label;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_scripts;
    std::vector<std::string> m_operations;
    bool m_closed_loop = false;
};

// The log entry of an answer to a call, as FakeWindow::record_reply writes it.
inline std::string reply_record(std::uint32_t id, const std::string& json_text) {
    return "reply " + shell::reply_message(id, json_text);
}

// The answer of a call from the window's page, logged in the window.
class FakeReplyTarget : public shell::ReplyTarget {
public:
    explicit FakeReplyTarget(std::shared_ptr<FakeWindow> window) : m_window(std::move(window)) {}
    void send(std::string message) override { m_window->record_reply(std::move(message)); }

private:
    std::shared_ptr<FakeWindow> m_window;
};

inline shell::InvokeResolver resolver_for(const std::shared_ptr<FakeWindow>& window, std::uint32_t callback,
                                          std::uint32_t error) {
    return shell::InvokeResolver(window, std::make_shared<FakeReplyTarget>(window), callback, error);
}

class FakeApp : public shell::App {
public:
    // Adds a window with the label and returns it.
    std::shared_ptr<FakeWindow> add_window(const std::string& label) {
        auto window = std::make_shared<FakeWindow>(*this, label);
        std::lock_guard lock(m_mutex);
        m_windows[label] = window;
        return window;
    }
    void remove_window(const std::string& label) {
        std::lock_guard lock(m_mutex);
        m_windows.erase(label);
    }

    shell::WindowPtr get_window(std::string_view label) override {
        std::lock_guard lock(m_mutex);
        auto found = m_windows.find(std::string(label));
        return found == m_windows.end() ? nullptr : found->second;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<FakeWindow>> m_windows;
};

}  // namespace tovix::test
