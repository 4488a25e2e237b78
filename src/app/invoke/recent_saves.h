// The pairing of the web view's own downloads with the saves the page made through the save-bytes
// command.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace tovix::app::invoke {

// How long a page's own save and the web view's copy of it may lie apart.
inline constexpr auto k_pairing_window = std::chrono::seconds(120);

// The bytes that pages recently handed to the save-bytes command. When the page script saves a
// data: or blob: address itself, the web view starts its own download of the same address as
// well; that copy is recognised by its bytes and not saved a second time. One instance is made at
// start-up and shared by the command handler, which records, and the download delegate, which
// takes. Thread-safe.
class RecentSaves {
public:
    void record(std::string_view window_label, std::span<const std::uint8_t> bytes);
    // True when a save of exactly these bytes from that window was recorded, or is recorded within
    // `wait`; the record is used up.
    bool take_save_matching(std::string_view window_label, std::span<const std::uint8_t> bytes,
                            std::chrono::milliseconds wait);
    // The same for the bytes of a file, read in pieces: a copy is not held whole to be compared.
    bool take_save_matching_file(std::string_view window_label, const std::filesystem::path& path,
                                 std::chrono::milliseconds wait);

private:
    struct Entry {
        std::string label;
        std::uint64_t size;
        std::uint64_t hash;
        std::chrono::steady_clock::time_point at;
    };
    void expire(std::chrono::steady_clock::time_point now);
    bool take_save_matching(std::string_view window_label, std::uint64_t size, std::uint64_t hash,
                            std::chrono::milliseconds wait);

    std::mutex m_lock;
    std::condition_variable m_recorded;
    std::deque<Entry> m_entries;
};

}  // namespace tovix::app::invoke
