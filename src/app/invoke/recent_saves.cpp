#include "app/invoke/recent_saves.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace tovix::app::invoke {
namespace {

// FNV-1a in eight lanes (byte i goes to lane i mod 8), so that bytes can be hashed in pieces and
// the lanes' chains run side by side.
class BytesHash {
public:
    void add(std::span<const std::uint8_t> bytes) {
        // Kept in locals: the bytes could alias the members, which would keep them in memory.
        std::uint64_t lanes[8];
        std::copy(std::begin(m_lanes), std::end(m_lanes), lanes);
        std::uint64_t count = m_count;
        std::size_t i = 0;
        for (; i < bytes.size() && count % 8 != 0; ++i, ++count)
            lanes[count % 8] = (lanes[count % 8] ^ bytes[i]) * k_prime;
        for (; i + 8 <= bytes.size(); i += 8, count += 8) {
            for (std::size_t lane = 0; lane < 8; ++lane)
                lanes[lane] = (lanes[lane] ^ bytes[i + lane]) * k_prime;
        }
        for (; i < bytes.size(); ++i, ++count) lanes[count % 8] = (lanes[count % 8] ^ bytes[i]) * k_prime;
        std::copy(std::begin(lanes), std::end(lanes), m_lanes);
        m_count = count;
    }
    std::uint64_t value() const {
        std::uint64_t h = m_count;
        for (std::uint64_t lane : m_lanes) h = (h ^ lane) * k_prime;
        return h;
    }

private:
    static constexpr std::uint64_t k_prime = 0x100000001b3ULL;
    static constexpr std::uint64_t k_basis = 0xcbf29ce484222325ULL;
    std::uint64_t m_lanes[8] = {k_basis, k_basis, k_basis, k_basis, k_basis, k_basis, k_basis, k_basis};
    std::uint64_t m_count = 0;
};

std::uint64_t hash_of(std::span<const std::uint8_t> bytes) {
    BytesHash hash;
    hash.add(bytes);
    return hash.value();
}

// The size and hash of a file's bytes, read a megabyte at a time.
std::pair<std::uint64_t, std::uint64_t> hash_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> piece(1 << 20);
    BytesHash hash;
    std::uint64_t size = 0;
    // A short last read sets the stream's fail state, but gcount still reports its bytes, so they
    // are hashed before the loop ends. A file of 2.5 MiB takes three reads, the third giving half
    // a piece.
    while (in) {
        in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        hash.add(std::span<const std::uint8_t>(piece.data(), got));
        size += got;
    }
    return {size, hash.value()};
}

}  // namespace

// Call with m_lock held. New entries go to the back, so the loop stops at the first one still
// within the window.
void RecentSaves::expire(std::chrono::steady_clock::time_point now) {
    while (!m_entries.empty() && now - m_entries.front().at > k_pairing_window) m_entries.pop_front();
}

void RecentSaves::record(std::string_view window_label, std::span<const std::uint8_t> bytes) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(m_lock);
        expire(now);
        m_entries.push_back({std::string(window_label), bytes.size(), hash_of(bytes), now});
    }
    // Wakes all waiters, since each may want a different label or content; those without a match
    // sleep again.
    m_recorded.notify_all();
}

bool RecentSaves::take_save_matching(std::string_view window_label, std::span<const std::uint8_t> bytes,
                                     std::chrono::milliseconds wait) {
    return take_save_matching(window_label, bytes.size(), hash_of(bytes), wait);
}

bool RecentSaves::take_save_matching_file(std::string_view window_label, const std::filesystem::path& path,
                                          std::chrono::milliseconds wait) {
    const auto [size, hash] = hash_file(path);
    return take_save_matching(window_label, size, hash, wait);
}

bool RecentSaves::take_save_matching(std::string_view window_label, std::uint64_t size, std::uint64_t hash,
                                     std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock lock(m_lock);
    for (;;) {
        expire(std::chrono::steady_clock::now());
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->label == window_label && it->size == size && it->hash == hash) {
                m_entries.erase(it);
                return true;
            }
        }
        if (m_recorded.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
}

}  // namespace tovix::app::invoke
