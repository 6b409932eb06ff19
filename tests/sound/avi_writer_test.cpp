// The AVI writer: the file's structure read back chunk by chunk, its frames decoded by FFmpeg,
// the refusals and the clean stop before the 32-bit sizes overflow.
#include "sound/avi_writer.h"
#include "sound/movie_decoder.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace velmor {
namespace {

using test::TempDir;

// The lowest byte comes first in the file, so the loop starts from the highest: bytes 10 00 00 00
// in hex give 16. The cast keeps bytes above 127 from turning negative, and at() throws past the
// end of the text instead of reading outside it.
uint32_t le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b.at(at + static_cast<size_t>(i)));
    return v;
}

// A 24-bit DIB frame of one colour (rows padded to 4 bytes with zeros); `row_mark` paints the
// bottom stored row (the picture's last row) white so the row order shows.
std::vector<uint8_t> frame_of(int w, int h, uint8_t b, uint8_t g, uint8_t r, bool row_mark = false) {
    // Rounds up to a multiple of 4: a width of 5 gives 15 bytes, and (15+3) with the two low bits
    // cleared is 16.
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    std::vector<uint8_t> f(stride * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = f.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
            const bool white = row_mark && y == 0;
            p[0] = white ? 255 : b;
            p[1] = white ? 255 : g;
            p[2] = white ? 255 : r;
        }
    return f;
}

struct Chunk {
    std::string id;
    size_t at = 0; // of its data
    uint32_t size = 0;
};

// The chunks directly inside [from, to), LIST form types in `id` as "LIST:type".
std::vector<Chunk> chunks(const std::string& b, size_t from, size_t to) {
    std::vector<Chunk> out;
    // A chunk needs 8 bytes of header, so the walk stops when fewer are left.
    while (from + 8 <= to) {
        Chunk c{b.substr(from, 4), from + 8, le32(b, from + 4)};
        // For a list, `at` still points at the form type, so callers start 4 bytes later to walk
        // its inner chunks.
        if (c.id == "LIST") c.id += ":" + b.substr(from + 8, 4);
        out.push_back(c);
        // Data of odd length is followed by one padding byte that its size does not count: a size
        // of 9 moves on by 8+9+1 = 18. Without this, each later header would be read one byte off.
        from += 8 + c.size + (c.size & 1);
    }
    return out;
}

// Gives the first match or null. The pointer leads into the given vector, so that vector must stay
// alive while it is used.
const Chunk* find(const std::vector<Chunk>& cs, const std::string& id) {
    for (const auto& c : cs)
        if (c.id == id) return &c;
    return nullptr;
}

TEST(AviWriter, ThreeFramesReadBackAsWritten) {
    TempDir dir;
    const auto path = dir.path() / "rec.avi";
    constexpr int w = 5, h = 3; // rows of 15 bytes padded to 16
    // Red, green and blue, given in the stored order blue, green, red. Only the first has the
    // white row.
    const std::vector<uint8_t> frames[] = {frame_of(w, h, 0, 0, 255, true), frame_of(w, h, 0, 255, 0),
                                           frame_of(w, h, 255, 0, 0)};
    AviWriter writer;
    // Ten frames a second are asked for, and a length of 2 is announced while 3 are written, so
    // close() has to correct the counts in the headers.
    ASSERT_TRUE(writer.open(path, w, h, 10, 2));
    EXPECT_EQ(writer.frame_bytes(), 48u);
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(writer.write(n, frames[n].data()));
    ASSERT_TRUE(writer.close());

    const std::string b = dir.read("rec.avi");
    ASSERT_GE(b.size(), 12u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size does not count its own 8 bytes of id and size.
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(b.substr(8, 4), "AVI ");
    // The first 12 bytes are "RIFF", the size and "AVI "; the chunks follow.
    const auto top = chunks(b, 12, b.size());
    const Chunk* hdrl = find(top, "LIST:hdrl");
    const Chunk* movi = find(top, "LIST:movi");
    const Chunk* idx1 = find(top, "idx1");
    // Stops the test when one is missing, as all three pointers are used below.
    ASSERT_TRUE(hdrl && movi && idx1);

    const auto h_chunks = chunks(b, hdrl->at + 4, hdrl->at + hdrl->size);
    const Chunk* avih = find(h_chunks, "avih");
    ASSERT_TRUE(avih);
    // One second is 1000000 microseconds, and a tenth of it is 100000.
    EXPECT_EQ(le32(b, avih->at), 100000u) << "microseconds per frame";
    EXPECT_EQ(le32(b, avih->at + 16), 3u) << "total frames";
    EXPECT_EQ(le32(b, avih->at + 32), 5u);
    EXPECT_EQ(le32(b, avih->at + 36), 3u);
    const Chunk* strl = find(h_chunks, "LIST:strl");
    ASSERT_TRUE(strl);
    const auto s_chunks = chunks(b, strl->at + 4, strl->at + strl->size);
    const Chunk* strh = find(s_chunks, "strh");
    const Chunk* strf = find(s_chunks, "strf");
    const Chunk* strn = find(s_chunks, "strn");
    ASSERT_TRUE(strh && strf && strn);
    // Two codes of four characters side by side: the stream type "vids" and the handler "DIB "
    // with its space.
    EXPECT_EQ(b.substr(strh->at, 8), "vidsDIB ");
    EXPECT_EQ(le32(b, strh->at + 20), 1u) << "scale";
    EXPECT_EQ(le32(b, strh->at + 24), 10u) << "rate";
    EXPECT_EQ(le32(b, strh->at + 32), 3u) << "length: the frames written, more than announced";
    EXPECT_EQ(le32(b, strh->at + 40), 0xffffffffu) << "quality";
    EXPECT_EQ(strf->size, 40u);
    EXPECT_EQ(le32(b, strf->at + 4), 5u);
    // The height is positive, which in a DIB means that the bottom row is stored first.
    EXPECT_EQ(le32(b, strf->at + 8), 3u);
    EXPECT_EQ(static_cast<uint8_t>(b[strf->at + 14]), 24) << "bits per pixel";
    // The length 9 is given so that the closing zero is compared too; without it the text would
    // end after 8 characters.
    EXPECT_EQ(b.substr(strn->at, 9), std::string("Video #1\0", 9));

    const auto m_chunks = chunks(b, movi->at + 4, movi->at + movi->size);
    ASSERT_EQ(m_chunks.size(), 3u);
    // An index entry is 16 bytes: the chunk id, flags, offset and size, 4 bytes each.
    ASSERT_EQ(idx1->size, 3u * 16);
    for (size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(m_chunks[n].id, "00db");
        ASSERT_EQ(m_chunks[n].size, 48u);
        EXPECT_EQ(std::memcmp(b.data() + m_chunks[n].at, frames[n].data(), 48), 0) << "frame " << n;
        const size_t e = idx1->at + 16 * n;
        EXPECT_EQ(b.substr(e, 4), "00db");
        EXPECT_EQ(le32(b, e + 4), 0x10u) << "key frame";
        // `at` is where the frame's data begins, so its header is 8 bytes earlier. The index
        // counts from the form type, which is where movi->at points.
        EXPECT_EQ(movi->at + le32(b, e + 8), m_chunks[n].at - 8) << "offset from the 'movi' type";
        EXPECT_EQ(le32(b, e + 12), 48u);
    }
    EXPECT_TRUE(dir.read("rec.avi").size() == b.size());
    size_t files = 0;
    for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left";

    // FFmpeg reads the same three pictures, the top row first.
    std::string error;
    auto dec = MovieDecoder::open_file(path, error);
    ASSERT_TRUE(dec) << error;
    EXPECT_EQ(dec->width(), 5);
    EXPECT_EQ(dec->height(), 3);
    MovieFrame f;
    const uint8_t expect[3][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(dec->next_frame(f)) << n;
        EXPECT_EQ(f.time_ms, n * 100);
        // The third pixel of the middle row, which the white mark does not touch, so it shows the
        // plain colour in each frame.
        const uint8_t* centre = f.pixels.data() + static_cast<size_t>(f.stride) + 2 * 3;
        EXPECT_EQ(centre[0], expect[n][0]);
        EXPECT_EQ(centre[1], expect[n][1]);
        EXPECT_EQ(centre[2], expect[n][2]);
        // The decoder gives the top row first, so the row stored first in the file must come out
        // last, as row 2.
        const uint8_t* bottom = f.pixels.data() + static_cast<size_t>(f.stride) * 2;
        EXPECT_EQ(bottom[0] == 255 && bottom[1] == 255 && bottom[2] == 255, n == 0)
            << "row order, frame " << n;
    }
    EXPECT_FALSE(dec->next_frame(f));
}

TEST(AviWriter, RefusesWhatNoFileCanHold) {
    TempDir dir;
    const auto path = dir.path() / "rec.avi";
    struct Case {
        int w, h;
        int32_t rate, length;
    };
    // In turn: a rate of zero, a negative rate, a negative length, no width and a negative height.
    // The last picture would need 40000*120000 = 4.8 billion bytes, more than 32 bits can count.
    const Case refused[] = {{4, 4, 0, 10},  {4, 4, -5, 10},       {4, 4, 10, -1}, {0, 4, 10, 1},
                            {4, -1, 10, 1}, {40000, 40000, 10, 1}}; // one frame alone overflows the RIFF size
    for (const auto& c : refused) {
        AviWriter w;
        EXPECT_FALSE(w.open(path, c.w, c.h, c.rate, c.length)) << c.w << "x" << c.h << " " << c.rate;
        EXPECT_FALSE(w.is_open());
        // A refused open must leave nothing on the disk under the final name.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    AviWriter w;
    // A length of 0 is accepted: it is only an announcement, and the frames written decide.
    ASSERT_TRUE(w.open(path, 4, 4, 10, 0));
    const auto f = frame_of(4, 4, 1, 2, 3);
    EXPECT_FALSE(w.write(-1, f.data())) << "negative frame number";
    ASSERT_TRUE(w.write(0, f.data()));
    EXPECT_FALSE(w.write(0, f.data())) << "a frame already written";
    EXPECT_TRUE(w.write(3, f.data())) << "skipping ahead";
    // The refusal leaves the writer open and the file whole, so close() below still succeeds.
    EXPECT_FALSE(w.write(3 + (1 << 21), f.data())) << "skipping millions of frames";
    ASSERT_TRUE(w.close());
    // The skipped frames are empty chunks: four index entries, two of them with data.
    std::string error;
    auto dec = MovieDecoder::open_file(path, error);
    ASSERT_TRUE(dec) << error;
    const std::string b = dir.read("rec.avi");
    const auto top = chunks(b, 12, b.size());
    const Chunk* idx1 = find(top, "idx1");
    ASSERT_TRUE(idx1);
    ASSERT_EQ(idx1->size, 4u * 16);
    // The size is the last field of an entry, 12 bytes in. Entry 0 and entry 3, at 48+12, hold a
    // frame of 12*4 = 48 bytes; entry 1 is a skipped frame with size 0.
    EXPECT_EQ(le32(b, idx1->at + 12), 48u);
    EXPECT_EQ(le32(b, idx1->at + 16 + 12), 0u);
    EXPECT_EQ(le32(b, idx1->at + 48 + 12), 48u);
}

TEST(AviWriter, StopsCleanlyBeforeTheSizeOverflows) {
    TempDir dir;
    const auto path = dir.path() / "rec.avi";
    const auto f = frame_of(8, 8, 10, 20, 30);
    // Room for the headers, two frames of 8 + 192 bytes and their index entries, not a third.
    AviWriter sizer;
    ASSERT_TRUE(sizer.open(dir.path() / "probe.avi", 8, 8, 5, 0));
    ASSERT_TRUE(sizer.close());
    // The size of a file without frames, less the 8 bytes that the RIFF size leaves out, so it can
    // be compared with the limit.
    const uint64_t empty = std::filesystem::file_size(dir.path() / "probe.avi") - 8;
    // Each frame costs 8+192+16 = 216 bytes. Two take 432, and the spare 100 are too few for a
    // third.
    const uint64_t limit = empty + 2 * (8 + 192 + 16) + 100;
    AviWriter w;
    ASSERT_TRUE(w.open(path, 8, 8, 5, 0, limit));
    ASSERT_TRUE(w.write(0, f.data()));
    ASSERT_TRUE(w.write(1, f.data()));
    // The write that does not fit also completes the file, so no close() is needed and later
    // writes fail too.
    EXPECT_FALSE(w.write(2, f.data()));
    EXPECT_FALSE(w.is_open()) << "the file was completed with what it had";
    EXPECT_FALSE(w.write(3, f.data()));
    EXPECT_LE(std::filesystem::file_size(path) - 8, limit);
    std::string error;
    auto dec = MovieDecoder::open_file(path, error);
    ASSERT_TRUE(dec) << error;
    MovieFrame m;
    int n = 0;
    while (dec->next_frame(m)) ++n;
    // The file that was cut short must still be readable, with exactly the two frames that were
    // accepted.
    EXPECT_EQ(n, 2);
}

TEST(AviWriter, AnAbandonedFileLeavesTheOldOneAlone) {
    TempDir dir;
    dir.write("rec.avi", "old");
    {
        // The inner block ends the writer's life without close(), which abandons the recording.
        // The old content must survive, so frames cannot go straight into rec.avi, and what was
        // written must be removed.
        AviWriter w;
        ASSERT_TRUE(w.open(dir.path() / "rec.avi", 4, 4, 10, 1));
        const auto f = frame_of(4, 4, 1, 2, 3);
        ASSERT_TRUE(w.write(0, f.data()));
    }
    EXPECT_EQ(dir.read("rec.avi"), "old");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    // The one file left is the old rec.avi; a leftover from the abandoned writer would make it
    // two.
    EXPECT_EQ(files, 1u);
}

} // namespace
} // namespace velmor
