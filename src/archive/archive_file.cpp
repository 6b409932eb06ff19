// Archive file handles and header field reading.
#include "archive/archive_file.h"

#include <sys/stat.h>

namespace velmor {

// Opens archives through stdio and reads their header fields. The wider readers are built on u8,
// which moves pos_ along with the stream, so the two agree as long as nothing else moves the file.
// A field that fails halfway leaves its first bytes consumed. read_exactly works apart from the
// reader and moves the same stream without telling it, so seek before reading more fields.
FilePtr open_for_reading(const std::filesystem::path& path) {
    return FilePtr(std::fopen(path.c_str(), "rb"));
}

// If fstat fails, size_ stays 0 and seek refuses every position but 0.
ArchiveReader::ArchiveReader(std::FILE* file) : file_(file) {
    struct stat st {};
    if (::fstat(::fileno(file), &st) == 0 && st.st_size > 0) size_ = static_cast<uint64_t>(st.st_size);
    std::rewind(file);
}

bool ArchiveReader::seek(uint64_t pos) {
    if (pos > size_ || ::fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
    pos_ = pos;
    return true;
}

bool ArchiveReader::u8(uint8_t& out) {
    int c = getc_unlocked(file_); // the archives are read on the script thread only
    if (c == EOF) return false;
    out = static_cast<uint8_t>(c);
    ++pos_;
    return true;
}

bool ArchiveReader::be16(uint16_t& out) {
    uint8_t a, b;
    if (!u8(a) || !u8(b)) return false;
    out = static_cast<uint16_t>(a << 8 | b);
    return true;
}

// Bytes 00 00 01 02 give 258; le32 would make 0x02010000 of them.
bool ArchiveReader::be32(uint32_t& out) {
    uint8_t b[4];
    for (auto& x : b)
        if (!u8(x)) return false;
    out = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    return true;
}

bool ArchiveReader::le32(uint32_t& out) {
    uint8_t b[4];
    for (auto& x : b)
        if (!u8(x)) return false;
    out = uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
    return true;
}

bool ArchiveReader::c_string(std::string& out, size_t max_bytes) {
    out.clear();
    for (;;) {
        uint8_t c;
        if (!u8(c)) return false;
        if (c == 0) return true;
        // Tested after the NUL, so a string of exactly max_bytes still passes.
        if (out.size() == max_bytes) return false;
        out += static_cast<char>(c);
    }
}

bool read_exactly(std::FILE* file, uint64_t pos, uint64_t count, std::vector<uint8_t>& out) {
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0 || st.st_size < 0) return false;
    const auto size = static_cast<uint64_t>(st.st_size);
    // Checked against the bytes present before the buffer is sized.
    if (pos > size || count > size - pos) return false;
    if (::fseeko(file, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
    out.resize(static_cast<size_t>(count));
    // A count of 0 succeeds without touching the stream again.
    return count == 0 || std::fread(out.data(), 1, out.size(), file) == out.size();
}

} // namespace velmor
