#include "platform/http.h"

#include <curl/curl.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "base/ascii.h"
#include "platform/proxy.h"

namespace tovix::platform {

namespace {

// Nine redirects are followed; a tenth ends the transfer with CURLE_TOO_MANY_REDIRECTS.
constexpr long kMaxRedirects = 9;
// A wish that libcurl may not meet in full, so a sink has to cope with pieces of varying length.
constexpr long kBufferSize = 512 * 1024;

// The scheme of an absolute address (the text before the first ":", when it is a valid scheme).
std::optional<std::string_view> scheme_of(std::string_view url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
    // "example.com/a:b" stops at the "/" and has no scheme, while "localhost:8080" yields
    // "localhost", which get then refuses as a scheme that is not allowed. The result is a view
    // into `url` and lives no longer than it.
    for (std::size_t i = 1; i < url.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (c == ':') return url.substr(0, i);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return std::nullopt;
}

// Gives, for example, "builder error for url (abc): relative URL without a base"; with an empty
// cause the text ends at the closing parenthesis.
std::string describe(std::string_view phrase, const std::string& url, std::string_view cause) {
    std::string text(phrase);
    text += " for url (";
    text += url;
    text += ')';
    if (!cause.empty()) {
        text += ": ";
        text += cause;
    }
    return text;
}

std::string status_description(long status, const std::string& url) {
    std::string_view kind = status >= 400 && status < 500   ? "client error"
                            : status >= 500 && status < 600 ? "server error"
                            : status >= 300 && status < 400 ? "redirection"
                            : status >= 100 && status < 200 ? "informational"
                                                            : "error";
    std::string text = "HTTP status ";
    text += kind;
    text += " (";
    text += std::to_string(status);
    if (auto reason = http_reason_phrase(status); !reason.empty()) {
        text += ' ';
        text += reason;
    }
    text += ") for url (";
    text += url;
    text += ')';
    return text;
}

void global_init() {
    // curl_global_init has to be finished before handles are used from several threads; call_once
    // makes concurrent first calls wait for it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Guards g_trusted_ca. get holds it only while copying the text, so a long download does not block
// others.
std::mutex g_trust_lock;
std::string g_trusted_ca;  // PEM; empty: the system's trust store

// Lets a unique_ptr own the handle, so that each return path of get cleans it up.
struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// What the callbacks learn while one transfer runs.
struct Transfer {
    CURL* handle = nullptr;
    const HttpBodySink* sink = nullptr;
    long status = 0;            // of the response whose headers are arriving
    bool has_location = false;  // that response names a redirect target
    bool final = false;         // the headers of the final response are complete
    // Set just before a callback aborts; it keeps the real reason, which libcurl would report only
    // as a failed write.
    std::optional<HttpError> failure;

    // The address last used, thus the redirect's target after a redirect. The text belongs to the
    // handle and is copied here.
    std::string effective_url() const {
        char* url = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url);
        return url ? url : "";
    }
};

#ifdef CURL_WRITEFUNC_ERROR
// Returning a count other than the given length stops the transfer. This constant does so for a
// piece of any length, whereas 0 differs only from a piece that holds bytes.
constexpr std::size_t kAbort = CURL_WRITEFUNC_ERROR;
#else
constexpr std::size_t kAbort = 0;
#endif

// Headers of every response pass through here, redirects included. The status of the final
// response is judged once its headers are complete, before any of its body is taken.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (t.final) return length;  // trailers
    std::string_view line(data, length);

    if (line.starts_with("HTTP/")) {
        t.status = 0;
        t.has_location = false;
        if (auto space = line.find(' '); space != std::string_view::npos) {
            t.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        }
        return length;
    }
    if (line == "\r\n" || line == "\n") {
        if (t.status >= 100 && t.status < 200) return length;                    // interim response
        if (t.status >= 300 && t.status < 400 && t.has_location) return length;  // to be followed
        t.final = true;
        if (t.status < 200 || t.status >= 300) {
            t.failure = HttpError{HttpError::Kind::Status, status_description(t.status, t.effective_url())};
            return kAbort;
        }
        return length;
    }
    if (auto colon = line.find(':');
        colon != std::string_view::npos && equal_ignoring_ascii_case(line.substr(0, colon), "location")) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
            value.remove_prefix(1);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
            value.remove_suffix(1);
        t.has_location = !value.empty();
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Bodies of redirect answers are not the download.
    if (!t.final) return length;
    // Success from the sink stands for the whole piece; there is no way to report that only part
    // was taken. Its error is handed to the caller of get under the kind Sink.
    auto taken = (*t.sink)(std::span(reinterpret_cast<const std::uint8_t*>(data), length));
    if (!taken) {
        t.failure = HttpError{HttpError::Kind::Sink, std::move(taken).error()};
        return kAbort;
    }
    return length;
}

struct ProxyChoice {
    std::string address;     // empty: a direct connection
    std::string exceptions;  // hosts reached directly after all, as libcurl reads NO_PROXY
};

// The proxy variables when any is set, else the desktop's settings, which apply their own
// exceptions.
Result<ProxyChoice> choose_proxy(const std::string& url, bool is_http) {
    const EnvironmentProxies variables = proxies_from_environment();
    if (variables.any()) {
        const auto& own = is_http ? variables.http : variables.https;
        return ProxyChoice{own ? *own : variables.all.value_or(""), variables.no_proxy.value_or("")};
    }
    auto desktop = desktop_proxy_for(url);
    if (!desktop) return unexpected(std::move(desktop).error());
    return ProxyChoice{*std::move(desktop), ""};
}

}  // namespace

Status<HttpError> http_get(const std::string& url, const HttpBodySink& sink) {
    // libcurl takes the address as a C string, which a NUL would cut short.
    if (url.find('\0') != std::string::npos) {
        return unexpected(HttpError{HttpError::Kind::Builder,
                                    describe("builder error", url, "the address holds a NUL character")});
    }
    auto scheme = scheme_of(url);
    if (!scheme)
        return unexpected(HttpError{HttpError::Kind::Builder,
                                    describe("builder error", url, "relative URL without a base")});
    const bool is_http = equal_ignoring_ascii_case(*scheme, "http");
    if (!is_http && !equal_ignoring_ascii_case(*scheme, "https")) {
        return unexpected(
            HttpError{HttpError::Kind::Builder, describe("builder error", url, "URL scheme is not allowed")});
    }

    global_init();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        return unexpected(HttpError{HttpError::Kind::Builder,
                                    describe("builder error", url, "cannot make an HTTP client")});
    CURL* h = easy.get();

    Transfer transfer;
    transfer.handle = h;
    transfer.sink = &sink;
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferSize);
    // The file receives the body exactly as sent: no encoding is asked for and none is undone.
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // No limit in time: libcurl's only default limit is the one on connecting.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    std::string trusted_ca;
    {
        std::lock_guard lock(g_trust_lock);
        trusted_ca = g_trusted_ca;
    }
    if (!trusted_ca.empty()) {
        curl_blob blob{trusted_ca.data(), trusted_ca.size(), CURL_BLOB_COPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
    // The proxy is chosen here, never by libcurl, whose order of the variables differs (it takes
    // http_proxy before HTTP_PROXY, and ignores the latter). It is chosen for the first address:
    // the redirects that follow go through the same proxy.
    auto proxy = choose_proxy(url, is_http);
    if (!proxy) {
        return unexpected(HttpError{HttpError::Kind::Send,
                                    describe("error sending request", url, std::move(proxy).error())});
    }
    curl_easy_setopt(h, CURLOPT_PROXY, proxy->address.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, proxy->exceptions.c_str());

    const CURLcode code = curl_easy_perform(h);
    if (transfer.failure) return unexpected(*std::move(transfer.failure));

    const std::string where = transfer.effective_url().empty() ? url : transfer.effective_url();
    if (code == CURLE_OK) {
        if (transfer.final) return Ok{};
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return unexpected(HttpError{HttpError::Kind::Status, status_description(status, where)});
    }

    const std::string cause = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    switch (code) {
        case CURLE_TOO_MANY_REDIRECTS:
            return unexpected(HttpError{HttpError::Kind::Redirect,
                                        describe("error following redirect", where, "too many redirects")});
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The first address was checked above, so a redirect to another scheme leads here, and
            // so does a server that answers with no HTTP status line at all.
            if (transfer.status >= 300 && transfer.status < 400 && transfer.has_location) {
                return unexpected(
                    HttpError{HttpError::Kind::Redirect,
                              describe("error following redirect", where, "URL scheme is not allowed")});
            }
            break;
        case CURLE_URL_MALFORMAT:
            if (transfer.status == 0)
                return unexpected(HttpError{HttpError::Kind::Builder, describe("builder error", url, cause)});
            return unexpected(
                HttpError{HttpError::Kind::Redirect, describe("error following redirect", where, cause)});
        default:
            break;
    }
    if (transfer.final) {
        return unexpected(
            HttpError{HttpError::Kind::Body, describe("request or response body error", where, cause)});
    }
    return unexpected(HttpError{HttpError::Kind::Send, describe("error sending request", where, cause)});
}

void http_trust_only_for_tests(std::string ca_pem) {
    std::lock_guard lock(g_trust_lock);
    g_trusted_ca = std::move(ca_pem);
}

std::string_view http_reason_phrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return {};
    }
}

}  // namespace tovix::platform
