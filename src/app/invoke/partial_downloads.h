// The hidden partial files of the downloads: a finished one gets its real name here, and those cut
// short are removed.
#pragma once

#include <string>

#include "app/invoke/save_target.h"
#include "base/result.h"
#include "platform/partial_files.h"

namespace tovix::app::invoke {

// Gives the finished partial file its name: `first_choice` (a free name chosen earlier) unless
// something took it meanwhile, then the next free name for the target. Returns the path it got,
// or the system error's text; on failure the partial file is gone.
Result<std::string> save_partial_file(platform::PartialFile& file, const SaveTarget& target,
                                      std::string first_choice);

// For the program's start: removes from the Downloads folder the partial files that a run which
// was killed left there. Those of other runs that are alive stay.
void remove_stale_partial_downloads();

// For the program's end, its normal exit and the tray's quit alike: removes the partial files of
// the downloads still running, which then save nothing. Safe to call more than once.
void remove_running_partial_downloads();

}  // namespace tovix::app::invoke
