// The process environment.
#pragma once

#include <optional>
#include <string>

namespace tovix::platform {

// The value of the variable, or none when it is unset. The environment is read at every call.
std::optional<std::string> environment_variable(const char* name);

}  // namespace tovix::platform
