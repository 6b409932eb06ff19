// The AVI 1.0 writer: headers written with placeholder counts, frame chunks appended, the index
// and the final counts written at close, then the rename.
#include "sound/avi_writer.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor {
namespace {

constexpr uint32_t fourcc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// Frames skipped by one write: each costs an index entry, so a wild number would fill memory.
constexpr uint64_t max_skipped_frames = 1u << 20;
constexpr uint32_t avif_hasindex = 0x10;
constexpr uint32_t aviif_keyframe = 0x10;

// Bytes before the first frame chunk: RIFF, hdrl with avih, strl (strh, strf, strn), movi.
constexpr uint32_t strn_size = 10; // "Video #1" and its NUL, padded to even
constexpr uint32_t strl_size = 4 + (8 + 56) + (8 + 40) + (8 + strn_size);
constexpr uint32_t hdrl_size = 4 + (8 + 56) + (8 + strl_size);
constexpr uint64_t header_bytes = 12 + (8 + hdrl_size) + 12;

struct Bytes {
    std::vector<uint8_t> b;
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void u16(uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
};

} // namespace

AviWriter::~AviWriter() {
    abandon();
}

void AviWriter::abandon() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
}

bool AviWriter::open(const std::filesystem::path& path, int width, int height, int32_t rate, int32_t length,
                     uint64_t limit) {
    abandon();
    if (rate < 1 || length < 0 || width < 1 || height < 1) return false;
    const uint64_t bytes = (static_cast<uint64_t>(width) * 24 + 31) / 32 * 4 * static_cast<uint64_t>(height);
    limit_ = limit;
    width_ = width;
    height_ = height;
    rate_ = rate;
    length_ = length;
    frame_bytes_ = static_cast<size_t>(bytes);
    written_ = 0;
    index_.clear();
    next_frame_ = 0;
    failed_ = false;
    if (size_with(1, bytes) > limit_) return false;
    target_ = path;
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    std::string tmp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    file_ = ::fdopen(fd, "wb");
    temporary_ = tmp;
    if (!file_) {
        ::close(fd);
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
        return false;
    }
    // The header is written again with the final counts at close.
    std::vector<uint8_t> zeros(header_bytes, 0);
    if (!put(zeros.data(), zeros.size())) {
        abandon();
        return false;
    }
    movi_at_ = header_bytes - 4;
    return true;
}

bool AviWriter::put(const void* data, size_t size) {
    if (std::fwrite(data, 1, size, file_) != size) return false;
    written_ += size;
    return true;
}

bool AviWriter::chunk(uint32_t id, const void* data, uint32_t size) {
    Bytes h;
    h.u32(id);
    h.u32(size);
    if (!put(h.b.data(), h.b.size())) return false;
    if (size > 0 && !put(data, size)) return false;
    if (size % 2) {
        const uint8_t pad = 0;
        return put(&pad, 1);
    }
    return true;
}

uint64_t AviWriter::size_with(uint64_t frames, uint64_t bytes) const {
    const uint64_t chunks = (written_ == 0 ? header_bytes : written_) + frames * (8 + bytes + bytes % 2);
    const uint64_t entries = index_.size() + frames;
    return chunks + 8 + entries * 16 - 8; // the RIFF size leaves out its own 8 bytes
}

bool AviWriter::write(int32_t n, const uint8_t* pixels) {
    if (!file_ || failed_ || n < 0 || n < next_frame_) return false;
    const uint64_t gap = static_cast<uint64_t>(n - next_frame_);
    if (gap > max_skipped_frames) return false;
    if (size_with(gap, 0) + 8 + frame_bytes_ + 16 > limit_) {
        // The file keeps the frames it has and stays a valid AVI.
        failed_ = true;
        close();
        return false;
    }
    const uint32_t id = fourcc("00db");
    for (uint64_t i = 0; i < gap; ++i) {
        index_.push_back({static_cast<uint32_t>(written_ - movi_at_), 0});
        if (!chunk(id, nullptr, 0)) return failed_ = true, false;
    }
    index_.push_back({static_cast<uint32_t>(written_ - movi_at_), static_cast<uint32_t>(frame_bytes_)});
    if (!chunk(id, pixels, static_cast<uint32_t>(frame_bytes_))) return failed_ = true, false;
    next_frame_ = n + 1;
    return true;
}

bool AviWriter::close() {
    if (!file_) return false;
    const uint32_t frames = static_cast<uint32_t>(index_.size());
    Bytes idx;
    idx.u32(fourcc("idx1"));
    idx.u32(frames * 16);
    for (const Entry& e : index_) {
        idx.u32(fourcc("00db"));
        idx.u32(e.size ? aviif_keyframe : 0);
        idx.u32(e.offset);
        idx.u32(e.size);
    }
    const uint64_t movi_end = written_;
    bool ok = put(idx.b.data(), idx.b.size());

    Bytes h;
    h.u32(fourcc("RIFF"));
    h.u32(static_cast<uint32_t>(written_ - 8));
    h.u32(fourcc("AVI "));
    h.u32(fourcc("LIST"));
    h.u32(hdrl_size);
    h.u32(fourcc("hdrl"));
    h.u32(fourcc("avih"));
    h.u32(56);
    h.u32(static_cast<uint32_t>(1000000 / rate_)); // microseconds per frame
    h.u32(static_cast<uint32_t>(std::min<uint64_t>(frame_bytes_ * static_cast<uint64_t>(rate_), UINT32_MAX)));
    h.u32(0);             // padding granularity
    h.u32(avif_hasindex); // flags
    h.u32(frames);        // total frames
    h.u32(0);             // initial frames
    h.u32(1);             // streams
    h.u32(static_cast<uint32_t>(frame_bytes_ + 8));
    h.u32(static_cast<uint32_t>(width_));
    h.u32(static_cast<uint32_t>(height_));
    for (int i = 0; i < 4; ++i) h.u32(0);
    h.u32(fourcc("LIST"));
    h.u32(strl_size);
    h.u32(fourcc("strl"));
    h.u32(fourcc("strh"));
    h.u32(56);
    h.u32(fourcc("vids"));
    h.u32(fourcc("DIB "));
    h.u32(0); // flags
    h.u16(0); // priority
    h.u16(0); // language
    h.u32(0); // initial frames
    h.u32(1); // scale
    h.u32(static_cast<uint32_t>(rate_));
    h.u32(0); // start
    // The length the script announced, or what was written when that is more.
    h.u32(std::max(frames, static_cast<uint32_t>(length_)));
    h.u32(static_cast<uint32_t>(frame_bytes_));
    h.u32(UINT32_MAX); // quality -1: the default
    h.u32(0);          // sample size: frames vary (skipped ones are empty)
    h.u16(0);
    h.u16(0);
    h.u16(static_cast<uint16_t>(width_));
    h.u16(static_cast<uint16_t>(height_));
    h.u32(fourcc("strf"));
    h.u32(40);
    h.u32(40); // BITMAPINFOHEADER
    h.u32(static_cast<uint32_t>(width_));
    h.u32(static_cast<uint32_t>(height_)); // positive: bottom-up
    h.u16(1);
    h.u16(24);
    h.u32(0); // BI_RGB
    h.u32(static_cast<uint32_t>(frame_bytes_));
    h.u32(0);
    h.u32(0);
    h.u32(0);
    h.u32(0);
    h.u32(fourcc("strn"));
    h.u32(9);
    const char name[strn_size] = "Video #1";
    h.b.insert(h.b.end(), name, name + strn_size);
    h.u32(fourcc("LIST"));
    h.u32(static_cast<uint32_t>(movi_end - movi_at_));
    h.u32(fourcc("movi"));
    ok = ok && h.b.size() == header_bytes && std::fseek(file_, 0, SEEK_SET) == 0 &&
         std::fwrite(h.b.data(), 1, h.b.size(), file_) == h.b.size();
    ok = std::fflush(file_) == 0 && ok;
    ok = ::fsync(::fileno(file_)) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    std::error_code ec;
    if (ok) std::filesystem::rename(temporary_, target_, ec);
    if (!ok || ec) {
        std::filesystem::remove(temporary_, ec);
        return false;
    }
    return true;
}

} // namespace velmor
