// The text of a system error number, as every layer puts it into errors and replies.
#pragma once

#include <string>

namespace tovix::platform {

// The system's message for an error number followed by " (os error N)", in English whatever the
// user's locale.
std::string os_error_text(int code);

}  // namespace tovix::platform
