/*
 * Receives the byte arrays of a page call in parts, decodes them on tasks, and puts them into the
 * parsed call. take_part files each readable part under its sender and mark and spawns a decoder;
 * claim moves the gathered set out when the call arrives; read_call_text parses the JSON and lets
 * fill swap placeholders for bytes. The list of gathering calls has no lock, so take_part and
 * claim must share one thread. Decoders and the reading thread meet in GatheredArray, whose lock
 * and condition variable order their work.
 */
#include "shell/call_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <new>

#include "shell/runtime.h"

namespace tovix::shell {
namespace {

json::Error frame_error(std::string message) { return json::Error{std::move(message)}; }

// Maps a character to its six-bit value, such as 'A' to 0, 'a' to 26 and '/' to 63. Everything
// else, '=' included, gets -1, whose sign bit lets append_base64 test four characters at once.
constexpr std::array<std::int8_t, 256> make_base64_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}
constexpr auto k_base64 = make_base64_table();

// A page may claim any length; storage beyond this is not reserved up front.
constexpr std::uint64_t k_max_reserve = std::uint64_t{1} << 32;

// Splits off the text up to the next line feed.
bool next_line(std::string_view& rest, std::string_view& line) {
    // A last line without its line feed is refused, and both views are then left as they were.
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
}

template <class T>
bool read_number(std::string_view text, T& out) {
    // The whole text must be the number: "12x" stops short of the end, and a value too large for T
    // sets ec.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Puts the arrays in place of their placeholders, in every member and element at any depth (the
// JSON reader bounds the depth).
Status<json::Error> fill(json::Value& value, ByteArrays& arrays) {
    switch (value.kind()) {
        case json::Value::Kind::String: {
            const std::string& text = value.as_string();
            const std::string& mark = arrays.mark;
            // A string equal to the bare mark has no index and stays ordinary text. With the mark
            // "m7f", the string "m7f1" names array 1.
            if (text.size() <= mark.size() || text.compare(0, mark.size(), mark) != 0) return Ok{};
            std::size_t index = 0;
            if (!read_number(std::string_view(text).substr(mark.size()), index) || index >= arrays.arrays.size() ||
                index >= arrays.parts.size() || !arrays.arrays[index]) {
                return unexpected(frame_error("a byte array placeholder names no array"));
            }
            // Taking the pointer out leaves null behind, so a second placeholder for the same
            // array fails the test above instead of receiving emptied bytes. The local pointer is
            // declared before the lock and so keeps the mutex alive until it is released.
            std::shared_ptr<GatheredArray> array = std::exchange(arrays.arrays[index], nullptr);
            std::unique_lock lock(array->lock);
            const std::size_t parts = arrays.parts[index];
            // Waits for the count recorded by claim, because array->parts belongs to the main
            // thread and is not guarded by the lock.
            array->changed.wait(lock, [&] { return array->decoded == parts; });
            // An array that ends short also fails: a single group "TWFu" gives 3 bytes, which is
            // refused if the parts announced 6.
            if (arrays.spoilt || array->failed || array->bytes.size() != array->length) {
                return unexpected(frame_error("a byte array came incomplete"));
            }
            value = json::Value(std::move(array->bytes));
            return Ok{};
        }
        case json::Value::Kind::Object:
            for (auto& [key, member] : value.members()) {
                if (auto status = fill(member, arrays); !status) return status;
            }
            return Ok{};
        case json::Value::Kind::Array:
            // A byte list holds no strings; only a list of values can hold placeholders. The value
            // is ours to change: only its accessor is const.
            if (value.items()) {
                for (json::Value& element : const_cast<json::Value::Items&>(*value.items())) {
                    if (auto status = fill(element, arrays); !status) return status;
                }
            }
            return Ok{};
        default:
            return Ok{};
    }
}

}  // namespace

Status<json::Error> append_base64(std::string_view text, std::vector<std::uint8_t>& out) {
    if (text.size() % 4 != 0) return unexpected(frame_error("a byte array is not base64"));
    std::size_t padding = 0;
    // The length is a nonzero multiple of four here, so the second-to-last character exists.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t start = out.size();
    // Sized exactly before writing, so the output pointer stays valid throughout. Eight characters
    // ending in one '=' make 8 / 4 * 3 - 1 = 5 bytes.
    out.resize(start + text.size() / 4 * 3 - padding);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* o = out.data() + start;
    const std::size_t groups = text.size() / 4;
    for (std::size_t g = 0; g < groups; ++g, in += 4) {
        const bool last = g + 1 == groups;
        const int a = k_base64[in[0]], b = k_base64[in[1]];
        // Padding is read as zero only in the last group; '=' elsewhere hits the -1 entry and
        // fails. For "TQ==", T is 19 and Q is 16, v is 0x4D0000, and the one byte written is 0x4D.
        const int c = last && padding == 2 ? 0 : k_base64[in[2]];
        const int d = last && padding >= 1 ? 0 : k_base64[in[3]];
        if ((a | b | c | d) < 0) {
            // Drops the groups already decoded by this call, keeping what earlier parts appended.
            out.resize(start);
            return unexpected(frame_error("a byte array is not base64"));
        }
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) |
                                std::uint32_t(d);
        *o++ = static_cast<std::uint8_t>(v >> 16);
        if (last && padding == 2) break;
        *o++ = static_cast<std::uint8_t>(v >> 8);
        if (last && padding == 1) break;
        *o++ = static_cast<std::uint8_t>(v);
    }
    return Ok{};
}

bool BytePartsReader::take_part(std::string_view url, std::string_view text) {
    if (text.empty() || text.front() != k_bytes_part) return false;
    std::string_view rest = text.substr(1);
    std::string_view mark, index_text, length_text;
    std::size_t index = 0;
    std::uint64_t length = 0;
    if (!next_line(rest, mark) || mark.empty() || !next_line(rest, index_text) || !read_number(index_text, index) ||
        !next_line(rest, length_text) || !read_number(length_text, length)) {
        std::fprintf(stderr, "tovix: a part of a page call's byte array does not read\n");
        return true;
    }
    // The address must match as well as the mark, which keeps the parts of different documents
    // apart.
    auto it = std::find_if(m_gathering.begin(), m_gathering.end(),
                           [&](const ByteArrays& g) { return g.mark == mark && g.url == url; });
    if (it == m_gathering.end()) {
        // Evicting the oldest call does not disturb its running decoders, since they share
        // ownership of their array.
        if (m_gathering.size() == k_max_gathering) m_gathering.erase(m_gathering.begin());
        m_gathering.push_back(ByteArrays{std::string(url), std::string(mark), {}, {}, false});
        it = m_gathering.end() - 1;
    }
    ByteArrays& call = *it;
    if (call.spoilt) return true;
    auto& arrays = call.arrays;
    // An index one past the end opens a new array; otherwise the part must continue the last one.
    // Indices 0, 0, 1 are accepted, while 0, 1, 0 spoils the call.
    if (index == arrays.size()) {
        auto array = std::make_shared<GatheredArray>();
        array->length = length;
        try {
            array->bytes.reserve(static_cast<std::size_t>(std::min(length, k_max_reserve)));
        } catch (const std::bad_alloc&) {
            // Grown as the parts come instead.
        }
        arrays.push_back(std::move(array));
    } else if (index + 1 != arrays.size() || length != arrays.back()->length) {
        // The call fails when it comes.
        std::fprintf(stderr, "tovix: the parts of a page call's byte array came out of order\n");
        call.spoilt = true;
        return true;
    }
    std::shared_ptr<GatheredArray> array = arrays.back();
    // The turn is the number of parts handed out before this one, so the first part gets 0.
    const std::size_t turn = array->parts++;
    // The text is copied because `rest` only views the caller's message, which the task may
    // outlast.
    auto started = spawn([array, turn, text = std::string(rest)] {
        std::unique_lock lock(array->lock);
        // Tasks may start in any order; the part with turn 2 sleeps until two parts are done,
        // which keeps the bytes in sequence.
        array->changed.wait(lock, [&] { return array->decoded == turn; });
        if (!array->failed) {
            // The parts before this one are done and the later ones wait for it.
            lock.unlock();
            const bool decoded = append_base64(text, array->bytes).ok() && array->bytes.size() <= array->length;
            lock.lock();
            if (!decoded) array->failed = true;
        }
        // Counted even after a failed decode, or the later parts and fill would wait forever.
        // Notifying one waiter would not do, as it might be one whose turn has not come.
        ++array->decoded;
        array->changed.notify_all();
    });
    if (!started) {
        // Without a thread the part cannot be read: the call fails when it comes.
        std::fprintf(stderr, "tovix: a part of a page call's byte array was dropped: %s\n", started.error().c_str());
        std::lock_guard lock(array->lock);
        array->failed = true;
        ++array->decoded;
        array->changed.notify_all();
    }
    return true;
}

ByteArrays BytePartsReader::claim(std::string_view url, std::string_view text) {
    if (text.empty() || text.front() != k_bytes_call) return {};
    std::string_view rest = text.substr(1);
    std::string_view mark;
    if (!next_line(rest, mark)) return {};
    auto it = std::find_if(m_gathering.begin(), m_gathering.end(),
                           [&](const ByteArrays& g) { return g.mark == mark && g.url == url; });
    if (it == m_gathering.end()) return {};
    ByteArrays claimed = std::move(*it);
    m_gathering.erase(it);
    // With the set out of the gathering list no further part can join it, so these counts are
    // final and can be read from another thread.
    for (const auto& array : claimed.arrays) claimed.parts.push_back(array->parts);
    return claimed;
}

Result<json::Value, json::Error> read_call_text(std::string_view text, std::string_view url, ByteArrays arrays) {
    if (text.empty() || text.front() != k_bytes_call) return json::parse(text);
    std::string_view rest = text.substr(1);
    std::string_view mark;
    if (!next_line(rest, mark) || mark.empty()) return unexpected(frame_error("a call frame without its mark"));
    // Arrays gathered for another call or document are not this call's.
    if (arrays.url != url || arrays.mark != mark) arrays = ByteArrays{std::string(url), std::string(mark), {}, {}, false};
    // Arrays that did not match were replaced by an empty set above, so a placeholder then fails
    // in fill, while a call without placeholders still reads.
    auto value = json::parse(rest);
    if (!value) return value;
    if (auto filled = fill(*value, arrays); !filled) return unexpected(std::move(filled).error());
    return value;
}

}  // namespace tovix::shell
