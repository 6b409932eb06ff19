// The field visitors: one field list written and read back, widths, repeats, conditions, and
// images that end too early.
#include "save/binary_fields.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace velmor {
namespace {

enum class Blend : int32_t { Normal, Additive, Subtractive };

struct Record {
    int32_t version = 2;
    int8_t tiny = -2;
    int32_t byte_kept_wide = 200; // stored in one unsigned byte
    int16_t half = -300;
    uint16_t uhalf = 65000;
    uint32_t word = 0xfffffff0u;
    bool flag = true; // stored as int32
    Blend blend = Blend::Subtractive;
    std::string name = "abc";
    int32_t since_v2 = 77; // only in version 2 and later
    std::vector<std::string> lines{"one", "two"};
    std::array<uint8_t, 3> block{1, 2, 3};
    int32_t zero_is_stored_as_minus_one = 0;

    bool operator==(const Record&) const = default;
};

template <class V, class R> void visit_record(V& v, R& r) {
    v.i32(r.version);
    v.i8(r.tiny);
    v.u8(r.byte_kept_wide);
    v.i16(r.half);
    v.u16(r.uhalf);
    v.u32(r.word);
    v.i32(r.flag);
    v.i32(r.blend);
    v.str(r.name, 8);
    if (r.version >= 2) v.i32(r.since_v2);
    counted(v, r.lines, 10, 1, [&](auto& line) { v.str(line); });
    v.raw(r.block);
    v.i32_unkept(0);
    v.i32_coded(
        r.zero_is_stored_as_minus_one, [](int32_t x) { return x == 0 ? -1 : x; },
        [](int32_t stored, int32_t& x) { x = stored == -1 ? 0 : stored; });
}

std::string encode(const Record& r) {
    FieldWriter w;
    visit_record(w, r);
    return w.take();
}

FieldReader decode(Record& r, std::string_view bytes) {
    FieldReader in{bytes};
    visit_record(in, r);
    return in;
}

std::string le(uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return s;
}

TEST(BinaryFields, OneListWritesAndReadsTheSameBytes) {
    const std::string expected = le(2, 4) + le(0xfe, 1) + le(200, 1) + le(0xfed4, 2) + le(65000, 2) +
                                 le(0xfffffff0u, 4) + le(1, 4) + le(2, 4) + "abc" + '\0' + le(77, 4) +
                                 le(2, 4) + "one" + '\0' + "two" + '\0' + "\x01\x02\x03" + le(0, 4) +
                                 le(0xffffffffu, 4);
    EXPECT_EQ(encode(Record{}), expected);
    Record back;
    back.version = back.tiny = back.byte_kept_wide = back.half = 0;
    back.lines.clear();
    back.block = {};
    back.name.clear();
    back.zero_is_stored_as_minus_one = 5;
    auto in = decode(back, expected);
    EXPECT_TRUE(in.ok()) << in.error();
    EXPECT_TRUE(in.at_end());
    EXPECT_EQ(back, Record{});
}

TEST(BinaryFields, ConditionalFieldsFollowTheFieldsBeforeThem) {
    Record v1;
    v1.version = 1;
    const std::string bytes = encode(v1);
    EXPECT_EQ(bytes.size(), encode(Record{}).size() - 4);
    Record back;
    back.since_v2 = 5; // not in the file: kept
    auto in = decode(back, bytes);
    EXPECT_TRUE(in.ok()) << in.error();
    EXPECT_EQ(back.version, 1);
    EXPECT_EQ(back.since_v2, 5);
    EXPECT_EQ(back.lines, v1.lines);
}

TEST(BinaryFields, ShortImagesFailAtTheFirstMissingField) {
    const std::string full = encode(Record{});
    // Where each field starts: a cut inside field n (counting from 1) fails at field n.
    const std::vector<size_t> starts{0, 4, 5, 6, 8, 10, 14, 18, 22, 26, 30, 34, 38, 42, 45, 49};
    for (size_t cut = 0; cut < full.size(); ++cut) {
        Record r;
        auto in = decode(r, std::string_view(full).substr(0, cut));
        ASSERT_FALSE(in.ok()) << "cut at " << cut;
        EXPECT_EQ(in.position(), cut) << "never past the end";
        size_t field =
            static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), cut) - starts.begin());
        // Two lines of at least a byte each cannot follow in less than two bytes: the count fails.
        if (cut == 34 || cut == 35) field = 11;
        EXPECT_NE(in.error().find("(field " + std::to_string(field) + ","), std::string::npos)
            << "cut at " << cut << ": " << in.error();
    }
    // Fields after the failure read as nothing, raw blocks keep what they held.
    Record r;
    auto in = decode(r, std::string_view(full).substr(0, 6));
    EXPECT_EQ(r.byte_kept_wide, 200);
    EXPECT_EQ(r.half, 0);
    EXPECT_EQ(r.name, "");
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.block, (std::array<uint8_t, 3>{1, 2, 3}));
    // A raw block cut short takes the bytes there are.
    Record part;
    part.block = {9, 9, 9};
    decode(part, std::string_view(full).substr(0, full.size() - 9));
    EXPECT_EQ(part.block, (std::array<uint8_t, 3>{1, 2, 9}));
}

TEST(BinaryFields, DamagedCountsAndTextsFailWithoutAllocating) {
    const std::string head = encode(Record{}).substr(0, 30); // up to the repeat count
    struct Case {
        const char* what;
        std::string rest;
        const char* message;
    };
    const Case cases[] = {
        {"negative count", le(0xffffffffu, 4), "count -1 out of range 0..10"},
        {"count above the maximum", le(11, 4) + std::string(100, 'x'), "count 11 out of range"},
        {"count beyond the file", le(9, 4) + "a" + '\0', "count 9 larger than the rest of the file"},
        {"text without its NUL", le(1, 4) + "unterminated", "string without its closing NUL"},
    };
    for (const auto& c : cases) {
        Record r;
        auto in = decode(r, head + c.rest);
        EXPECT_FALSE(in.ok()) << c.what;
        EXPECT_NE(in.error().find(c.message), std::string::npos) << c.what << ": " << in.error();
        EXPECT_LE(r.lines.size(), 1u) << c.what;
    }
    // The text without its NUL is kept up to the end.
    Record r;
    decode(r, head + le(1, 4) + "unterminated");
    EXPECT_EQ(r.lines, std::vector<std::string>{"unterminated"});
}

TEST(BinaryFields, TextsAreCutAtTheirLimitAndAtANul) {
    Record r;
    r.name = std::string("long name here\0hidden", 21);
    const std::string bytes = encode(r);
    EXPECT_NE(bytes.find(std::string("long name here\0", 15)), std::string::npos);
    EXPECT_EQ(bytes.find("hidden"), std::string::npos);
    Record back;
    auto in = decode(back, bytes);
    EXPECT_TRUE(in.ok()) << in.error();
    EXPECT_EQ(back.name, "long nam"); // the limit is 8; the rest is stepped over
    EXPECT_EQ(back.since_v2, 77);
}

} // namespace
} // namespace velmor
