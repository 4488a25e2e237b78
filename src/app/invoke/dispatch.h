// The application's command handler and the two command tasks it starts.
#pragma once

#include <memory>

#include "app/invoke/recent_saves.h"
#include "shell/invoke.h"

namespace tovix::app::invoke {

// Starts the command named in the message as a task of its own and returns at once; any other
// name is rejected with "command <name> not found". Names compare exactly. The page's own saves
// are recorded in `saves`, where the web view's downloads look for them.
void dispatch_command(shell::InvokeMessage msg, shell::InvokeResolver resolver,
                      std::shared_ptr<RecentSaves> saves);

// The command tasks: read `params`, run the command and reply once (null, or the error text).
// Each blocks its thread until the command has ended.
void run_download_file_command(shell::InvokeMessage msg, shell::InvokeResolver resolver);
void run_download_file_by_binary_command(shell::InvokeMessage msg, shell::InvokeResolver resolver,
                                         RecentSaves& saves);

}  // namespace tovix::app::invoke
