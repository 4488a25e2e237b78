// Building and running a shell application.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/config.h"
#include "shell/download.h"
#include "shell/invoke.h"
#include "shell/menu.h"
#include "shell/origin.h"
#include "shell/window.h"

namespace tovix::shell {

// Everything the shell needs besides the wired application; fixed in the program.
struct Context {
    ShellConfig config;
    std::string product_name;
    std::string identifier;                 // reverse-domain application identifier
    std::vector<std::uint8_t> window_icon;  // PNG: the icon of every window that sets none
    std::vector<std::uint8_t> tray_icon;    // PNG
    std::vector<AppAsset> app_assets;       // the files served at the shell's own origin
};

// A window event, passed to every window-event handler.
class WindowEvent {
public:
    enum class Kind { CloseRequested, Destroyed };

    WindowEvent(Kind kind, WindowPtr window) : m_kind(kind), m_window(std::move(window)) {}

    Kind kind() const { return m_kind; }
    const WindowPtr& window() const { return m_window; }
    // For CloseRequested: the shell does not close the window itself once every handler has run.
    void prevent_close() { m_close_prevented = true; }
    bool close_prevented() const { return m_close_prevented; }

private:
    Kind m_kind;
    WindowPtr m_window;
    bool m_close_prevented = false;
};

// A shell plug-in: set up while the application is built, told of windows and their events.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    virtual Status<> setup(App& app, const Context& context) = 0;
    // A window has been built; it is still hidden.
    virtual void on_window_created(Window&) {}
    virtual void on_window_event(WindowEvent&) {}
    // The event loop has ended.
    virtual void on_exit(App&) {}
};

using SetupHook = std::function<Status<>(App&)>;
using WindowEventHandler = std::function<void(WindowEvent&)>;
using MenuEventHandler = std::function<void(MenuEvent)>;
using TrayEventHandler = std::function<void(App&, TrayEvent)>;

// What an application is made of: its menu, tray, plug-ins, handlers and hooks
// (shell/app_definition.h).
struct AppDefinition;

// Collects the application's definition; run() builds it and runs its event loop.
class Builder {
public:
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;

    Builder& menu(Menu menu);
    Builder& on_menu_event(MenuEventHandler handler);
    Builder& tray(Tray tray);
    Builder& on_tray_event(TrayEventHandler handler);
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    // Replaces the default handler, which rejects every command.
    Builder& invoke_handler(InvokeHandler handler);
    // Replaces the default hook, which does nothing. Called once on the main thread after the
    // plug-ins are set up and before the event loop runs.
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventHandler handler);
    // Without a delegate the shell cancels every download the web view starts by itself.
    Builder& download_delegate(std::shared_ptr<DownloadDelegate> delegate);

    // Builds the application on the calling (main) thread and runs its event loop until it ends:
    // Ok then, and the caller ends the process with status 0; an error describes what could not
    // be built. The backend defines run, and WindowBuilder::build, beside its application
    // (src/shell/gtk/gtk_run.cpp for GTK).
    Status<> run(Context context) &&;

private:
    std::unique_ptr<AppDefinition> m_definition;
};

// Settings of a window to build.
struct WindowSettings {
    std::string label;
    std::string url;
    std::string title;
    std::optional<std::string> user_agent;
    bool fullscreen = false;
    bool resizable = true;
    bool visible = true;
    double inner_width = 800;
    double inner_height = 600;
    bool file_drop = true;                  // the shell's own file-drop handling
    std::vector<std::string> init_scripts;  // run at document start in every frame, in this order
    std::optional<std::filesystem::path> data_directory;
};

class WindowBuilder {
public:
    // A relative url is taken relative to the shell's own origin (shell/origin.h).
    WindowBuilder(App& app, std::string label, std::string url);

    WindowBuilder& title(std::string title);
    WindowBuilder& user_agent(std::string user_agent);
    WindowBuilder& fullscreen(bool on);
    WindowBuilder& resizable(bool on);
    WindowBuilder& visible(bool on);
    WindowBuilder& inner_size(double width, double height);
    WindowBuilder& file_drop(bool on);
    WindowBuilder& init_script(std::string script);
    WindowBuilder& data_directory(std::filesystem::path dir);

    const WindowSettings& settings() const { return m_settings; }

    // Creates the window on the main thread; the error describes what failed.
    Result<WindowPtr> build();

private:
    App& m_app;
    WindowSettings m_settings;
};

}  // namespace tovix::shell
