/*
 * Collects base64 parts on the main thread and has them decoded on other threads, until the call
 * that refers to them takes the bytes. BytePartGatherings finds or starts the gathering of a
 * document and mark, checks that the part fits, and passes it to the gathering's last
 * GatheredArray. That array queues it and keeps at most one decode_next job going, which posts its
 * own successor while parts remain. take_call moves the arrays into a GatheredCall, whose take
 * waits for the decoding to end. The array's lock guards its queue and flags, while m_bytes
 * belongs to whoever holds m_decoding.
 */
#include "shell/byte_parts.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>

#include "shell/main_thread.h"

namespace tovix::shell {

void GatheredArray::add_part(std::shared_ptr<const void> owner, std::string_view text, std::uint64_t bytes) {
    TOVIX_REQUIRE_MAIN_THREAD();
    // Counted before the part is queued under the lock, so the decoder that takes the part sees a
    // count that covers it. A failed array goes on counting too: the call's next array is accepted
    // only once this count reaches the length.
    m_received.fetch_add(bytes, std::memory_order_relaxed);
    std::unique_lock lock(m_lock);
    if (m_failed) return;
    m_pending.push_back(Pending{std::move(owner), text});
    // The decoder that has the array looks at the queue again under the lock before it lets go, so
    // this part cannot be missed and needs no job of its own.
    if (m_decoding) return;
    m_decoding = true;
    lock.unlock();
    // The job holds a shared handle, so the array outlives a gathering dropped in the meantime.
    if (!m_decoders.post([array = shared_from_this()] { array->decode_next(); })) {
        std::fprintf(stderr, "tovix: a part of a page call's byte array was dropped: no thread decodes it\n");
        lock.lock();
        m_failed = true;
        // Without this reset take_whole would wait for a decoder that never comes.
        m_decoding = false;
        m_pending.clear();
        m_changed.notify_all();
    }
}

// Leaves m_decoding and m_bytes alone, as a decoder may be writing at this moment. It finishes its
// part, finds m_failed set and lets the array go.
void GatheredArray::abandon() {
    std::lock_guard lock(m_lock);
    m_failed = true;
    m_pending.clear();
    m_changed.notify_all();
}

void GatheredArray::decode_next() {
    std::unique_lock lock(m_lock);
    // The queue can be empty here when abandon came between the posting of this job and its run.
    if (m_failed || m_pending.empty()) {
        m_decoding = false;
        m_changed.notify_all();
        return;
    }
    Pending part = std::move(m_pending.front());
    m_pending.pop_front();
    lock.unlock();
    // This decoder alone has the array until it queues the next part or lets the array go.
    bool decoded = false;
    try {
        // Text with a partial group counts as 0 bytes here; append_base64 then refuses it.
        const std::size_t needed = m_bytes.size() + base64_decoded_size(part.text).value_or(0);
        // The room the bytes received so far allow (also those still to decode). It is taken once
        // it doubles the room or reaches the claim, so that the room grows a few times only and its
        // last growth copies at most an eighth of the array.
        const std::uint64_t received_bytes = received();
        // Dividing the length instead of multiplying the count keeps the product from overflowing.
        // With a length of 16 MiB and parts of 512 KiB decoded as they come, the room goes to 4
        // MiB at the first part, to 8 MiB at 1 MiB received and to 16 MiB at 2 MiB.
        const std::uint64_t allowed = received_bytes > m_length / k_room_per_byte_received
                                          ? m_length
                                          : k_room_per_byte_received * received_bytes;
        const std::uint64_t room = m_bytes.capacity();
        if (needed > room || (allowed > room && (allowed / 2 >= room || allowed == m_length))) {
            // Address space for the room ahead can run out where memory for the bytes has not:
            // then less ahead.
            for (std::uint64_t ahead = std::max<std::uint64_t>(needed, allowed);;
                 ahead = std::max<std::uint64_t>(needed, ahead / 2)) {
                try {
                    m_bytes.reserve(static_cast<std::size_t>(ahead));
                    break;
                } catch (const std::bad_alloc&) {
                    // Halving stops at what this part needs: with 3 MiB needed and 24 allowed, it
                    // tries 24, 12, 6 and 3. Only a failure at the last fails the array.
                    if (ahead == needed) throw;
                }
            }
        }
        decoded = append_base64(part.text, m_bytes).ok() && m_bytes.size() <= m_length;
    } catch (const std::bad_alloc&) {
        decoded = false;
    }
    // Lets go of the memory behind the text before the lock is taken and before a waiter can learn
    // that the decoding is over.
    part = Pending{};
    lock.lock();
    if (!decoded) {
        m_failed = true;
        m_pending.clear();
    }
    if (m_failed || m_pending.empty()) {
        m_decoding = false;
        m_changed.notify_all();
        return;
    }
    lock.unlock();
    // Other arrays' parts take their turns between this array's.
    if (!m_decoders.post([array = shared_from_this()] { array->decode_next(); })) {
        lock.lock();
        m_failed = true;
        m_decoding = false;
        m_pending.clear();
        m_changed.notify_all();
    }
}

std::optional<std::vector<std::uint8_t>> GatheredArray::take_whole() {
    std::unique_lock lock(m_lock);
    // Once m_decoding is false the queue is empty and nobody writes m_bytes, so they can be read
    // here. An array of length 0 that did not fail is whole and gives an empty list, not nothing.
    m_changed.wait(lock, [&] { return !m_decoding; });
    if (m_failed || m_bytes.size() != m_length) return std::nullopt;
    return std::move(m_bytes);
}

std::size_t GatheredArray::room() {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return !m_decoding; });
    return m_bytes.capacity();
}

std::optional<std::vector<std::uint8_t>> GatheredCall::take(std::size_t index) {
    if (index >= m_arrays.size() || !m_arrays[index]) return std::nullopt;
    // The exchange leaves null behind, so a second placeholder with the same number gets nothing
    // and its call fails as incomplete.
    return std::exchange(m_arrays[index], nullptr)->take_whole();
}

// Not drop_all: the last handle on a window, and with it its channel, may go on any thread.
BytePartGatherings::~BytePartGatherings() {
    while (!m_gatherings.empty()) drop(m_gatherings.begin());
}

void BytePartGatherings::add_part(std::string_view document, const BytePart& part,
                                  std::shared_ptr<const void> owner) {
    TOVIX_REQUIRE_MAIN_THREAD();
    // Done before the lookup, so a part that comes 30 seconds or more after the one before it
    // finds its gathering gone.
    drop_idle();
    auto it = std::find_if(m_gatherings.begin(), m_gatherings.end(),
                           [&](const Gathering& g) { return g.mark == part.mark && g.document == document; });
    if (it == m_gatherings.end()) {
        // A call's parts begin with its first array; later ones of a call whose gathering was
        // dropped start nothing.
        if (part.index != 0) return;
        if (count(document) == k_gatherings_per_document) {
            drop(std::find_if(m_gatherings.begin(), m_gatherings.end(),
                              [&](const Gathering& g) { return g.document == document; }));
        }
        m_gatherings.push_back(Gathering{std::string(document), std::string(part.mark), {}, {}});
        it = m_gatherings.end() - 1;
    }
    Gathering& gathering = *it;
    gathering.last_part = m_clock();
    auto& arrays = gathering.arrays;
    const auto bytes = base64_decoded_size(part.base64);
    // With arrays 0 and 1 begun, index 2 is accepted only when array 1 has received its whole
    // length, and index 1 only with the length array 1 was begun with.
    const bool next_array = part.index == arrays.size() &&
                            (arrays.empty() || arrays.back()->received() == arrays.back()->length());
    const bool same_array =
        !arrays.empty() && part.index + 1 == arrays.size() && part.length == arrays.back()->length();
    if (!bytes || (!next_array && !same_array)) {
        std::fprintf(stderr, "tovix: the parts of a page call's byte array came out of order\n");
        drop(it);
        return;
    }
    if (next_array) arrays.push_back(std::make_shared<GatheredArray>(part.length, m_decoders));
    GatheredArray& array = *arrays.back();
    // This check keeps received() from passing length(), so the subtraction cannot wrap. With 600
    // of 1000 bytes received, 400 more fit and 401 drop the gathering.
    if (*bytes > array.length() - array.received()) {
        std::fprintf(stderr, "tovix: a page call's byte array came longer than it said\n");
        drop(it);
        return;
    }
    array.add_part(std::move(owner), part.base64, *bytes);
}

GatheredCall BytePartGatherings::take_call(std::string_view document, std::string_view mark) {
    TOVIX_REQUIRE_MAIN_THREAD();
    auto it = std::find_if(m_gatherings.begin(), m_gatherings.end(),
                           [&](const Gathering& g) { return g.mark == mark && g.document == document; });
    if (it == m_gatherings.end()) return GatheredCall({});
    // Moved out without abandon, unlike in drop: parts still queued go on being decoded, and
    // GatheredCall::take waits for them.
    GatheredCall call(std::move(it->arrays));
    m_gatherings.erase(it);
    return call;
}

std::vector<BytePartGatherings::Gathering>::iterator BytePartGatherings::drop(
    std::vector<Gathering>::iterator it) {
    // Erasing alone would not stop the work, since a posted job keeps its array alive; abandon
    // empties the queue and wakes waiters.
    for (const auto& array : it->arrays) array->abandon();
    return m_gatherings.erase(it);
}

void BytePartGatherings::drop_document(std::string_view document) {
    TOVIX_REQUIRE_MAIN_THREAD();
    for (auto it = m_gatherings.begin(); it != m_gatherings.end();) {
        if (it->document == document) {
            it = drop(it);
        } else {
            ++it;
        }
    }
}

void BytePartGatherings::drop_all() {
    TOVIX_REQUIRE_MAIN_THREAD();
    while (!m_gatherings.empty()) drop(m_gatherings.begin());
}

void BytePartGatherings::drop_idle() {
    TOVIX_REQUIRE_MAIN_THREAD();
    if (m_gatherings.empty()) return;
    const auto now = m_clock();
    for (auto it = m_gatherings.begin(); it != m_gatherings.end();) {
        if (now - it->last_part >= k_idle_gathering) {
            it = drop(it);
        } else {
            ++it;
        }
    }
}

std::shared_ptr<GatheredArray> BytePartGatherings::last_array(std::string_view document,
                                                              std::string_view mark) const {
    TOVIX_REQUIRE_MAIN_THREAD();
    auto it = std::find_if(m_gatherings.begin(), m_gatherings.end(),
                           [&](const Gathering& g) { return g.mark == mark && g.document == document; });
    if (it == m_gatherings.end() || it->arrays.empty()) return nullptr;
    return it->arrays.back();
}

std::size_t BytePartGatherings::count(std::string_view document) const {
    TOVIX_REQUIRE_MAIN_THREAD();
    return static_cast<std::size_t>(
        std::count_if(m_gatherings.begin(), m_gatherings.end(),
                      [&](const Gathering& g) { return g.document == document; }));
}

}  // namespace tovix::shell
