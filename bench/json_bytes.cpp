// The cost of reading a file sent by a page: a JSON array of 16 MiB numbers from 0 to 255 (about
// 60 MB of text), parsed by json::parse. Prints the time of the parse and the peak resident memory
// of the process, beside the size of the text and of the bytes it holds.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "json/value.h"

namespace {

long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

int main() {
    constexpr std::size_t k_count = std::size_t{16} << 20;
    std::string text;
    // Reserved for the longest possible text; the pages beyond its end are never touched.
    text.reserve(k_count * 4 + 2);
    std::mt19937 random(42);
    text.push_back('[');
    for (std::size_t k = 0; k < k_count; ++k) {
        if (k) text.push_back(',');
        text += std::to_string(random() % 256);
    }
    text.push_back(']');
    const long before_kib = peak_rss_kib();

    const auto start = std::chrono::steady_clock::now();
    auto value = tovix::json::parse(text);
    const auto stop = std::chrono::steady_clock::now();
    if (!value || !value->bytes() || value->size() != k_count) {
        std::fprintf(stderr, "unexpected result\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(stop - start).count();
    std::printf("text %.1f MB, bytes %.1f MiB\n", text.size() / 1e6, value->size() / 1048576.0);
    std::printf("parse %.3f s\n", seconds);
    std::printf("peak RSS before parse %.1f MiB, after %.1f MiB\n", before_kib / 1024.0,
                peak_rss_kib() / 1024.0);
    return 0;
}
