// A fake shell for tests: windows that record what they are asked to do, and an application that
// finds them by label, records the addresses it is asked to open in the browser, and runs what is
// posted to its event loop when the test says so. Thread-safe, so commands running on worker
// threads can use it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/invoke.h"
#include "shell/main_thread.h"
#include "shell/page_api.h"
#include "shell/window.h"

namespace tovix::test {

class FakeWindow : public shell::PageWindow {
public:
    FakeWindow(shell::App& app, std::string label) : m_app(app), m_label(std::move(label)) {}

    const std::string& label() const override { return m_label; }
    shell::App& app() override { return m_app; }

    Status<> run_script(std::string script) override {
        std::lock_guard lock(m_mutex);
        if (m_closed_loop) return unexpected(std::string("the event loop has ended"));
        m_scripts.push_back(std::move(script));
        m_changed.notify_all();
        return Ok{};
    }
    // Evaluation with a value: the fake page has no script engine, so the answer is an error.
    Status<> evaluate_for_value(std::string script, std::function<void(Result<std::string>)> done) override {
        if (auto handed = run_script(std::move(script)); !handed) return handed;
        done(unexpected(std::string("the fake window runs no scripts")));
        return Ok{};
    }
    Status<> show() override {
        return change("show", [](Geometry& g) { g.visible = true; });
    }
    Status<> hide() override {
        return change("hide", [](Geometry& g) { g.visible = false; });
    }
    Status<> minimize() override { return record("minimize"); }
    Status<> close() override { return record("close"); }
    Status<> maximize() override {
        return change("maximize", [](Geometry& g) { g.maximized = true; });
    }
    Status<> set_fullscreen(bool on) override {
        return change(on ? "fullscreen on" : "fullscreen off", [on](Geometry& g) { g.fullscreen = on; });
    }
    Status<> set_decorations(bool on) override {
        return change(on ? "decorations on" : "decorations off", [on](Geometry& g) { g.decorated = on; });
    }
    Status<> set_inner_size(double width, double height) override {
        return change("inner size " + number(width) + "x" + number(height), [=](Geometry& g) {
            g.inner = {static_cast<int>(width * g.scale()), static_cast<int>(height * g.scale())};
        });
    }
    Status<> set_outer_position(shell::PhysicalPosition p) override {
        return change("position " + std::to_string(p.x) + "," + std::to_string(p.y),
                      [p](Geometry& g) { g.position = p; });
    }
    Status<> set_focus() override { return record("focus"); }
    Status<> hide_menu() override { return record("hide_menu"); }
    Status<> show_menu() override { return record("show_menu"); }

    Result<bool> is_maximized() override { return query("is_maximized", [](Geometry& g) { return g.maximized; }); }
    Result<bool> is_fullscreen() override { return query("is_fullscreen", [](Geometry& g) { return g.fullscreen; }); }
    Result<bool> is_decorated() override { return query("is_decorated", [](Geometry& g) { return g.decorated; }); }
    Result<bool> is_visible() override { return query("is_visible", [](Geometry& g) { return g.visible; }); }
    Result<shell::PhysicalSize> inner_size() override {
        return query("inner_size", [](Geometry& g) { return g.inner; });
    }
    Result<std::optional<shell::PhysicalPosition>> outer_position() override {
        return query("outer_position", [](Geometry& g) { return g.position; });
    }
    Result<std::optional<shell::Monitor>> current_monitor() override {
        return query("current_monitor", [](Geometry& g) { return g.monitor; });
    }
    Result<std::vector<shell::Monitor>> available_monitors() override {
        return query("available_monitors", [](Geometry& g) { return g.monitors; });
    }

    // The page interface's primitives, for the main thread only as in the real shell: a drag needs
    // a press first (see press), and a fullscreen request is recorded without changing the state,
    // which waits for the window manager.
    Status<> begin_move_drag() override {
        TOVIX_REQUIRE_MAIN_THREAD();
        {
            std::lock_guard lock(m_mutex);
            if (!m_pressed) return unexpected(std::string("no pointer press to start a drag from"));
        }
        return record("move drag");
    }
    void request_fullscreen(bool on) override {
        TOVIX_REQUIRE_MAIN_THREAD();
        (void)record(on ? "request fullscreen on" : "request fullscreen off");
    }
    bool fullscreen_state() const override {
        TOVIX_REQUIRE_MAIN_THREAD();
        return geometry().fullscreen;
    }
    bool is_open() const override {
        TOVIX_REQUIRE_MAIN_THREAD();
        std::lock_guard lock(m_mutex);
        return !m_gone;
    }
    // A pointer press on the page, as a drag starts from.
    void press() {
        std::lock_guard lock(m_mutex);
        m_pressed = true;
    }
    // The window is gone; its handle stays.
    void destroy() {
        std::lock_guard lock(m_mutex);
        m_gone = true;
    }

    // The live window's state as its queries report it, and what the commands above change.
    struct Geometry {
        bool maximized = false;
        bool fullscreen = false;
        bool decorated = true;
        bool visible = false;
        shell::PhysicalSize inner{800, 600};
        std::optional<shell::PhysicalPosition> position = shell::PhysicalPosition{100, 100};
        std::optional<shell::Monitor> monitor;  // the current one
        std::vector<shell::Monitor> monitors;
        double scale() const { return monitor ? monitor->scale_factor : 1.0; }
    };
    Geometry geometry() const {
        std::lock_guard lock(m_mutex);
        return m_geometry;
    }
    void set_geometry(Geometry geometry) {
        std::lock_guard lock(m_mutex);
        m_geometry = std::move(geometry);
    }
    // The query of this name (e.g. "inner_size") fails from now on.
    void fail_query(std::string name) {
        std::lock_guard lock(m_mutex);
        m_failing_query = std::move(name);
    }
    // The command whose record starts with this text (e.g. "position") fails from now on.
    void fail_command(std::string prefix) {
        std::lock_guard lock(m_mutex);
        m_failing_command = std::move(prefix);
    }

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
    static std::string number(double v) {
        std::string text = std::to_string(v);
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') text.pop_back();
        return text;
    }

    Status<> record(std::string operation) {
        return change(std::move(operation), [](Geometry&) {});
    }

    template <class F>
    Status<> change(std::string operation, F apply) {
        std::lock_guard lock(m_mutex);
        if (m_closed_loop) return unexpected(std::string("the event loop has ended"));
        if (!m_failing_command.empty() && operation.rfind(m_failing_command, 0) == 0) {
            return unexpected("refused: " + operation);
        }
        apply(m_geometry);
        m_operations.push_back(std::move(operation));
        m_changed.notify_all();
        return Ok{};
    }

    // Queries are for the main thread only, as in the real shell.
    template <class F>
    auto query(const char* name, F read) -> Result<decltype(read(std::declval<Geometry&>()))> {
        TOVIX_REQUIRE_MAIN_THREAD();
        std::lock_guard lock(m_mutex);
        if (m_failing_query == name) return unexpected(std::string(name) + " failed");
        return read(m_geometry);
    }

    shell::App& m_app;
    std::string m_label;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_scripts;
    std::vector<std::string> m_operations;
    bool m_closed_loop = false;
    bool m_pressed = false;
    bool m_gone = false;
    Geometry m_geometry;
    std::string m_failing_query;
    std::string m_failing_command;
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

    // The application is built with this plug-in; returns it.
    template <class P>
    P& add_plugin(std::unique_ptr<P> plugin) {
        P& added = *plugin;
        std::lock_guard lock(m_mutex);
        m_plugins.push_back(std::move(plugin));
        return added;
    }
    // Main thread only, as in the real shell.
    shell::Plugin* find_plugin(std::string_view name) override {
        TOVIX_REQUIRE_MAIN_THREAD();
        std::lock_guard lock(m_mutex);
        for (auto& plugin : m_plugins) {
            if (plugin->name() == name) return plugin.get();
        }
        return nullptr;
    }

    // Recorded, not opened.
    Status<> open_in_default_browser(const std::string& url) override {
        std::lock_guard lock(m_mutex);
        m_opened.push_back(url);
        return Ok{};
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }

    // Kept until the test runs it (run_posted).
    bool post_to_main(std::function<void()> fn) override {
        std::lock_guard lock(m_mutex);
        if (m_loop_ended) {
            m_refused = true;
            m_changed.notify_all();
            return false;
        }
        m_posted.push_back(std::move(fn));
        m_changed.notify_all();
        return true;
    }
    // Waits for the next posted function and runs it; false when none comes or one was refused.
    bool run_posted() {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(30),
                                [&] { return !m_posted.empty() || m_refused; })) {
            return false;
        }
        if (m_posted.empty()) return false;
        auto fn = std::move(m_posted.front());
        m_posted.pop_front();
        lock.unlock();
        fn();
        return true;
    }
    // From now on the event loop takes no requests, as after it has ended.
    void end_loop() {
        std::lock_guard lock(m_mutex);
        m_loop_ended = true;
    }

    // Recorded, not carried out: the test process goes on. Main thread only, as in the real shell.
    void exit(int status) override {
        TOVIX_REQUIRE_MAIN_THREAD();
        std::lock_guard lock(m_mutex);
        m_exit_statuses.push_back(status);
    }
    std::vector<int> exit_statuses() {
        std::lock_guard lock(m_mutex);
        return m_exit_statuses;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_exit_statuses;
    std::map<std::string, std::shared_ptr<FakeWindow>> m_windows;
    std::vector<std::unique_ptr<shell::Plugin>> m_plugins;
    std::vector<std::string> m_opened;
    std::deque<std::function<void()>> m_posted;
    bool m_loop_ended = false;
    bool m_refused = false;
};

}  // namespace tovix::test
