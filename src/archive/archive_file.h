// Reading archive files: an owned stdio handle and a bounded reader of the header fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmor {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file read-only in binary mode; null when it cannot be opened.
FilePtr open_for_reading(const std::filesystem::path& path);

// Header fields read one by one; every read fails instead of running past the end of the file.
class ArchiveReader {
public:
    explicit ArchiveReader(std::FILE* file);

    uint64_t size() const { return size_; }
    uint64_t position() const { return pos_; }
    bool seek(uint64_t pos);

    bool u8(uint8_t& out);
    bool be16(uint16_t& out);
    bool be32(uint32_t& out);
    bool le32(uint32_t& out);
    // Bytes up to a NUL (consumed, not stored); fails at the end of the file or when more than
    // `max_bytes` come before the NUL.
    bool c_string(std::string& out, size_t max_bytes);

private:
    std::FILE* file_;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
};

// Reads `count` bytes at `pos`; false unless all of them are there.
bool read_exactly(std::FILE* file, uint64_t pos, uint64_t count, std::vector<uint8_t>& out);

} // namespace velmor
