// Gathering the parts of pages' byte arrays (call_text.h) until their call comes.
//
// Only parts of documents that the access rule admits get here (page_channel.h); even so, what
// they may hold is bounded per sending document:
// - a document has at most k_gatherings_per_document calls being gathered; a new one pushes out
//   that document's oldest, never another document's;
// - a call's arrays come one after the other, each whole before the next, so a document has at
//   most that many unfinished arrays;
// - an array's room grows with the bytes received, to at most k_room_per_byte_received times
//   them and never past the length it claims; a part that would pass that length drops the
//   call's gathering;
// - a gathering goes with its document, and after k_idle_gathering without a part.
// A call whose gathering went gets no arrays, and answers that its byte array came incomplete.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/call_text.h"
#include "shell/part_decoders.h"

namespace tovix::shell {

inline constexpr std::size_t k_gatherings_per_document = 4;
inline constexpr std::chrono::seconds k_idle_gathering{30};
// Room taken ahead of the bytes is address space only until they are written into it; taking it
// well ahead keeps the bytes copied when the room grows few.
inline constexpr std::uint64_t k_room_per_byte_received = 8;

// One byte array as its parts come. The parts are decoded on the decoders, one at a time and in
// the order they came; the bytes are read once the call has come.
class GatheredArray : public std::enable_shared_from_this<GatheredArray> {
public:
    GatheredArray(std::uint64_t length, PartDecoders& decoders) : m_length(length), m_decoders(decoders) {}

    std::uint64_t length() const { return m_length; }
    // The bytes of the parts handed in so far. Thread-safe: the decoders read it too.
    std::uint64_t received() const { return m_received.load(std::memory_order_relaxed); }

    // Hands in a part of `bytes` bytes (its base64 in `text`, kept alive by `owner`) to be
    // decoded after the ones before it (main thread).
    void add_part(std::shared_ptr<const void> owner, std::string_view text, std::uint64_t bytes);
    // Lets the parts not yet decoded go, and the array comes incomplete. Thread-safe.
    void abandon();
    // Waits until every part handed in is decoded, then hands over the bytes: nothing when the
    // array is not whole. Once only; any thread but the main one.
    std::optional<std::vector<std::uint8_t>> take_whole();
    // Waits like take_whole, then tells the room the bytes take up (for the tests of the bounds).
    std::size_t room();

private:
    struct Pending {
        std::shared_ptr<const void> owner;
        std::string_view text;
    };
    // Decodes the oldest pending part (on a decoder) and queues the next.
    void decode_next();

    const std::uint64_t m_length;
    PartDecoders& m_decoders;
    std::atomic<std::uint64_t> m_received{0};  // written on the main thread, read by the decoders

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Pending> m_pending;      // under the lock
    bool m_decoding = false;            // a decoder has the array; under the lock
    bool m_failed = false;              // under the lock
    std::vector<std::uint8_t> m_bytes;  // written by the decoder that has the array
};

// The arrays gathered for one call, by their number in it.
class GatheredCall {
public:
    explicit GatheredCall(std::vector<std::shared_ptr<GatheredArray>> arrays) : m_arrays(std::move(arrays)) {}
    // Array `index`, whole, once; see GatheredArray::take_whole. Off the main thread.
    std::optional<std::vector<std::uint8_t>> take(std::size_t index);
    bool empty() const { return m_arrays.empty(); }
    std::size_t size() const { return m_arrays.size(); }

private:
    std::vector<std::shared_ptr<GatheredArray>> m_arrays;
};

// The gatherings of one window's documents, each document named by the id its bridge gives it.
// Main thread only.
class BytePartGatherings {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit BytePartGatherings(PartDecoders& decoders, Clock clock = &std::chrono::steady_clock::now)
        : m_decoders(decoders), m_clock(std::move(clock)) {}
    ~BytePartGatherings();
    BytePartGatherings(const BytePartGatherings&) = delete;
    BytePartGatherings& operator=(const BytePartGatherings&) = delete;

    // Takes a part of a document's call; one that does not fit the call's arrays (out of order, a
    // length other than its array's, beyond that length, not base64) drops the call's gathering.
    void add_part(std::string_view document, const BytePart& part, std::shared_ptr<const void> owner);
    // Hands over the arrays gathered for the document's call with this mark: none when nothing was
    // gathered for it, or its gathering was dropped.
    GatheredCall take_call(std::string_view document, std::string_view mark);

    // The document is gone: its gatherings go with it.
    void drop_document(std::string_view document);
    // Every document of the window is gone (its top document was replaced).
    void drop_all();
    // Drops the gatherings that got no part for k_idle_gathering.
    void drop_idle();

    // The array being gathered, the last of the document's call with this mark, or null.
    std::shared_ptr<GatheredArray> last_array(std::string_view document, std::string_view mark) const;
    // The calls being gathered: of a document, or of all.
    std::size_t count(std::string_view document) const;
    std::size_t count() const { return m_gatherings.size(); }

private:
    struct Gathering {
        std::string document;
        std::string mark;
        std::vector<std::shared_ptr<GatheredArray>> arrays;
        std::chrono::steady_clock::time_point last_part;
    };
    std::vector<Gathering>::iterator drop(std::vector<Gathering>::iterator it);

    PartDecoders& m_decoders;
    Clock m_clock;
    std::vector<Gathering> m_gatherings;  // oldest first
};

}  // namespace tovix::shell
