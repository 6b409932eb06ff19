// The LZSS decoder: round trips, the window that carries over between decodes, damaged streams.
#include "archive/lzss.h"
#include "support/archive_writer.h"

#include <gtest/gtest.h>

#include <random>

namespace velmor {
namespace {

using test::BitWriter;
using test::lzss_encode;

std::vector<uint8_t> decode(LzssWindow& window, std::string_view stored, size_t unpacked) {
    std::vector<uint8_t> out(unpacked);
    out.resize(
        lzss_decode(window, std::span(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()), out));
    return out;
}

std::string as_string(const std::vector<uint8_t>& v) {
    return {v.begin(), v.end()};
}

TEST(Lzss, RoundTrips) {
    std::mt19937 rng(3);
    std::string noise(5000, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    const std::string cases[] = {
        "",
        "a",
        "    leading spaces come from the initial window",
        std::string(1000, 'z'),
        "abcabcabcabcabcabcabcabcabc the same words, the same words, the same words",
        noise,
    };
    for (const auto& text : cases) {
        LzssWindow window{};
        std::string stored = lzss_encode(text);
        EXPECT_EQ(as_string(decode(window, stored, text.size())), text) << text.substr(0, 20);
        EXPECT_LE(text.size(), lzss_max_output(stored.size()));
    }
    EXPECT_LT(lzss_encode(std::string(1000, 'z')).size(), 200u) << "runs must compress";
}

// A copy from position 239 reads the window tail: zero in a fresh engine, and afterwards what
// the previous decode left there, since only bytes 0..238 are reset.
TEST(Lzss, WindowTailCarriesOverBetweenDecodes) {
    BitWriter tail_copy;
    tail_copy.put(0, 1);
    tail_copy.put(239, 8);
    tail_copy.put(0, 4);
    LzssWindow window{};
    EXPECT_EQ(decode(window, tail_copy.bytes(), 2), (std::vector<uint8_t>{0, 0}));

    LzssWindow fresh{};
    decode(fresh, lzss_encode("XY"), 2); // written at 239 and 240
    EXPECT_EQ(as_string(decode(fresh, tail_copy.bytes(), 2)), "XY");
    // Bytes 0..238 are spaces again even after a decode overwrote them.
    decode(fresh, lzss_encode(std::string(300, 'q')), 300);
    BitWriter head_copy;
    head_copy.put(0, 1);
    head_copy.put(0, 8);
    head_copy.put(1, 4);
    EXPECT_EQ(as_string(decode(fresh, head_copy.bytes(), 3)), "   ");
}

TEST(Lzss, CopyReadsBytesItWritesItself) {
    BitWriter bits; // 'a' lands at 239; copying 17 from 239 repeats it
    bits.put(1, 1);
    bits.put('a', 8);
    bits.put(0, 1);
    bits.put(239, 8);
    bits.put(15, 4);
    LzssWindow window{};
    EXPECT_EQ(as_string(decode(window, bits.bytes(), 18)), std::string(18, 'a'));
}

TEST(Lzss, DamagedStreamsStopWithinBounds) {
    const std::string text = "the quick brown fox jumps over the lazy dog, the quick brown fox";
    const std::string stored = lzss_encode(text);
    LzssWindow window{};
    // Cut streams give a prefix of the text: a partly read item is dropped, never invented.
    for (size_t cut = 0; cut < stored.size(); ++cut) {
        auto out = as_string(decode(window, stored.substr(0, cut), text.size()));
        EXPECT_EQ(out, text.substr(0, out.size())) << cut;
        EXPECT_LT(out.size(), text.size()) << cut;
    }
    // An unpacked size smaller than the stream holds bounds the output.
    EXPECT_EQ(as_string(decode(window, stored, 10)), text.substr(0, 10));
    // A copy that would cross the end of the output is cut at it.
    BitWriter bits;
    bits.put(0, 1);
    bits.put(0, 8);
    bits.put(15, 4);
    EXPECT_EQ(decode(window, bits.bytes(), 5).size(), 5u);
}

} // namespace
} // namespace velmor
