#include "app/invoke/recent_saves.h"

#include <functional>

namespace tovix::app {
namespace {

std::uint64_t hash_of(std::span<const std::uint8_t> bytes) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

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
    m_recorded.notify_all();
}

bool RecentSaves::take(std::string_view window_label, std::span<const std::uint8_t> bytes,
                       std::chrono::milliseconds wait) {
    const std::uint64_t size = bytes.size();
    const std::uint64_t hash = hash_of(bytes);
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

}  // namespace tovix::app
