#include "platform/system_error.h"

#include <locale.h>

#include <cstring>

namespace tovix::platform {

std::string os_error_text(int code) {
    // Error texts go into replies, which read the same whatever language the user's locale has;
    // the program's locale may have been set from the environment by the toolkit.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    const char* text = c_locale ? ::strerror_l(code, c_locale) : nullptr;
    std::string result = text ? text : "Unknown error " + std::to_string(code);
    result += " (os error ";
    result += std::to_string(code);
    result += ')';
    return result;
}

}  // namespace tovix::platform
