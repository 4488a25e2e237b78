// Download benchmark helper, driven by bench/download.sh.
//
//   bench_download serve FILE            serves FILE to every GET on a free loopback port (printed
//                                        on the first line), with sendfile(), until killed
//   bench_download fetch URL FOLDER      runs the download command for URL into FOLDER (as the
//                                        Downloads folder) with the unit tests' fake window;
//                                        prints "<seconds> <peak RSS KiB> <bytes>"
//   bench_download measure CMD ARGS...   runs a command; prints "<seconds> <peak RSS KiB>"
#include "app/invoke/download.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_shell.h"

namespace {

using Clock = std::chrono::steady_clock;

// VmHWM is the peak resident size so far. strtol starts after the six bytes of the label, skips
// blanks and stops at the unit, so "VmHWM:   5120 kB" gives 5120. Without such a line the result
// is -1.
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// send() may take only part of the data, so each round goes on from the first unsent byte.
// MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE would end the
// whole server. The caller is not told of a failure.
void send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

void serve_one(int client, const std::string& path) {
    std::string head;
    char buffer[4096];
    // The whole head is searched again after each read, so a blank line split between two reads is
    // still found.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0) {
        send_all(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    send_all(client, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                         std::to_string(info.st_size) + "\r\nConnection: close\r\n\r\n");
    off_t offset = 0;
    // sendfile() advances offset itself and may send less than asked (Linux caps one call just
    // below 2 GiB), so a large file takes several rounds. A result of 0, as when the file has
    // shrunk, also ends the loop.
    while (offset < info.st_size) {
        if (::sendfile(client, file, &offset, static_cast<std::size_t>(info.st_size - offset)) <= 0) break;
    }
    ::close(file);
}

int serve(const std::string& path) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
        std::perror("listen");
        return 1;
    }
    // The port was left 0 for bind() to choose a free one; getsockname() tells which.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("%d\n", ntohs(address.sin_port));
    // Stdout to a pipe is fully buffered and the loop below never returns, so without the flush a
    // waiting script would not see the port.
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Detached, so a slow client does not hold up the next accept. The thread holds its own
        // copies of client and path.
        std::thread([client, path] {
            serve_one(client, path);
            ::close(client);
        }).detach();
    }
}

int fetch(const std::string& url, const std::filesystem::path& folder) {
    // A private home whose user-dirs.dirs names the folder, as on a desktop.
    char home_template[] = "/tmp/tovix-bench-home-XXXXXX";
    const std::filesystem::path home = ::mkdtemp(home_template);
    std::filesystem::create_directories(home / ".config");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // download starts.
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << folder.string() << "\"\n";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");

    tovix::test::FakeApp app;
    app.add_window("dorv");
    const auto start = Clock::now();
    auto result = tovix::app::invoke::download_file(app, tovix::app::invoke::DownloadFileParams{url, "file.bin"});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Runs after the clock has stopped and before the result is looked at, so the private home
    // goes away on failure too.
    std::filesystem::remove_all(home);
    if (!result) {
        std::fprintf(stderr, "download failed: %s\n", result.error().c_str());
        return 1;
    }
    std::uintmax_t bytes = 0;
    // Counts every entry, so the figure is the download's size only if the folder was empty
    // before.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) bytes += entry.file_size();
    std::printf("%.3f %ld %ju\n", seconds, peak_rss_kib(), bytes);
    return 0;
}

// The argument list must end with a null pointer, as execvp() requires; main passes argv + 2,
// which keeps argv's own. The time includes fork and exec, and ru_maxrss is in KiB on Linux.
int measure(char** argv) {
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[0], argv);
        // Reached only when execvp() fails. _exit() then leaves without running the exit handlers
        // or flushing the stdio buffers copied from the parent.
        std::perror("exec");
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.3f %ld\n", seconds, usage.ru_maxrss);
    // The command's own exit status is passed on; death by a signal becomes 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3) return serve(argv[2]);
    if (mode == "fetch" && argc == 4) return fetch(argv[2], argv[3]);
    if (mode == "measure" && argc > 2) return measure(argv + 2);
    std::fprintf(stderr, "usage: %s serve FILE | fetch URL FOLDER | measure CMD ARGS...\n", argv[0]);
    return 2;
}
