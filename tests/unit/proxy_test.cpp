#include "platform/proxy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovix::platform {
namespace {

// The resolver speaks GLib's names of proxies; libcurl reads some of them otherwise (a bare
// "socks://" as SOCKS4, where GLib tries SOCKS5 first and lets the proxy resolve the host name).
TEST(DesktopProxy, AnswersOfTheResolverAsLibcurlTakesThem) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"direct://", ""},
        {"http://proxy.example:3128", "http://proxy.example:3128"},
        {"http://user:secret@proxy.example:3128", "http://user:secret@proxy.example:3128"},
        {"https://proxy.example:443", "https://proxy.example:443"},
        {"socks://proxy.example:1080", "socks5h://proxy.example:1080"},
        {"SOCKS5://proxy.example:1080", "socks5h://proxy.example:1080"},
        {"socks4a://proxy.example:1080", "socks4a://proxy.example:1080"},
        {"socks4://[::1]:1080", "socks4://[::1]:1080"},
        {"ftp://proxy.example:21", std::nullopt},
        {"proxy.example:3128", std::nullopt},
    };
    for (const auto& [answer, expected] : cases) {
        EXPECT_EQ(curl_proxy_of(answer), expected) << answer;
    }
}

}  // namespace
}  // namespace tovix::platform
