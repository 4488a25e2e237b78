// The address parser, on any text: an address it accepts comes out in a standard form that holds
// only printable ASCII and reads back as itself; a rejected one gets one of the parser's messages.
#include "platform/url.h"

#include <set>

#include "check.h"

using namespace tovix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::set<std::string> messages = {
        "relative URL without a base",
        "empty host",
        "invalid port number",
        "invalid IPv4 address",
        "invalid IPv6 address",
        "invalid domain character",
        "invalid international domain name",
    };
    const std::string_view text = fuzz::text_of(data, size);
    auto parsed = platform::parse_absolute_url(text);
    if (!parsed) {
        fuzz::require(messages.contains(parsed.error()), "an error is one of the parser's messages",
                      parsed.error());
        return 0;
    }
    if (!parsed->starts_with("http://") && !parsed->starts_with("https://")) {
        fuzz::require(*parsed == text, "an address of another scheme comes back as given");
        return 0;
    }
    for (char c : *parsed) {
        fuzz::require(c > 0x20 && c < 0x7F, "the standard form is printable ASCII", *parsed);
    }
    auto again = platform::parse_absolute_url(*parsed);
    fuzz::require(again.ok(), "the standard form reads", *parsed);
    fuzz::require(*again == *parsed, "the standard form reads back as itself", *parsed + " -> " + *again);
    return 0;
}
