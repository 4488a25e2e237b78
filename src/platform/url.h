// Web addresses read by the rules that browsers follow (the WHATWG URL standard), so that an address
// a page made with `new URL` reads the same here.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tovix::platform {

// Reads an absolute address and gives its serialization: scheme and host in lower case (a host
// of other scripts in its ASCII form, an IP address in its canonical form), the scheme's default
// port left out, dot segments of the path resolved, and the characters that may not stand in an
// address percent-encoded. http and https addresses are read whole; of other schemes only the
// scheme is read, and the address comes back as given.
// The errors are the parser's messages: "relative URL without a base", "empty host",
// "invalid port number", "invalid IPv4 address", "invalid IPv6 address",
// "invalid domain character" and "invalid international domain name".
Result<std::string> parse_absolute_url(std::string_view input);

}  // namespace tovix::platform
