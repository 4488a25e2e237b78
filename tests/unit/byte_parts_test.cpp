/*
 * Feeds base64 parts into BytePartGatherings and checks which arrays a call finally gets. Parts
 * with the same document and mark build up one call, its arrays following each other by index, and
 * take_call hands the result over as a GatheredCall. The rules on order, length, limits and idle
 * time run as scripted steps under a clock that the test moves; the other two tests drive the
 * class directly to look at memory use and decoding order. All of them decode through the
 * fixture's PartDecoders.
 */
#include "shell/byte_parts.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tovix::shell {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A step of a case: a part of a document's call, or the clock moving on, or a document going.
struct Step {
    // The kind tells which fields count: Part uses all but wait, Wait uses only wait, Gone only
    // document, and AllGone none.
    enum Kind { Part, Wait, Gone, AllGone } kind = Part;
    std::string document;
    std::string mark;
    std::size_t index = 0;
    // The claimed size of the whole array in decoded bytes, repeated in each of its parts; it is
    // not the size of this part.
    std::uint64_t length = 0;
    std::string base64;
    std::chrono::seconds wait{0};
};

// This helper and the three below fill Step by position, so a change in the order of its fields
// has to be made in all four.
Step part(std::string document, std::string mark, std::size_t index, std::uint64_t length,
          std::string base64) {
    return Step{Step::Part, std::move(document), std::move(mark), index, length, std::move(base64), {}};
}
Step wait(std::chrono::seconds s) { return Step{Step::Wait, {}, {}, 0, 0, {}, s}; }
Step gone(std::string document) { return Step{Step::Gone, std::move(document), {}, 0, 0, {}, {}}; }
Step all_gone() { return Step{Step::AllGone, {}, {}, 0, 0, {}, {}}; }

// What a call then finds: its arrays whole, or (an empty list) none.
struct Expect {
    std::string document;
    std::string mark;
    // An empty list means that the call is gone. A list holding an empty Bytes means that the call
    // is there but that array did not come whole.
    std::vector<Bytes> arrays;
};

class ByteParts : public ::testing::Test {
protected:
    // Runs the steps, then takes each expected call and compares what it gets.
    void run(const char* name, const std::vector<Step>& steps, const std::vector<Expect>& expected) {
        SCOPED_TRACE(name);
        // The time changes only in Wait steps. The gatherings read it through a lambda that
        // captures it by reference, so 30 seconds pass without sleeping.
        std::chrono::steady_clock::time_point now{};
        BytePartGatherings gatherings(decoders, [&] { return now; });
        for (const Step& step : steps) {
            switch (step.kind) {
                case Step::Part: {
                    // The text is shared and handed over together with the part that refers to it,
                    // so it can outlive this step while a worker decodes it.
                    auto text = std::make_shared<std::string>(step.base64);
                    gatherings.add_part(step.document, BytePart{step.mark, step.index, step.length, *text},
                                        text);
                    break;
                }
                case Step::Wait:
                    // The clock has to move before drop_idle, which would otherwise judge by the
                    // old time.
                    now += step.wait;
                    gatherings.drop_idle();
                    break;
                case Step::Gone:
                    gatherings.drop_document(step.document);
                    break;
                case Step::AllGone:
                    gatherings.drop_all();
                    break;
            }
        }
        for (const Expect& e : expected) {
            SCOPED_TRACE(e.document + " " + e.mark);
            GatheredCall call = gatherings.take_call(e.document, e.mark);
            // A dropped call has size 0, so the loop below does not run for it. A failure here
            // leaves only this helper, and the scripts after it still run.
            ASSERT_EQ(call.size(), e.arrays.size());
            for (std::size_t i = 0; i < e.arrays.size(); ++i) {
                auto bytes = call.take(i);
                // Because an empty Bytes stands for an incomplete array, the tables cannot express
                // an array of length 0 that arrived whole.
                if (e.arrays[i].empty()) {
                    EXPECT_FALSE(bytes) << "array " << i << " came whole";
                } else {
                    ASSERT_TRUE(bytes) << "array " << i << " came incomplete";
                    EXPECT_EQ(*bytes, e.arrays[i]);
                }
            }
        }
    }

    // A fixture member, so it is built before the gatherings that a test creates and destroyed
    // after them.
    PartDecoders decoders{2};
};

// "AAEC" is 0 1 2, "Aw==" is 3, "AP8=" is 0 255.
TEST_F(ByteParts, GatheringRules) {
    const Bytes b0123{0, 1, 2, 3};
    const Bytes b0_255{0, 255};
    // Array 0 claims 4 bytes and gets 3 + 1, so it is whole when the part with index 1 begins the
    // next array.
    run("a call's arrays one after the other, each in parts",
        {part("A", "m", 0, 4, "AAEC"), part("A", "m", 0, 4, "Aw=="), part("A", "m", 1, 2, "AP8=")},
        {{"A", "m", {b0123, b0_255}}});
    run("at most four calls a document: a fifth pushes out its oldest",
        {part("A", "m1", 0, 2, "AP8="), part("A", "m2", 0, 2, "AP8="), part("A", "m3", 0, 2, "AP8="),
         part("A", "m4", 0, 2, "AP8="), part("A", "m5", 0, 2, "AP8=")},
        {{"A", "m1", {}}, {"A", "m2", {b0_255}}, {"A", "m5", {b0_255}}});
    // B sends six calls, so its two oldest go, while A's call, older than all of them, stays: the
    // limit is counted for each document.
    run("another document's calls are never pushed out",
        {part("A", "m1", 0, 2, "AP8="), part("B", "n1", 0, 2, "AP8="), part("B", "n2", 0, 2, "AP8="),
         part("B", "n3", 0, 2, "AP8="), part("B", "n4", 0, 2, "AP8="), part("B", "n5", 0, 2, "AP8="),
         part("B", "n6", 0, 2, "AP8=")},
        {{"A", "m1", {b0_255}}, {"B", "n1", {}}, {"B", "n2", {}}, {"B", "n3", {b0_255}}});
    run("the same mark of another document is another call",
        {part("A", "m", 0, 2, "AP8="), part("B", "m", 0, 4, "AAEC"), part("B", "m", 0, 4, "Aw==")},
        {{"A", "m", {b0_255}}, {"B", "m", {b0123}}});
    run("a document's calls go with it",
        {part("A", "m", 0, 2, "AP8="), part("B", "n", 0, 2, "AP8="), gone("A")},
        {{"A", "m", {}}, {"B", "n", {b0_255}}});
    run("every document's calls go with the top document",
        {part("A", "m", 0, 2, "AP8="), part("B", "n", 0, 4, "AAEC"), all_gone()},
        {{"A", "m", {}}, {"B", "n", {}}});
    // At the end the clock stands at 49 s. The last part of m came at 0 s, that of n at 20 s and
    // that of o at 30 s, so m has been idle for too long while n, at 29 s, is just kept.
    run("dropped after 30 s without a part, kept while parts come",
        {part("A", "m", 0, 4, "AAEC"), part("A", "n", 0, 4, "AAEC"), wait(20s), part("A", "n", 0, 4, "Aw=="),
         wait(10s), part("B", "o", 0, 2, "AP8="), wait(19s)},
        {{"A", "m", {}}, {"A", "n", {b0123}}, {"B", "o", {b0_255}}});
    // The second part would bring the array to 3 + 3 = 6 bytes against a claim of 4.
    run("a part that would pass the claimed length drops the call",
        {part("A", "m", 0, 4, "AAEC"), part("A", "m", 0, 4, "AAEC")}, {{"A", "m", {}}});
    run("shorter than claimed: the array is incomplete", {part("A", "m", 0, 6, "AAEC")},
        {{"A", "m", {Bytes{}}}});
    // Index 2 skips an array and drops the call. The part with index 1 then finds no call under
    // its mark and must not open one, since array 0 would be lacking.
    run("parts out of order drop the call, and later ones start nothing",
        {part("A", "m", 0, 4, "AAEC"), part("A", "m", 2, 4, "Aw=="), part("A", "m", 1, 2, "AP8=")},
        {{"A", "m", {}}});
    run("a part of another length than its array's drops the call",
        {part("A", "m", 0, 4, "AAEC"), part("A", "m", 0, 5, "Aw==")}, {{"A", "m", {}}});
    run("the next array before the last is whole drops the call",
        {part("A", "m", 0, 4, "AAEC"), part("A", "m", 1, 2, "AP8=")}, {{"A", "m", {}}});
    run("a part not of whole base64 groups drops the call",
        {part("A", "m", 0, 4, "AAEC"), part("A", "m", 0, 4, "Aw=")}, {{"A", "m", {}}});
    // The sizes add up to the claimed 6 and the part has four characters, so only "-" is wrong.
    // Unlike the faults above, this one spoils the array and leaves the call in place.
    run("a part that is not base64 leaves its array incomplete",
        {part("A", "m", 0, 6, "AAEC"), part("A", "m", 0, 6, "A-EC")}, {{"A", "m", {Bytes{}}}});
}

// Room follows what has arrived, so a huge claim alone reserves nothing large, and it stops at the
// claim for an array that does arrive in full.
TEST_F(ByteParts, RoomGrowsWithTheBytesReceivedAndNeverPassesTheClaim) {
    BytePartGatherings gatherings(decoders);
    auto add = [&](const std::string& mark, std::uint64_t length, const std::string& base64) {
        auto text = std::make_shared<std::string>(base64);
        gatherings.add_part("A", BytePart{mark, 0, length, *text}, text);
    };
    // A claim of 2^64-1 bytes holds room for the bytes sent, and after every part for at most
    // k_room_per_byte_received times them, not for the claim.
    for (std::uint64_t sent = 3; sent <= 30; sent += 3) {
        // Ten parts of 3 bytes under one mark, so the same array grows from 3 to 30 bytes and is
        // measured after each part.
        add("endless", std::numeric_limits<std::uint64_t>::max(), "AAEC");
        // last_array looks at the array without taking the call, so the gathering can go on in the
        // next round.
        auto endless = gatherings.last_array("A", "endless");
        ASSERT_NE(endless, nullptr);
        EXPECT_GE(endless->room(), sent);
        EXPECT_LE(endless->room(), k_room_per_byte_received * sent) << sent << " bytes sent";
    }
    // An honest array of 10 bytes in parts of 3 ends in room for 10 bytes, however it doubled.
    for (int i = 0; i < 3; ++i) add("ten", 10, "AAEC");
    // Three parts gave 9 bytes and this one adds the tenth, which makes the array whole.
    add("ten", 10, "AA==");
    auto ten = gatherings.last_array("A", "ten");
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(ten->room(), 10u);
}

TEST_F(ByteParts, ManyArraysDecodeInOrderEachOnBoundedWorkers) {
    // Two documents' arrays of 60 parts each, their parts interleaved; every part is three bytes
    // of its own number, so that any part decoded out of turn shows.
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // For k = 1 the value is 0x010101, whose 6-bit groups are 0, 16, 4 and 1, giving "AQEB". With
    // 60 parts k stays below 256 and fits in one byte.
    auto three_of = [](int k) {
        // k k k as base64: 24 bits 0xkkkkkk split into 4 groups of 6.
        const std::uint32_t v = (std::uint32_t(k) << 16) | (std::uint32_t(k) << 8) | std::uint32_t(k);
        return std::string{alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63],
                           alphabet[v & 63]};
    };
    constexpr int k_parts = 60;
    BytePartGatherings gatherings(decoders);
    Bytes expected;
    for (int k = 0; k < k_parts; ++k) {
        // Both documents use the mark "m" and take turns part by part, so mixing up their calls or
        // the order of decoding would change the bytes.
        for (const char* document : {"A", "B"}) {
            auto text = std::make_shared<std::string>(three_of(k));
            // The claim is 3 * 60 = 180 bytes, which the last part reaches exactly.
            gatherings.add_part(document, BytePart{"m", 0, 3 * k_parts, *text}, text);
        }
        expected.insert(expected.end(), 3, static_cast<std::uint8_t>(k));
    }
    for (const char* document : {"A", "B"}) {
        GatheredCall call = gatherings.take_call(document, "m");
        // The result has to hold all 60 parts in sending order, however the workers shared the
        // decoding.
        auto bytes = call.take(0);
        ASSERT_TRUE(bytes) << document;
        EXPECT_EQ(*bytes, expected) << document;
    }
}

}  // namespace
}  // namespace tovix::shell
