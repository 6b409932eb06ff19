// Fuzzes the archive readers and decoders: VLA index and scan, VL2 index, simple archives, LZSS.
#include "archive/lzss.h"
#include "archive/resource_lookup.h"
#include "archive/simple_archive.h"
#include "archive/vl2_archive.h"
#include "archive/vla_archive.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>

using namespace velmor;

namespace {

// Gives each input to one of four archive readers and traps when a result contradicts what the
// index or the output buffer promised. Three cases write the input as a file into one temporary
// folder, made on first use and shared by later inputs, then read it back; the LZSS case stays in
// memory. The platform outlives an input too, but each engine is built anew, so no index carries
// over.
const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmor-fuzz-archive-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// File names repeat between inputs, so truncation drops the previous input's bytes. The stream
// closes on return, which flushes the data before a reader opens the file.
void write(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream out(folder() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void read_all_vla(Engine& engine) {
    for (const auto& bucket : engine.archives.index.buckets)
        for (const auto& e : bucket) {
            auto hit = find_in_vla(engine, e.name);
            // An indexed name is found, unless it holds a `/`: requests turn that into `\`.
            if (!hit && e.name.find('/') == std::string::npos) __builtin_trap();
            if (!hit) continue;
            std::vector<uint8_t> bytes;
            // A failed read is accepted for damaged data; only a read that reports success must
            // deliver the size promised by the hit.
            if (read_vla_entry(engine, *hit, bytes) && bytes.size() != hit->unpacked_size) __builtin_trap();
            if (read_vla_stored(engine, *hit, bytes) && bytes.size() != hit->stored_size) __builtin_trap();
        }
}

} // namespace

// The first byte picks the reader (and the VLA prefix); the rest is its input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<Platform> platform = [] {
        PlatformOptions o;
        o.headless = true;
        return make_platform(o);
    }();
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const uint8_t* body = data + 1;
    const size_t body_size = size - 1;
    const std::filesystem::path& dir = folder();
    switch (selector % 4) {
    case 0: {
        // The VL2 case leaves its file behind when indexing throws, so it is cleared here.
        std::filesystem::remove(dir / "00.vl2");
        write("arc.vla", body, body_size);
        Engine engine(*platform, Paths{dir, dir, dir});
        engine.archives.archive_mode = true;
        // Bits 2 and 3 set the prefixes without changing the case: 4 sets only the first, 12 sets
        // both.
        engine.archives.prefix_one = (selector / 4) & 1;
        engine.archives.prefix_two = (selector / 8) & 1;
        find_in_vla(engine, "a.txt"); // the scan
        build_archive_index(engine);
        read_all_vla(engine);
        break;
    }
    case 1: {
        write("00.vl2", body, body_size);
        Engine engine(*platform, Paths{dir, dir, dir});
        try {
            build_archive_indexes(engine);
        } catch (const ScriptError&) {
            break;
        }
        // Stricter than the VLA check: once the index is accepted, a failed lookup or read traps
        // as well.
        for (const auto& [name, entry] : engine.archives.vl2_index) {
            std::vector<uint8_t> bytes;
            auto hit = find_in_vl2(engine, name);
            if (!hit || !read_vl2_entry(engine, *hit, bytes) || bytes.size() != entry.size) __builtin_trap();
        }
        std::filesystem::remove(dir / "00.vl2");
        break;
    }
    case 2:
        write("pack.dat", body, body_size);
        find_in_simple_archive(dir / "pack.dat", "a.txt");
        break;
    case 3: {
        // The output size comes from the input, as an entry's unpacked size would.
        size_t unpacked = body_size >= 2 ? (body[0] << 8 | body[1]) : 0;
        std::vector<uint8_t> out(unpacked);
        LzssWindow window{};
        // The clamp keeps the offset inside the span: a body of 0 or 1 bytes leaves empty input.
        // Bytes 1, 2 ask for 258 bytes of output.
        auto in = std::span(body, body_size).subspan(std::min<size_t>(2, body_size));
        if (lzss_decode(window, in, out) > out.size()) __builtin_trap();
        break;
    }
    }
    return 0;
}
