// The HTTP client: one GET, its body streamed to the caller as it arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovix::platform {

struct HttpError {
    enum class Kind {
        Builder,   // the address cannot be requested (scheme not allowed, malformed)
        Send,      // no response: connection, name resolution, TLS, proxy
        Redirect,  // following a redirect failed, for instance too many of them
        Body,      // the final response's body broke off
        Status,    // the final response's status is not a success (2xx)
        Sink,      // the body sink refused the data; the description is the sink's error
    };
    Kind kind;
    // "builder error for url (U): cause", "error sending request for url (U): cause",
    // "error following redirect for url (U): too many redirects",
    // "request or response body error for url (U): cause",
    // "HTTP status client error (404 Not Found) for url (U)".
    std::string description;
};

// Receives the body piece by piece; an error stops the transfer.
using HttpBodySink = std::function<Status<>(std::span<const std::uint8_t>)>;

// Sends a GET for the address and hands the final response's body to `sink`. Redirects are
// followed (nine of them; a tenth fails); the proxy is the system's (platform/proxy.h: the
// environment's variables, else the desktop's settings), chosen for the first address and kept
// through the redirects; nothing is decoded (the body arrives as the server sends it), there are
// no time limits and only http and https are allowed. The address is given to libcurl as it is:
// read it with parse_absolute_url first. Blocks the calling thread until the transfer ends.
// Thread-safe; every call has a connection of its own.
Status<HttpError> http_get(const std::string& url, const HttpBodySink& sink);

// From now on every request trusts the certificates that this CA (PEM text) signed, and no
// other; an empty text gives back the system's trust store. For tests that run a TLS server with
// a certificate of their own on the loopback interface: the program itself never calls it, and
// nothing in the environment can do what it does.
void http_trust_only_for_tests(std::string ca_pem);

// The standard reason phrase of a status code, or an empty text for an unknown code.
std::string_view http_reason_phrase(long status);

}  // namespace tovix::platform
