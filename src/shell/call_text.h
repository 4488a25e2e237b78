// The texts in which the page interface sends a call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"

namespace tovix::shell {

// The first byte of a call text that refers to byte arrays sent ahead of it (a plain call is
// JSON text, an object), and of a message that carries a part of such an array.
inline constexpr char k_bytes_call = '\x01';
inline constexpr char k_bytes_part = '\x02';

// One byte array of a call as its parts come. Each part is decoded by a task of its own, in the
// order of the parts; the call waits until all parts handed out are decoded.
struct GatheredArray {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::uint8_t> bytes;  // written by the part whose turn it is, read once all are done
    std::uint64_t length = 0;         // as the parts announce it
    std::size_t parts = 0;            // parts handed out (main thread)
    std::size_t decoded = 0;          // parts done, under the lock
    bool failed = false;              // under the lock
};

// The byte arrays of one call, gathered from the messages sent ahead of it.
struct ByteArrays {
    std::string url;   // the sending document's address
    std::string mark;  // the call's random mark
    std::vector<std::shared_ptr<GatheredArray>> arrays;
    std::vector<std::size_t> parts;  // of each array, when the call claimed them
    bool spoilt = false;             // a part came that does not fit
};

// Pages hand files over as arrays of byte values; the page interface sends an array whose every
// element is an integer from 0 to 255 as base64, in parts of 512 KiB, one a message, ahead of
// the call that holds it:
//
//     part:  \x02 MARK \n INDEX \n LENGTH \n BASE64     (INDEX: the array's number in the call,
//                                                       LENGTH: its length in bytes)
//     call:  \x01 MARK \n JSON-TEXT                     (each string "MARK<INDEX>" is that array)
//
// Short messages, which the page spaces out, keep the main loop that receives them responsive;
// each part is decoded off the main loop as it comes, so that the whole base64 text is never held.
// The parts of a call come in order; those of other calls (of other documents) may come between
// them. Used on the main thread only.
class BytePartsReader {
public:
    // Takes the text of a bridge message and its sender's address. A part is handed to a task that
    // decodes it, and the answer is true; any other text is left alone (false).
    bool take_part(std::string_view url, std::string_view text);
    // Hands over the arrays gathered for the call in a text that refers to byte arrays; none for
    // any other text.
    ByteArrays claim(std::string_view url, std::string_view text);

private:
    // Calls whose parts came but whose call did not (yet); a document that went away mid-call
    // leaves its parts here until newer calls push them out.
    static constexpr std::size_t k_max_gathering = 4;
    std::vector<ByteArrays> m_gathering;  // oldest first
};

// Reads a call text: JSON, or a call that refers to byte arrays gathered from the messages ahead
// of it (`url` is the sender's address, which the parts must share). Either way the value is the
// one json::parse gives for the call written wholly as JSON, where such an array is held as a byte
// list too. A call with arrays waits until they are decoded: read it off the main thread.
Result<json::Value, json::Error> read_call_text(std::string_view text, std::string_view url = {},
                                                ByteArrays arrays = {});

// Decodes standard base64 with padding and appends the bytes; fails on any other character or a
// partial group, and then leaves `out` as it was.
Status<json::Error> append_base64(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace tovix::shell
