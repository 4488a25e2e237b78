#include "platform/url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tovix::platform {
namespace {

TEST(UrlTest, AddressesAreGivenInTheirStandardForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://example.com", "http://example.com/"},
        {"HTTPS://EXAMPLE.com:443/A", "https://example.com/A"},
        {"http://example.com:080/", "http://example.com/"},
        {"http://example.com:8080", "http://example.com:8080/"},
        {"http://example.com:/a", "http://example.com/a"},
        {"  http://example.com/a\tb\n  ", "http://example.com/ab"},
        {"http:example.com/a", "http://example.com/a"},
        {"http:///example.com/a", "http://example.com/a"},
        {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
        {"http://example.com/a/./b/../../c", "http://example.com/c"},
        {"http://example.com/a/%2e%2E/b/.", "http://example.com/b/"},
        {"http://example.com/..", "http://example.com/"},
        {"http://example.com/a b\"<>`{}", "http://example.com/a%20b%22%3C%3E%60%7B%7D"},
        {"http://example.com/\xc3\xa4?\xc3\xa4 '#\xc3\xa4 `",
         "http://example.com/%C3%A4?%C3%A4%20%27#%C3%A4%20%60"},
        {"http://example.com/?", "http://example.com/?"},
        {"http://u s:p@ss@example.com/", "http://u%20s:p%40ss@example.com/"},
        {"http://:@example.com/", "http://example.com/"},
        {"http://ex%41mple.com/", "http://example.com/"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://0177.0.0.1./", "http://127.0.0.1/"},
        {"http://1.2.3/", "http://1.2.0.3/"},
        {"http://[0:0::1]:81/", "http://[::1]:81/"},
        {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        {"http://b\xc3\xbc"
         "cher.example/",
         "http://xn--bcher-kva.example/"},
        {"http://B\xc3\x9c"
         "CHER.example/",
         "http://xn--bcher-kva.example/"},
        {"http://xn--bcher-kva.example/", "http://xn--bcher-kva.example/"},
        {"http://a_b.example/", "http://a_b.example/"},
        {"http://1.2.3.4.example/", "http://1.2.3.4.example/"},
        // Other schemes are only checked for being absolute; their refusal comes later.
        {"ftp://exa mple/", "ftp://exa mple/"},
        {"mailto:a@b", "mailto:a@b"},
        {" mailto:a@b ", " mailto:a@b "},
    };
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        auto parsed = parse_absolute_url(given);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(*parsed, expected);
        // The standard form reads back as itself.
        auto again = parse_absolute_url(*parsed);
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(*again, *parsed);
    }
}

TEST(UrlTest, TheParsersMessages) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "relative URL without a base"},
        {"files/a.zip", "relative URL without a base"},
        {"/a.zip", "relative URL without a base"},
        {"//example.com/a", "relative URL without a base"},
        {"1http://example.com/", "relative URL without a base"},
        {"http://", "empty host"},
        {"http://:80/", "empty host"},
        {"http://user@/a", "empty host"},
        {"http://?q", "empty host"},
        {"http://example.com:70000/", "invalid port number"},
        {"http://example.com:65536/", "invalid port number"},
        {"http://example.com:8o/", "invalid port number"},
        {"http://example.com:-1/", "invalid port number"},
        {"http://example.com:80:80/", "invalid port number"},
        {"http://256.0.0.1/", "invalid IPv4 address"},
        {"http://1.2.3.4.5/", "invalid IPv4 address"},
        {"http://1.2.3.256/", "invalid IPv4 address"},
        {"http://09.1.1.1/", "invalid IPv4 address"},
        {"http://example.0x/", "invalid IPv4 address"},
        {"http://4294967296/", "invalid IPv4 address"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://[::1:]/", "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
        {"http://[1::2::3]/", "invalid IPv6 address"},
        {"http://[::1.2.3]/", "invalid IPv6 address"},
        {"http://[::01.2.3.4]/", "invalid IPv6 address"},
        {"http://[12345::]/", "invalid IPv6 address"},
        {"http://[]/", "invalid IPv6 address"},
        {"http://exa mple.com/", "invalid domain character"},
        {"http://exa%20mple.com/", "invalid domain character"},
        {"http://a<b/", "invalid domain character"},
        {"http://a^b/", "invalid domain character"},
        {"http://a|b/", "invalid domain character"},
        {"http://a%/", "invalid domain character"},
        {"http://a%00b/", "invalid domain character"},
        {"http://ex]ample.com/", "invalid domain character"},
        {"http://xn--a.example/", "invalid international domain name"},
        {"http://a%ffb/", "invalid international domain name"},
        {"http://\xe2\x80\xae"
         "evil.example/",
         "invalid international domain name"},
    };
    for (const auto& [given, message] : cases) {
        SCOPED_TRACE(given);
        auto parsed = parse_absolute_url(given);
        ASSERT_FALSE(parsed.ok()) << *parsed;
        EXPECT_EQ(parsed.error(), message);
    }
}

}  // namespace
}  // namespace tovix::platform
