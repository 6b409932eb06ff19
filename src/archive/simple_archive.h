// The simple archive format the engine reads itself when an `arc` entry names vlmrunarc.dll.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

struct SimpleArchiveHit {
    std::string name;    // as stored
    uint64_t offset = 0; // absolute
    uint32_t size = 0;
};

// The first entry whose stored name equals `request` byte for byte. A missing or damaged
// archive, or an entry whose data lie past its end, is not found.
std::optional<SimpleArchiveHit> find_in_simple_archive(const std::filesystem::path& archive,
                                                       std::string_view request);

} // namespace velmor
