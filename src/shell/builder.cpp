/*
 * Gathers the parts of an application in a heap-held AppDefinition, and the settings of one window
 * in m_settings, through setters that return the same builder so that calls chain. The setters
 * only store: no handler runs and no window opens here. A later call overwrites a single-valued
 * setting, while event handlers, plugins and init scripts are appended in the order of the calls.
 */
#include "shell/app_definition.h"
#include "shell/origin.h"

namespace tovix::shell {

// The handler in place until invoke_handler sets another, so that a call from a page gets an
// answer that names its command. Answering uses up the resolver, hence the move.
void reject_all_commands(InvokeMessage message, InvokeResolver resolver) {
    std::move(resolver).reject("no command handler is set: command " + message.command + " was not run");
}

Builder::Builder() : m_definition(std::make_unique<AppDefinition>()) {
    // Both defaults keep the definition callable when neither setter is used: commands are
    // rejected, and setup succeeds without doing anything.
    m_definition->invoke_handler = reject_all_commands;
    m_definition->setup = [](App&) -> Status<> { return Ok{}; };
}
// Defaulted here because unique_ptr needs the complete AppDefinition to delete it.
Builder::~Builder() = default;
// The builder moved from is left without a definition, so its setters must not be called until
// another builder is assigned to it.
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::menu(Menu menu) {
    m_definition->menu = std::move(menu);
    return *this;
}
Builder& Builder::on_menu_event(MenuEventHandler handler) {
    m_definition->menu_handlers.push_back(std::move(handler));
    return *this;
}
Builder& Builder::tray(Tray tray) {
    m_definition->tray = std::move(tray);
    return *this;
}
Builder& Builder::on_tray_event(TrayEventHandler handler) {
    m_definition->tray_handlers.push_back(std::move(handler));
    return *this;
}
Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    m_definition->plugins.push_back(std::move(plugin));
    return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
    m_definition->invoke_handler = std::move(handler);
    return *this;
}
Builder& Builder::setup(SetupHook hook) {
    m_definition->setup = std::move(hook);
    return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
    m_definition->window_handlers.push_back(std::move(handler));
    return *this;
}

Builder& Builder::download_delegate(std::shared_ptr<DownloadDelegate> delegate) {
    m_definition->download_delegate = std::move(delegate);
    return *this;
}

WindowBuilder::WindowBuilder(App& app, std::string label, std::string url) : m_app(app) {
    m_settings.label = std::move(label);
    // Resolved once, here: the settings hold the resolved address, not the text the caller gave.
    m_settings.url = resolve_app_address(url);
}
WindowBuilder& WindowBuilder::title(std::string title) {
    m_settings.title = std::move(title);
    return *this;
}
WindowBuilder& WindowBuilder::user_agent(std::string user_agent) {
    m_settings.user_agent = std::move(user_agent);
    return *this;
}
WindowBuilder& WindowBuilder::fullscreen(bool on) {
    m_settings.fullscreen = on;
    return *this;
}
WindowBuilder& WindowBuilder::resizable(bool on) {
    m_settings.resizable = on;
    return *this;
}
WindowBuilder& WindowBuilder::visible(bool on) {
    m_settings.visible = on;
    return *this;
}
WindowBuilder& WindowBuilder::inner_size(double width, double height) {
    m_settings.inner_width = width;
    m_settings.inner_height = height;
    return *this;
}
WindowBuilder& WindowBuilder::file_drop(bool on) {
    m_settings.file_drop = on;
    return *this;
}
WindowBuilder& WindowBuilder::init_script(std::string script) {
    m_settings.init_scripts.push_back(std::move(script));
    return *this;
}
WindowBuilder& WindowBuilder::data_directory(std::filesystem::path dir) {
    m_settings.data_directory = std::move(dir);
    return *this;
}

}  // namespace tovix::shell
