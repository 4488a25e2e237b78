// What a Builder collects, shared between the interface and the backend that runs it.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "shell/app.h"

namespace tovix::shell {

struct AppDefinition {
    std::optional<Menu> menu;
    std::vector<MenuEventHandler> menu_handlers;
    std::optional<Tray> tray;
    std::vector<TrayEventHandler> tray_handlers;
    std::vector<std::unique_ptr<Plugin>> plugins;
    InvokeHandler invoke_handler;
    SetupHook setup;
    std::vector<WindowEventHandler> window_handlers;
    std::shared_ptr<DownloadDelegate> download_delegate;
};

// The handler a builder starts with: it rejects every command, naming it.
void reject_all_commands(InvokeMessage message, InvokeResolver resolver);

}  // namespace tovix::shell
