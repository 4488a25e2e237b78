/*
 * Runs downloads end to end against servers on the loopback interface and compares the returned
 * status or reply, the scripts the window received and the files left in the download folder. The
 * handlers given to TestServer decide what goes over the wire, broken answers included.
 * DownloadTest calls download_file directly and can look at the results as soon as it returns,
 * while DownloadTaskTest sends the command through dispatch_command and has to wait for a reply
 * script. Handlers run on the server's threads, so whatever they capture by reference is declared
 * before the server and outlives it.
 */
#include "app/invoke/download.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/invoke/dispatch.h"
#include "fake_shell.h"
#include "json/value.h"
#include "platform/http.h"
#include "shell/invoke.h"
#include "test_env.h"
#include "test_tls.h"

namespace tovix::app::invoke {
namespace {

// Whole scripts, compared character for character. They hold the English messages, so the tests
// need a LANG that does not select Chinese.
const std::string kStart = "dorvToast(\"Start downloading~\");";
const std::string kSuccess = "dorvToast(\"Download successful, saved to download directory~\");";
const std::string kFailure = "dorvToast(\"Download failed, please check your network connection~\");";

// The same size and seed give the same bytes, so a test can compare a whole file with what the
// handler sent, and different seeds keep bodies apart. The unsigned arithmetic wraps by
// definition.
std::string pattern_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat in short cycles:
        // with an odd factor and an odd increment the lowest bit just alternates.
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

// A loopback HTTP server for the tests: every connection gets a thread of its own, which reads
// the request's head and hands it to the handler; the handler writes whatever answer it likes, well
// formed or not, and the connection is closed when it returns.
class TestServer {
public:
    struct Request {
        std::string target;  // as in the request line: a path, or a whole address for a proxy
        std::map<std::string, std::string> headers;  // names in lower case
        // The raw bytes up to the blank line, and past it if more came in the same read.
        std::string head;
    };
    using Handler = std::function<void(int fd, const Request& request)>;

    explicit TestServer(Handler handler) : m_handler(std::move(handler)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so the kernel picks a free one at bind, and getsockname reads it back
        // below. Tests running side by side therefore do not compete for a fixed port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 64) != 0) {
            throw std::runtime_error("cannot listen on the loopback interface");
        }
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started in the body and not in the initialiser list, because accept_loop uses
        // m_connections, which is declared after m_acceptor and would not be built yet. The socket
        // is listening by now, so a client may connect before the thread first runs.
        m_acceptor = std::thread([this] { accept_loop(); });
    }
    // The order matters. The shutdown makes the blocked accept4 fail, which ends accept_loop, and
    // m_connections stops growing only after that join, so it can be walked then. Joining the
    // connections waits for handlers still running: one that blocks has to be released before the
    // server is destroyed. The listener is closed last, so that its number cannot be reused while
    // the accepting thread may still use it.
    ~TestServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_acceptor.join();
        for (auto& thread : m_connections) thread.join();
        ::close(m_listener);
    }

    int port() const { return m_port; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Returns a copy taken under the lock, so a test can read it while connections go on adding
    // requests.
    std::vector<Request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // One send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL
    // turns a client that has hung up into an error instead of a SIGPIPE, which would end the test
    // process. An error drops the remaining data quietly.
    static void send_all(int fd, std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // A complete answer with a body of known length.
    static void respond(int fd, const std::string& status, std::string_view body,
                        const std::string& headers = "") {
        // The extra headers are either empty or whole lines that each end in CRLF, as redirect
        // passes them, because the blank line that closes the head follows them directly.
        send_all(fd, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n" + headers + "\r\n");
        send_all(fd, body);
    }
    // The location goes out as given, so it can be a path such as /r/8 or a whole address with
    // another scheme.
    static void redirect(int fd, const std::string& location) {
        respond(fd, "302 Found", "", "Location: " + location + "\r\n");
    }

private:
    void accept_loop() {
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            // Any failure ends the loop, which is how the destructor stops it.
            if (fd < 0) return;
            // The descriptor belongs to this thread, which closes it whichever way serve returns.
            // A handler must therefore not close it, or it would be closed twice.
            m_connections.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
        }
    }

    void serve(int fd) {
        Request request;
        char buffer[4096];
        // A head may arrive in several pieces, so reading goes on until its blank line is there. A
        // client that leaves earlier is neither recorded in m_requests nor handed to the handler.
        while (request.head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.head.append(buffer, static_cast<std::size_t>(n));
        }
        std::istringstream lines(request.head.substr(0, request.head.find("\r\n\r\n")));
        std::string line;
        std::getline(lines, line);
        // The temporary stream holds its own copy of the line, so line itself can take the method,
        // which is then dropped, and the second word becomes the target: "GET /r/9 HTTP/1.1" gives
        // /r/9.
        std::istringstream(line) >> line >> request.target;
        while (std::getline(lines, line)) {
            // getline stops at the line feed and leaves the carriage return in place.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        {
            // Recorded before the handler runs, so a client that has received any part of an
            // answer is already counted, and a test can see a request whose handler is still
            // blocked. The lock is released before the handler is called, so a slow one holds up
            // neither requests() nor other connections.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        m_handler(fd, request);
        // Let the client read everything before the connection goes.
        ::shutdown(fd, SHUT_WR);
        // Closing a socket that still has unread input makes the kernel send a reset, which can
        // destroy data the client has not read yet. Reading until the client closes its side
        // avoids that.
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    }

    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;  // touched by the accepting thread only, until it ends
    // Guards m_requests, and is mutable so that the const requests() can lock it.
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};

// The number at the end of a path such as /r/12.
int number_in(const std::string& target) { return std::stoi(target.substr(target.rfind('/') + 1)); }

class DownloadTest : public test::EnvTest {
protected:
    // window is made from app, which works because app is declared before it and so is built
    // first.
    DownloadTest() : window(app.add_window("dorv")) {}

    // Runs on the test's own thread. When it returns the download is over, so the scripts and
    // files can be checked without waiting.
    Status<> download(const std::string& url, const std::string& filename) {
        return download_file(app, DownloadFileParams{url, filename});
    }

    // A fresh window "dorv", so that each case of a table sees only its own toasts.
    void new_window() { window = app.add_window("dorv"); }

    // Files that are not hidden partial files.
    std::vector<std::string> visible_downloads() const {
        std::vector<std::string> names;
        for (auto& name : env.download_names()) {
            if (!name.starts_with('.')) names.push_back(name);
        }
        return names;
    }

    // Compares the window's whole list of scripts, so a window that has already seen another
    // download makes it fail: call new_window() first in that case. The ASSERT leaves this helper
    // and not the calling test.
    void expect_failure(const Status<>& result, const std::string& error) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), error);
        EXPECT_EQ(window->scripts(), (std::vector<std::string>{kStart, kFailure}));
    }

    test::FakeApp app;
    // Shared with app, so the scripts can still be read after app has removed the window.
    std::shared_ptr<test::FakeWindow> window;
};

TEST_F(DownloadTest, SavesTheBodyAndReportsStartThenSuccess) {
    // 3 MiB and 17 bytes make 3145745, so the body comes in many pieces and does not fill a round
    // buffer size evenly at its end.
    const std::string body = pattern_bytes(3 * 1024 * 1024 + 17, 1);
    TestServer server([&](int fd, const TestServer::Request&) { TestServer::respond(fd, "200 OK", body); });
    // Names already taken keep their content; the download gets the next free name.
    env.write_download("report.pdf", "old");
    env.write_download("report-1.pdf", "older");

    auto result = download(server.url("/report"), "report.pdf");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(window->scripts(), (std::vector<std::string>{kStart, kSuccess}));
    // The list is sorted, and '-' comes before '.', hence report-1.pdf before report.pdf. Hidden
    // partial files would be listed too, so this also shows that none is left.
    EXPECT_EQ(env.download_names(), (std::vector<std::string>{"report-1.pdf", "report-2.pdf", "report.pdf"}));
    EXPECT_EQ(env.read_download("report-2.pdf"), body);
    EXPECT_EQ(env.read_download("report.pdf"), "old");
    EXPECT_EQ(env.read_download("report-1.pdf"), "older");
}

TEST_F(DownloadTest, EmptyBodiesGiveEmptyFiles) {
    // Three ways of having no body: a 204 without a length, a length of zero, and a chunked answer
    // whose first chunk is the closing one. No body data reaches the client in any of them, so the
    // file has to come into being without a single byte to write.
    TestServer server([](int fd, const TestServer::Request& request) {
        if (request.target == "/none") {
            TestServer::send_all(fd, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        } else if (request.target == "/chunked") {
            TestServer::send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
        } else {
            TestServer::respond(fd, "200 OK", "");
        }
    });
    ASSERT_TRUE(download(server.url("/none"), "a.txt").ok());
    ASSERT_TRUE(download(server.url("/zero"), "b.txt").ok());
    ASSERT_TRUE(download(server.url("/chunked"), "c.txt").ok());
    EXPECT_EQ(env.download_names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(env.read_download(name), "") << name;
}

// The body is only labelled as gzip and its rest is pattern bytes, so an attempt to decode it
// would fail or change it. The first four bytes are given with their length because the last of
// them is zero, where a plain C string would end.
TEST_F(DownloadTest, SendsAPlainGetAndKeepsTheBodyAsSent) {
    // A compressed body stays compressed: nothing is asked for and nothing is decoded.
    const std::string gzip_bytes = std::string("\x1f\x8b\x08\x00", 4) + pattern_bytes(300, 2);
    TestServer server([&](int fd, const TestServer::Request&) {
        TestServer::respond(fd, "200 OK", gzip_bytes, "Content-Encoding: gzip\r\n");
    });
    ASSERT_TRUE(download(server.url("/packed?x=1"), "packed.bin").ok());
    EXPECT_EQ(env.read_download("packed.bin"), gzip_bytes);

    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests()[0];
    EXPECT_TRUE(request.head.starts_with("GET /packed?x=1 HTTP/1.1\r\n")) << request.head;
    std::set<std::string> names;
    for (const auto& [name, value] : request.headers) names.insert(name);
    // The whole set of names is compared, so any header the client adds, such as user-agent or
    // accept-encoding, breaks this check.
    EXPECT_EQ(names, (std::set<std::string>{"accept", "host"})) << request.head;
    EXPECT_EQ(request.headers.at("accept"), "*/*");
}

TEST_F(DownloadTest, HostileNamesLandDirectlyInDownloads) {
    TestServer server([](int fd, const TestServer::Request&) { TestServer::respond(fd, "200 OK", "data"); });
    // The cases share one folder and run in this order, which gives the numbers: the first three
    // names all come down to setup.exe and are saved as setup.exe, setup-1.exe and setup-2.exe.
    // Both kinds of slash separate folders, and a drive prefix such as D: is dropped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../../setup.exe", "setup.exe"}, {"C:\\Windows\\setup.exe", "setup-1.exe"},
        {"D:setup.exe", "setup-2.exe"},   {"/etc/passwd", "passwd"},
        {"a/b\\..\\c.txt", "c.txt"},      {"..\\..\\z:evil.sh", "evil.sh"},
    };
    for (const auto& [given, saved] : cases) {
        SCOPED_TRACE(given);
        ASSERT_TRUE(download(server.url("/f"), given).ok());
        EXPECT_EQ(env.read_download(saved), "data");
    }
    EXPECT_EQ(env.download_names(), (std::vector<std::string>{"c.txt", "evil.sh", "passwd", "setup-1.exe",
                                                              "setup-2.exe", "setup.exe"}));
    // Nothing was written beside the Downloads folder.
    std::vector<std::string> in_home;
    for (const auto& entry : std::filesystem::directory_iterator(env.home())) {
        in_home.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(in_home, (std::vector<std::string>{"Downloads"}));
}

TEST_F(DownloadTest, UnusableNamesFetchNothing) {
    TestServer server([](int fd, const TestServer::Request&) { TestServer::respond(fd, "200 OK", "data"); });
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "\"\""},
        {".", "\".\""},
        {"..", "\"..\""},
        {"folder/", "\"folder/\""},
        {"folder\\..", "\"folder\\\\..\""},
        {"C:", "\"C:\""},
        {std::string("a\0b.txt", 7), "\"a\\u0000b.txt\""},
    };
    for (const auto& [given, quoted] : cases) {
        SCOPED_TRACE(quoted);
        new_window();
        expect_failure(download(server.url("/f"), given), "invalid file name: " + quoted);
    }
    // The name is checked before anything is requested, though after the start toast, which
    // expect_failure demands as well.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(env.download_names().empty());
}

TEST_F(DownloadTest, NineRedirectsAreFollowedATenthFails) {
    TestServer server([&](int fd, const TestServer::Request& request) {
        // The number is the count of redirects still to come: /r/9 leads through /r/8 and so on to
        // /r/0, which makes nine redirects and ten requests.
        const int n = number_in(request.target);
        if (n == 0) {
            TestServer::respond(fd, "200 OK", "the end");
        } else {
            TestServer::redirect(fd, "/r/" + std::to_string(n - 1));
        }
    });
    ASSERT_TRUE(download(server.url("/r/9"), "nine.txt").ok());
    EXPECT_EQ(env.read_download("nine.txt"), "the end");
    EXPECT_EQ(server.requests().size(), 10u);

    new_window();
    // Nine redirects lead from /r/10 to /r/1, whose own redirect to /r/0 would be the tenth. /r/0
    // is not requested, so this download makes ten requests as well, twenty in total, and the
    // error names /r/1, the address that sent the redirect too many.
    expect_failure(
        download(server.url("/r/10"), "ten.txt"),
        "Network Error: error following redirect for url (" + server.url("/r/1") + "): too many redirects");
    EXPECT_EQ(server.requests().size(), 20u);
    EXPECT_EQ(env.download_names(), (std::vector<std::string>{"nine.txt"}));
}

TEST_F(DownloadTest, AnErrorStatusIsAFailedDownload) {
    TestServer server([](int fd, const TestServer::Request& request) {
        // Has to come before number_in, which throws for a path that does not end in a number.
        if (request.target == "/moved") return TestServer::redirect(fd, "/status/404");
        const int status = number_in(request.target);
        TestServer::respond(fd, std::to_string(status) + " Whatever The Server Says",
                            "<html>error page</html>");
    });
    // The reason named is the standard one, whatever the server wrote.
    const std::vector<std::pair<int, std::string>> cases = {
        {404, "client error (404 Not Found)"},
        {403, "client error (403 Forbidden)"},
        {500, "server error (500 Internal Server Error)"},
        {503, "server error (503 Service Unavailable)"},
        {300, "redirection (300 Multiple Choices)"},  // a redirect without a target
    };
    for (const auto& [status, text] : cases) {
        SCOPED_TRACE(status);
        new_window();
        const std::string url = server.url("/status/" + std::to_string(status));
        expect_failure(download(url, "page.html"),
                       "Network Error: HTTP status " + text + " for url (" + url + ")");
    }
    // A redirect to an error names the address that answered with it.
    new_window();
    expect_failure(download(server.url("/moved"), "page.html"),
                   "Network Error: HTTP status client error (404 Not Found) for url (" +
                       server.url("/status/404") + ")");
    // Each of these answers carried a body or led to one that did, and no error page may end up as
    // a file.
    EXPECT_TRUE(env.download_names().empty());
}

TEST_F(DownloadTest, AConnectionCutInTheBodyLeavesNoFile) {
    TestServer server([](int fd, const TestServer::Request&) {
        // A million bytes are promised and 600000 sent, so the length is what tells the client
        // that the body is incomplete. The failure comes after the status was accepted and much of
        // the body received.
        TestServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
        TestServer::send_all(fd, pattern_bytes(600000, 3));
    });
    auto result = download(server.url("/big.zip"), "big.zip");
    ASSERT_FALSE(result.ok());
    // The text after the prefix comes from the HTTP library and may vary, so just the beginning is
    // compared.
    EXPECT_TRUE(result.error().starts_with("Network Error: request or response body error for url (" +
                                           server.url("/big.zip") + "): "))
        << result.error();
    EXPECT_EQ(window->scripts(), (std::vector<std::string>{kStart, kFailure}));
    EXPECT_TRUE(env.download_names().empty());
}

TEST_F(DownloadTest, NoAnswerIsASendError) {
    // The handler returns without writing, so the connection ends before the first byte of an
    // answer.
    TestServer silent([](int, const TestServer::Request&) {});
    auto closed = download(silent.url("/x"), "x.bin");
    ASSERT_FALSE(closed.ok());
    EXPECT_TRUE(closed.error().starts_with("Network Error: error sending request for url (" +
                                           silent.url("/x") + "): "))
        << closed.error();

    // A port that nobody listens on any more.
    int port;
    {
        // The inner block destroys the server, which closes its listener, so the connection to the
        // port that is left is refused.
        TestServer gone([](int, const TestServer::Request&) {});
        port = gone.port();
    }
    new_window();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    auto refused = download(url, "x.bin");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("Network Error: error sending request for url (" + url + "): "))
        << refused.error();
    EXPECT_EQ(window->scripts(), (std::vector<std::string>{kStart, kFailure}));
    EXPECT_TRUE(env.download_names().empty());
}

TEST_F(DownloadTest, AddressesThatCannotBeFetched) {
    // An address the parser rejects gives the parser's words alone, while one that parses but has
    // another scheme gives a builder error with the address in it. The numbers lie just outside
    // their ranges or well beyond: a port ends at 65535, so 70000 fails, and a part of an IPv4
    // address ends at 255, so 256 fails.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"files/a.zip", "relative URL without a base"},
        {"//127.0.0.1/a.zip", "relative URL without a base"},
        {"", "relative URL without a base"},
        {"http://", "empty host"},
        {"https://:443/a.zip", "empty host"},
        {"http://user:pw@/a.zip", "empty host"},
        // Read as the page reads addresses, with the parser's message alone.
        {"http://127.0.0.1:70000/a", "invalid port number"},
        {"http://exa mple.com/", "invalid domain character"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://256.0.0.1/", "invalid IPv4 address"},
        {"http://xn--a.example/", "invalid international domain name"},
        {"ftp://127.0.0.1/a.zip",
         "Network Error: builder error for url (ftp://127.0.0.1/a.zip): URL scheme is not allowed"},
        {"mailto:someone@example.invalid",
         "Network Error: builder error for url (mailto:someone@example.invalid): URL scheme is not allowed"},
        {"file:///etc/passwd",
         "Network Error: builder error for url (file:///etc/passwd): URL scheme is not allowed"},
    };
    for (const auto& [url, error] : cases) {
        SCOPED_TRACE(url);
        new_window();
        expect_failure(download(url, "a.zip"), error);
    }
    // The request goes to the address in its standard form: never one cut short at a NUL.
    TestServer echo([](int fd, const TestServer::Request& request) {
        // The target comes back as the body, so the saved file shows exactly what was asked for.
        TestServer::respond(fd, "200 OK", request.target);
    });
    const std::string port = std::to_string(echo.port());
    // The length 6 counts the slash, a, the zero byte, b, the space and c. The zero byte and the
    // space have to arrive as %00 and %20.
    ASSERT_TRUE(download("http://127.0.0.1:" + port + std::string("/a\0b c", 6), "nul.txt").ok());
    // The outer blank and line feed go, and the scheme is read in any case. In the path "." drops
    // out, ".." removes y, and %2E%2e counts as another ".." that removes x, which leaves /z. The
    // quotes become %22, and the part from # on is not sent.
    ASSERT_TRUE(download(" HTTP://127.0.0.1:" + port + "/x/./y/../%2E%2e/z?q=\"1\"#f\n", "dots.txt").ok());
    EXPECT_EQ(env.read_download("nul.txt"), "/a%00b%20c");
    EXPECT_EQ(env.read_download("dots.txt"), "/z?q=%221%22");
    // A redirect to another scheme is refused as well, naming the address refused.
    TestServer server(
        [](int fd, const TestServer::Request&) { TestServer::redirect(fd, "file:///etc/passwd"); });
    new_window();
    // Here the address in the error is the target of the redirect. With too many redirects it is
    // the address that sent the last one.
    expect_failure(
        download(server.url("/to-file"), "passwd"),
        "Network Error: error following redirect for url (file:///etc/passwd): URL scheme is not allowed");
    EXPECT_EQ(env.download_names(), (std::vector<std::string>{"dots.txt", "nul.txt"}));
}

TEST_F(DownloadTest, AServerThatDoesNotSpeakHttpIsASendError) {
    TestServer server([](int fd, const TestServer::Request&) {
        TestServer::send_all(fd, "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n");
    });
    auto result = download(server.url("/a.bin"), "a.bin");
    ASSERT_FALSE(result.ok());
    const std::string prefix =
        "Network Error: error sending request for url (" + server.url("/a.bin") + "): ";
    EXPECT_TRUE(result.error().starts_with(prefix)) << result.error();
    // The prefix alone would tell the user nothing about the cause, so some text has to follow it.
    EXPECT_GT(result.error().size(), prefix.size()) << "libcurl's message is missing";
    EXPECT_EQ(result.error().find("redirect"), std::string::npos) << result.error();
    EXPECT_EQ(window->scripts(), (std::vector<std::string>{kStart, kFailure}));
    EXPECT_TRUE(env.download_names().empty());
}

TEST_F(DownloadTest, ARedirectsOwnBodyIsNeverSaved) {
    // Large enough to reach the client in several pieces.
    const std::string redirect_body = pattern_bytes(300 * 1024, 5);
    TestServer server([&](int fd, const TestServer::Request& request) {
        if (request.target == "/moved") {
            return TestServer::respond(fd, "301 Moved Permanently", redirect_body, "Location: /file\r\n");
        }
        if (request.target == "/moved-chunked") {
            // The chunked form gives no length in advance: five bytes, then the closing chunk. If
            // the client wrote them, b.txt would begin with abcde.
            TestServer::send_all(fd,
                                 "HTTP/1.1 302 Found\r\nLocation: /file\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "5\r\nabcde\r\n0\r\n\r\n");
            return;
        }
        TestServer::respond(fd, "200 OK", "the file");
    });
    ASSERT_TRUE(download(server.url("/moved"), "a.txt").ok());
    ASSERT_TRUE(download(server.url("/moved-chunked"), "b.txt").ok());
    EXPECT_EQ(env.read_download("a.txt"), "the file");
    EXPECT_EQ(env.read_download("b.txt"), "the file");
    EXPECT_EQ(env.download_names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A proxy that only tunnels: CONNECT host:port is answered by a connection to 127.0.0.1:port.
void tunnel(int client, const TestServer::Request& request) {
    // Plain requests get a 405, so a download through this proxy can succeed only if the client
    // asked for a tunnel.
    if (!request.head.starts_with("CONNECT "))
        return TestServer::respond(client, "405 Method Not Allowed", "");
    const int port = std::stoi(request.target.substr(request.target.rfind(':') + 1));
    // This descriptor belongs to the function and is closed on each way out after this point. The
    // client's is closed by the server's connection thread.
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(upstream);
        return TestServer::respond(client, "502 Bad Gateway", "");
    }
    // From here on bytes are passed along unchanged in both directions, so the request inside the
    // TLS connection does not show up in this proxy's requests().
    TestServer::send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    char buffer[16384];
    for (bool open = true; open;) {
        // Ten seconds without a byte from either side, or a poll error, end the tunnel. Otherwise
        // a stuck peer would keep this thread alive, and the server's destructor waits for it.
        if (::poll(fds, 2, 10000) <= 0) break;
        for (int i = 0; i < 2 && open; ++i) {
            // Hang-ups and errors are let through to recv, which then returns zero or less and
            // ends the loop. Skipping them would make poll return at once, again and again.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                open = false;
            } else {
                // 1 - i is the other end: what is read from the client at 0 goes to the upstream
                // at 1, and the reverse.
                TestServer::send_all(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n)));
            }
        }
    }
    ::close(upstream);
}

TEST_F(DownloadTest, HttpsIsSavedOnlyFromACertifiedServer) {
    test::TlsServer server([](const std::string& head) {
        // The body tells whether the method and path arrived as expected, so comparing the saved
        // file checks the request too.
        const std::string body = head.starts_with("GET /a.bin ") ? "over TLS" : "wrong request";
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    });
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/a.bin";
    // Nothing on the machine trusts the server's authority: refused, no request made, no file.
    auto refused = download(url, "a.bin");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("Network Error: error sending request for url (" + url + "): "))
        << refused.error();
    EXPECT_EQ(window->scripts(), (std::vector<std::string>{kStart, kFailure}));
    // The certificate is refused during the handshake, before any HTTP request is sent.
    EXPECT_EQ(server.requests(), 0);
    EXPECT_TRUE(env.download_names().empty());

    platform::http_trust_only_for_tests(server.ca_pem());
    // A null pointer with a deleter: the deleter still runs at the end of the scope, also when an
    // ASSERT returns early. Without it the test authority would stay in force for later tests in
    // the same process.
    std::shared_ptr<void> trust_again_the_system(nullptr,
                                                 [](void*) { platform::http_trust_only_for_tests(""); });
    new_window();
    auto saved = download(url, "a.bin");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(window->scripts(), (std::vector<std::string>{kStart, kSuccess}));
    EXPECT_EQ(env.read_download("a.bin"), "over TLS");

    // Through the proxy named for https, which only ever sees the tunnel; the name is checked
    // against the certificate all the same.
    TestServer proxy(tunnel);
    env.set("HTTPS_PROXY", proxy.url(""));
    const std::string port = std::to_string(server.port());
    // Names under .invalid are reserved and do not resolve, so success shows that the client left
    // the name to the proxy instead of looking it up itself.
    ASSERT_TRUE(download("https://tls.tovix.invalid:" + port + "/a.bin", "b.bin").ok());
    EXPECT_EQ(env.read_download("b.bin"), "over TLS");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, "tls.tovix.invalid:" + port);
    new_window();
    auto wrong_name = download("https://other.tovix.invalid:" + port + "/a.bin", "c.bin");
    ASSERT_FALSE(wrong_name.ok());
    EXPECT_TRUE(wrong_name.error().starts_with(
        "Network Error: error sending request for url (https://other.tovix.invalid:" + port + "/a.bin): "))
        << wrong_name.error();
    // The proxy saw a second CONNECT, but the TLS server still counts two requests, those for
    // a.bin and b.bin: the name failed against the certificate before a request was sent.
    EXPECT_EQ(proxy.requests().size(), 2u);
    EXPECT_EQ(server.requests(), 2);
    EXPECT_EQ(env.download_names(), (std::vector<std::string>{"a.bin", "b.bin"}));
}

TEST_F(DownloadTest, AFolderThatCannotHoldTheFile) {
    TestServer server([](int fd, const TestServer::Request&) { TestServer::respond(fd, "200 OK", "data"); });
    // Tests run as root, where permissions do not stop a write; a Downloads path that is a regular
    // file, or one below a regular file, refuses it for any user.
    const auto plain_file = env.root() / "not-a-folder";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the first case uses it.
    std::ofstream(plain_file) << "x";
    // The errors are the system's own with their Linux numbers, 20 for ENOTDIR and 2 for ENOENT.
    // They carry no "Network Error" prefix, which sets a local failure apart from one of the
    // transfer.
    const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {plain_file, "Not a directory (os error 20)"},
        {plain_file / "Downloads", "Not a directory (os error 20)"},
        {env.root() / "missing", "No such file or directory (os error 2)"},
    };
    for (const auto& [folder, error] : cases) {
        SCOPED_TRACE(folder.string());
        env.set_downloads(folder);
        new_window();
        expect_failure(download(server.url("/f"), "a.txt"), error);
    }
    // A missing download folder is reported as an error and not created.
    EXPECT_FALSE(std::filesystem::exists(env.root() / "missing"));
}

TEST_F(DownloadTest, AFailedWriteLeavesNoFile) {
    // 4 MiB against the limit of 1 MiB set below, so the limit is reached with most of the body
    // still to come.
    const std::string body = pattern_bytes(4 * 1024 * 1024, 4);
    TestServer server([&](int fd, const TestServer::Request&) { TestServer::respond(fd, "200 OK", body); });
    // A file size limit makes the write fail part way, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored the write fails with EFBIG, number 27, which is the error expected below.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Just the soft limit is lowered. The hard limit stays as it was, so the old value can be put
    // back without privileges.
    limited.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit and the signal setting hold for the whole process, so both are restored before the
    // result is checked. The limit would otherwise also apply to files written by later tests.
    auto result = download(server.url("/big"), "big.bin");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);

    expect_failure(result, "File too large (os error 27)");
    EXPECT_TRUE(env.download_names().empty());
}

TEST_F(DownloadTest, NoWindowNoToastNoFile) {
    app.remove_window("dorv");
    TestServer server([](int fd, const TestServer::Request&) { TestServer::respond(fd, "200 OK", "data"); });
    auto result = download(server.url("/f"), "a.txt");
    // The window is looked up before anything else happens: without it there is no toast, no
    // request and no file. The fixture still holds the removed window, which is how its empty list
    // of scripts can be read.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "window dorv not found");
    EXPECT_TRUE(window->scripts().empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(env.download_names().empty());
}

TEST_F(DownloadTest, ProxiesComeFromTheEnvironmentUpperCaseFirst) {
    // A server for each variable, each answering with its name (a tunnel asked for is refused, but
    // seen); "direct" is the address's own server.
    const std::vector<std::string> names = {"direct",      "HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
                                            "https_proxy", "ALL_PROXY",  "all_proxy"};
    std::map<std::string, std::unique_ptr<TestServer>> servers;
    for (const auto& name : names) {
        // The name is captured by value, since the handler runs long after this turn of the loop.
        servers[name] = std::make_unique<TestServer>([name](int fd, const TestServer::Request& request) {
            if (request.head.starts_with("CONNECT ")) return TestServer::respond(fd, "502 Bad Gateway", "");
            TestServer::respond(fd, "200 OK", name);
        });
    }
    struct Case {
        std::string scheme;  // "http": an address only a proxy can reach; "https": a tunnel to it;
                             // "direct": the direct server's own address
        std::map<std::string, std::string> set;  // variable: a server's name, or a text as it is
        std::string reached;
    };
    const std::vector<Case> cases = {
        {"http", {{"HTTP_PROXY", "HTTP_PROXY"}}, "HTTP_PROXY"},
        {"http", {{"HTTP_PROXY", "HTTP_PROXY"}, {"http_proxy", "http_proxy"}}, "HTTP_PROXY"},
        {"http", {{"http_proxy", "http_proxy"}}, "http_proxy"},
        // An empty variable counts as unset.
        {"http", {{"HTTP_PROXY", ""}, {"http_proxy", "http_proxy"}}, "http_proxy"},
        {"https", {{"HTTPS_PROXY", "HTTPS_PROXY"}, {"https_proxy", "https_proxy"}}, "HTTPS_PROXY"},
        {"https", {{"https_proxy", "https_proxy"}, {"HTTP_PROXY", "HTTP_PROXY"}}, "https_proxy"},
        // A scheme without a proxy of its own takes ALL_PROXY, else all_proxy, else none.
        {"http", {{"ALL_PROXY", "ALL_PROXY"}, {"all_proxy", "all_proxy"}}, "ALL_PROXY"},
        {"https", {{"all_proxy", "all_proxy"}, {"HTTP_PROXY", "HTTP_PROXY"}}, "all_proxy"},
        {"http", {{"http_proxy", "http_proxy"}, {"ALL_PROXY", "ALL_PROXY"}}, "http_proxy"},
        {"direct", {{"HTTPS_PROXY", "HTTPS_PROXY"}}, "direct"},
        // NO_PROXY before no_proxy.
        {"direct", {{"HTTP_PROXY", "HTTP_PROXY"}, {"no_proxy", "127.0.0.1"}}, "direct"},
        {"direct", {{"HTTP_PROXY", "HTTP_PROXY"}, {"NO_PROXY", "127.0.0.1"}, {"no_proxy", "other.invalid"}}, "direct"},
        {"direct", {{"HTTP_PROXY", "HTTP_PROXY"}, {"NO_PROXY", "other.invalid"}, {"no_proxy", "127.0.0.1"}}, "HTTP_PROXY"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string trace = c.scheme;
        for (const auto& [name, value] : c.set) trace += " " + name + "=" + value;
        SCOPED_TRACE(trace);
        // The variables of the previous case are cleared first, six for proxies here and two for
        // exceptions below, so that a case sees just its own. "direct" is a server's name and no
        // variable.
        for (const auto& name : names) {
            if (name != "direct") env.set(name.c_str(), std::nullopt);
        }
        env.set("no_proxy", std::nullopt);
        env.set("NO_PROXY", std::nullopt);
        for (const auto& [name, value] : c.set) {
            auto server = servers.find(value);
            env.set(name.c_str(), server == servers.end() ? value : server->second->url(""));
        }
        std::map<std::string, std::size_t> before;
        // The servers live through all cases and keep their requests, so a case is judged by the
        // difference: one more at the server expected, none at the others.
        for (const auto& [name, server] : servers) before[name] = server->requests().size();

        // A new name for each case, so a file saved earlier cannot be taken for this one's.
        const std::string file = "f" + std::to_string(++n) + ".txt";
        // files.tovix.invalid does not resolve, so such an address can be fetched only if a proxy
        // takes the request.
        const std::string url = c.scheme == "direct" ? servers["direct"]->url("/" + file)
                                                     : c.scheme + "://files.tovix.invalid/" + file;
        new_window();
        auto result = download(url, file);
        for (const auto& [name, server] : servers) {
            const auto requests = server->requests();
            ASSERT_EQ(requests.size(), before[name] + (name == c.reached ? 1 : 0)) << name;
            if (name != c.reached) continue;
            if (c.scheme == "https") {
                // A tunnel is asked for by host and port. The address has no port, so the default
                // for https, 443, is added. The proxy answers 502, so the download fails although
                // the right proxy was chosen.
                EXPECT_EQ(requests.back().target, "files.tovix.invalid:443");
                EXPECT_FALSE(result.ok());
            } else {
                ASSERT_TRUE(result.ok()) << result.error();
                EXPECT_EQ(env.read_download(file), name);
                if (c.scheme == "http") {
                    // A plain http request to a proxy carries the whole address in its request
                    // line, not just the path.
                    EXPECT_EQ(requests.back().target, url);
                }
            }
        }
    }
}

// With no proxy variable the desktop's settings apply, as GLib's proxy resolver reads them: here
// GNOME's, from a key file. GLib chooses its resolver once in a process, at its first use, so
// this test means something only in a process of its own, which is how ctest runs each test.
TEST_F(DownloadTest, WithoutProxyVariablesTheDesktopsSettingsApply) {
    TestServer direct([](int fd, const TestServer::Request&) { TestServer::respond(fd, "200 OK", "direct"); });
    TestServer proxy([](int fd, const TestServer::Request&) { TestServer::respond(fd, "200 OK", "proxied"); });
    const auto settings = env.config_home() / "glib-2.0" / "settings";
    std::filesystem::create_directories(settings);
    const std::string port = std::to_string(proxy.port());
    // Written and closed within this statement. It has to be on disk, and the variables below set,
    // before GLib first looks for its proxy resolver.
    std::ofstream(settings / "keyfile") << "[system/proxy]\nmode='manual'\nignore-hosts=['localhost']\n"
                                        << "[system/proxy/http]\nhost='127.0.0.1'\nport=" << port << "\n";
    env.set("GSETTINGS_BACKEND", "keyfile");
    env.set("XDG_CURRENT_DESKTOP", "GNOME");
    env.set("GIO_USE_PROXY_RESOLVER", std::nullopt);

    const std::string resolver = G_OBJECT_TYPE_NAME(g_proxy_resolver_get_default());
    // Another resolver has one of two causes, and they are told apart here: if GNOME's is not
    // installed the test fails, and if it is there but GLib had already settled on another, the
    // test is skipped.
    if (resolver != "GProxyResolverGnome") {
        GIOExtensionPoint* point = g_io_extension_point_lookup(G_PROXY_RESOLVER_EXTENSION_POINT_NAME);
        ASSERT_NE(g_io_extension_point_get_extension_by_name(point, "gnome"), nullptr)
            << "GNOME's proxy resolver is missing: install glib-networking";
        GTEST_SKIP() << "this process chose its proxy resolver (" << resolver << ") before the test: run it alone";
    }

    // The name does not resolve, so success already means that the proxy from the key file was
    // used.
    ASSERT_TRUE(download("http://files.tovix.invalid/a.txt", "a.txt").ok());
    EXPECT_EQ(env.read_download("a.txt"), "proxied");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, "http://files.tovix.invalid/a.txt");
    // The desktop's exceptions are its own.
    ASSERT_TRUE(download("http://localhost:" + std::to_string(direct.port()) + "/b.txt", "b.txt").ok());
    // localhost is in ignore-hosts, so the request went to the direct server. The proxy would have
    // answered "proxied".
    EXPECT_EQ(env.read_download("b.txt"), "direct");
    // A proxy variable, even one for another scheme, puts the desktop's settings aside.
    env.set("HTTPS_PROXY", proxy.url(""));
    ASSERT_TRUE(download(direct.url("/c.txt"), "c.txt").ok());
    EXPECT_EQ(env.read_download("c.txt"), "direct");
    EXPECT_EQ(proxy.requests().size(), 1u);
}

// Commands run as tasks: these go through the command handler and wait for the replies.
class DownloadTaskTest : public DownloadTest {
protected:
    // The outcome arrives later as a script in the window: a reply under id for success, under id
    // + 1 for failure. Commands that run side by side therefore need ids at least two apart.
    void start(const std::string& url, const std::string& filename, std::uint32_t id) {
        json::Value::Members params;
        params.emplace("url", json::Value(url));
        params.emplace("filename", json::Value(filename));
        json::Value::Members payload;
        payload.emplace("params", json::Value(std::move(params)));
        // The payload has the form {"params": {"url": ..., "filename": ...}}.
        dispatch_command(shell::InvokeMessage{window, "download_file", json::Value(std::move(payload))},
                         test::resolver_for(window, id, id + 1), std::make_shared<RecentSaves>());
    }
    // A success carries no data, so the reply holds a default json::Value.
    static std::string success_reply(std::uint32_t id) {
        return test::reply_record(id, json::write(json::Value()));
    }
    // Looks for the script at any position, because toasts and the replies of other commands land
    // in the same list.
    bool replied(const std::string& script) const {
        return window->wait_until([&](const std::vector<std::string>& scripts) {
            return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
        });
    }
};

TEST_F(DownloadTaskTest, ConcurrentDownloadsOfOneNameEachGetTheirOwnFile) {
    constexpr int kCount = 8;
    std::vector<std::string> bodies;
    // Each body has its own seed and its own length, from 262144 to 262151 bytes, so bytes that
    // ended up in the wrong file would show.
    for (int i = 0; i < kCount; ++i) bodies.push_back(pattern_bytes(256 * 1024 + i, 10 + i));
    TestServer server([&](int fd, const TestServer::Request& request) {
        TestServer::respond(fd, "200 OK", bodies[number_in(request.target)]);
    });
    // The ids run 100, 102 up to 114, which leaves the odd numbers between them for failures.
    for (int i = 0; i < kCount; ++i) start(server.url("/n/" + std::to_string(i)), "a.bin", 100 + 2 * i);
    // The files are checked only after all the replies are in, since until then a download may
    // still be writing.
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(replied(success_reply(100 + 2 * i))) << i;

    std::vector<std::string> expected_names = {"a.bin"};
    for (int i = 1; i < kCount; ++i) expected_names.push_back("a-" + std::to_string(i) + ".bin");
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(env.download_names(), expected_names);
    // Which download gets which name depends on timing, so the contents are compared as a set
    // without order. It is a multiset so that a body saved twice would count twice.
    std::multiset<std::string> saved;
    for (const auto& name : expected_names) saved.insert(env.read_download(name));
    EXPECT_EQ(saved, std::multiset<std::string>(bodies.begin(), bodies.end()));

    const auto scripts = window->scripts();
    // The scripts of the eight downloads mix in any order, so they are counted and not compared as
    // a list.
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), kStart), kCount);
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), kSuccess), kCount);
}

TEST_F(DownloadTaskTest, ASlowServerHoldsUpNoOtherDownload) {
    // Declared before the server, whose handler thread uses all three until the server's
    // destructor has joined it.
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    const std::string first_half = pattern_bytes(100000, 20);
    const std::string second_half = pattern_bytes(50000, 21);
    TestServer server([&](int fd, const TestServer::Request& request) {
        if (request.target == "/fast") return TestServer::respond(fd, "200 OK", "quick");
        TestServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                     std::to_string(first_half.size() + second_half.size()) + "\r\n\r\n");
        TestServer::send_all(fd, first_half);
        std::unique_lock lock(mutex);
        // The answer stops here at 100000 of the 150000 bytes promised, so the client has to keep
        // waiting for the rest.
        cv.wait(lock, [&] { return released; });
        TestServer::send_all(fd, second_half);
    });
    // release_at_end below is declared after the server and so destroyed before it, which frees
    // the handler before the server's destructor joins its thread. The other way round, a failed
    // check would leave the test hanging. Calling release a second time changes nothing.
    auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        cv.notify_all();
    };
    // Whatever happens below, the server's connection must not wait for ever.
    std::shared_ptr<void> release_at_end(nullptr, [&](void*) { release(); });

    start(server.url("/slow"), "slow.bin", 10);
    // The slow transfer has begun before the fast one starts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The request is recorded before its handler blocks, so it becomes visible here although the
    // answer is incomplete. The deadline keeps a failure from looping without end.
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(server.requests().size(), 1u);
    start(server.url("/fast"), "fast.txt", 20);
    // Kept in a variable and checked after release(), so that the folder is looked at and the slow
    // transfer let go in either case.
    const bool fast_done = replied(success_reply(20));
    // The slow one is still running: of it there is only a hidden partial file.
    const auto while_slow = visible_downloads();
    // Both lists are taken before release(), because slow.bin may appear at any moment after it.
    const auto all_while_slow = env.download_names();
    release();
    ASSERT_TRUE(fast_done);
    EXPECT_EQ(while_slow, (std::vector<std::string>{"fast.txt"}));
    // fast.txt and the hidden partial file of the slow download.
    EXPECT_EQ(all_while_slow.size(), 2u);
    ASSERT_TRUE(replied(success_reply(10)));
    EXPECT_EQ(env.read_download("slow.bin"), first_half + second_half);
    EXPECT_EQ(env.download_names(), (std::vector<std::string>{"fast.txt", "slow.bin"}));
}

TEST_F(DownloadTaskTest, AFailureIsRejectedWithTheErrorText) {
    TestServer server(
        [](int fd, const TestServer::Request&) { TestServer::respond(fd, "404 Not Found", ""); });
    start(server.url("/gone"), "a.txt", 30);
    // The command started with id 30, so its failure is answered under 31, with the error text as
    // a JSON string.
    const std::string reply = test::reply_record(
        31, json::quote("Network Error: HTTP status client error (404 Not Found) for url (" +
                        server.url("/gone") + ")"));
    ASSERT_TRUE(replied(reply));
    // The whole list is compared, which also fixes the order: the failure toast is shown before
    // the reply is sent.
    EXPECT_EQ(window->scripts(), (std::vector<std::string>{kStart, kFailure, reply}));
}

}  // namespace
}  // namespace tovix::app::invoke
