// Loads image records: tag, lookup loose-then-archive, decoders, plug-ins, masks and filters.
#include "graphics/image_loader.h"

#include "archive/resource_lookup.h"
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "ext/dll_cache.h"
#include "graphics/image_decoders.h"
#include "graphics/image_tag.h"
#include "text/text_sprites.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace velmor {
namespace {

// Turns a tag string into a filled image record. load_image empties the record, has the tag
// parsed, copies the tag's settings over, builds the pixels, and then applies mask, 24-bit
// conversion and filters in that order before attaching the surface. File pictures go through
// load_picture_file, which tries a loose file first, then the archive modes, then an expanded
// resource, and picks a decoder or plug-in by extension. Failure takes two forms: report_error,
// which does not return, or a false that travels back up to load_image, where the JPEG-mode retry
// and the final error are decided.
std::string extension_after_dot(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : lower_ascii(name.substr(dot + 1));
}

// Looks at no dot, only at the last three characters: `a.BMP` gives `bmp`, but `a.jpeg` gives
// `peg`. In archives a `.jpeg` name therefore counts as an unknown type, while decode_loose, which
// uses the whole extension, accepts it.
std::string last_three(std::string_view name) {
    return lower_ascii(name.substr(name.size() < 3 ? 0 : name.size() - 3));
}

// Only a view is returned, so the string must outlive the decoder call that reads it.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

[[noreturn]] void cannot_open(Engine& engine, std::string_view name) {
    report_error(engine, SJ("ロードエラー"), SJ("ファイル") + std::string(name) + SJ("を開けません。"));
}

// Where a missing file would be an error: the blank 2x2 picture while the start sequence loads
// its cursors, nothing under `jpegmode` or `noloaderror`, else the error.
bool missing(Engine& engine, bool blank_on_missing, std::string_view title, const std::string& message,
             Surface& out) {
    const ImageSettings& s = engine.graphics.images;
    // Tested before the suppressing settings, so a cursor image still gets its blank picture under
    // `jpegmode` or `noloaderror`.
    if (blank_on_missing) {
        out.create(2, 2);
        return true;
    }
    // Under `jpegmode` this false is what lets load_image go on to its second try with the
    // rewritten extension.
    if (s.jpeg_mode || s.no_load_error) return false;
    report_error(engine, title, message);
}

bool missing_in_archive(Engine& engine, bool blank_on_missing, std::string_view name, Surface& out) {
    return missing(engine, blank_on_missing, SJ("エラー"),
                   SJ("VLAアーカイブからファイル") + std::string(name) + SJ("がみつかりません"), out);
}

// The DLL of the first `spi` entry for this extension, or empty.
std::string plugin_for(Engine& engine, std::string_view ext) {
    for (const auto& entry : engine.graphics.images.plugins) {
        const size_t bar = entry.find('|');
        // The comparison covers the entire part before the bar, so `jp` does not match an entry
        // for `jpg`. Entries are lower-case, so `ext` must be too; extension_after_dot sees to
        // that.
        if (bar != std::string::npos && entry.compare(0, bar, ext) == 0) return entry.substr(bar + 1);
    }
    return {};
}

// Bytes of an info header with its masks and colour table, as the header itself gives them.
size_t dib_info_size(const uint8_t* info) {
    uint32_t size;
    std::memcpy(&size, info, 4);
    // The 12-byte header has 16-bit fields and 3-byte colour entries, without a count of used
    // colours. With 8 bits the result is 12 + (3 << 8) = 780 bytes.
    if (size == 12) {
        const int bits = info[10] | info[11] << 8;
        return 12 + (bits <= 8 ? (size_t{3} << bits) : 0);
    }
    const int bits = info[14] | info[15] << 8;
    uint32_t compression, used;
    std::memcpy(&compression, info + 16, 4);
    std::memcpy(&used, info + 32, 4);
    size_t total = size;
    // A 40-byte header has no room of its own for colour masks, so they lie between it and the
    // colour table and add 12 bytes.
    if (size == 40 && (compression == 3 || compression == 6)) total += 12;
    // A used count of 0, or one beyond the depth's maximum, means the full table. With 8 bits, 16
    // used colours take 64 bytes and 0 used colours take 1024.
    if (bits <= 8) total += 4 * static_cast<size_t>(used && used < (1u << bits) ? used : (1u << bits));
    return total;
}

// The plug-in passes no block length, so the size of the pixel block is worked out from the
// header's width, height and depth. A result of 0 means the header is unusable.
size_t dib_bits_size(const uint8_t* info) {
    uint32_t size;
    std::memcpy(&size, info, 4);
    int64_t w, h, bits;
    if (size == 12) {
        w = info[4] | info[5] << 8;
        h = info[6] | info[7] << 8;
        bits = info[10] | info[11] << 8;
    } else {
        int32_t sw, sh;
        std::memcpy(&sw, info + 4, 4);
        std::memcpy(&sh, info + 8, 4);
        w = sw;
        // A negative height marks a top-down picture. Widening to 64 bits before negating matters
        // because the lowest 32-bit value has no positive counterpart in 32 bits.
        h = sh < 0 ? -static_cast<int64_t>(sh) : sh;
        bits = info[14] | info[15] << 8;
    }
    if (w <= 0 || h <= 0 || bits <= 0 || bits > 32) return 0;
    return static_cast<size_t>(surface_stride(w, static_cast<int>(bits)) * h);
}

// The blocks come from malloc in the plug-in, so they must go back through free; the default
// deleter of unique_ptr cannot handle void at all.
struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};

// Runs an image-reader plug-in on a file name (memory = false) or on bytes.
bool run_plugin(Engine& engine, const std::string& dll, const char* buf, long len, bool memory,
                Surface& out) {
    auto get_picture = reinterpret_cast<GetPictureFunction>(dll_function(engine, dll, "GetPicture"));
    if (!get_picture) return false;
    void* info = nullptr;
    void* bits = nullptr;
    const int result = get_picture(buf, len, memory ? 1 : 0, &info, &bits, nullptr, 0);
    // Ownership is taken before the result is checked, so a block the plug-in allocated is also
    // freed when the call reports failure or only one block came back.
    std::unique_ptr<void, MallocFree> info_block(info), bits_block(bits);
    if (result != 0 || !info || !bits) return false;
    const auto* header = static_cast<const uint8_t*>(info);
    const size_t bits_size = dib_bits_size(header);
    // The size test has to stay first: it limits the depth to 1 to 32 bits before dib_info_size
    // shifts by it, and it stops the decode when the size is 0.
    return bits_size &&
           decode_dib({header, dib_info_size(header)}, {static_cast<const uint8_t*>(bits), bits_size}, out);
}

// Decodes a file on disk by its extension.
bool decode_loose(Engine& engine, const std::filesystem::path& path, std::string_view name, bool alpha,
                  int cells, Surface& out) {
    const std::string ext = extension_after_dot(name);
    std::string bytes;
    if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "bmp" || ext == "spb") {
        if (!read_whole_file(path, bytes)) return false;
        if (ext == "png") return decode_png(bytes_of(bytes), out, alpha, cells);
        if (ext == "bmp") return decode_bmp(bytes_of(bytes), out);
        if (ext == "spb") return decode_spb(bytes_of(bytes), out);
        return decode_jpeg(bytes_of(bytes), out);
    }
    const std::string dll = plugin_for(engine, ext);
    // An extension with neither a built-in decoder nor an `spi` entry is an error even under
    // `noloaderror`, because this path does not go through missing.
    if (dll.empty()) cannot_open(engine, name);
    const std::string host = path.string();
    // In file mode the plug-in receives the path and a length of 0; `host` keeps the characters
    // alive during the call.
    return run_plugin(engine, dll, host.c_str(), 0, false, out);
}

// Anything other than jpg or png is decoded as BMP, so callers must first have checked that the
// extension is one of the three known ones.
bool decode_bytes(std::string_view ext, const std::vector<uint8_t>& bytes, bool alpha, int cells,
                  Surface& out) {
    if (ext == "jpg") return decode_jpeg(bytes, out);
    if (ext == "png") return decode_png(bytes, out, alpha, cells);
    return decode_bmp(bytes, out);
}

} // namespace

std::string jpeg_mode_name(std::string_view name) {
    std::string out(name);
    const size_t dot = out.rfind('.');
    if (dot == std::string::npos) return out;
    for (size_t i = dot + 1; i < out.size(); ++i) {
        char& c = out[i];
        const bool upper = c >= 'A' && c <= 'Z';
        const char l = upper ? static_cast<char>(c - 'A' + 'a') : c;
        // Each letter is mapped once from its original value, so a result is not mapped again:
        // `bmp` becomes `jpg`, while `png` becomes `gng`. Case is kept, giving `JPG` for `BMP`.
        const char m = l == 'b' ? 'j' : l == 'm' ? 'p' : l == 'p' ? 'g' : l;
        c = upper ? static_cast<char>(m - 'a' + 'A') : m;
    }
    return out;
}

bool load_picture_file(Engine& engine, std::string_view name, bool alpha, int cells, Surface& out,
                       bool blank_on_missing) {
    // A loose file decides the outcome: if it is found but fails to decode, the archives are not
    // tried.
    if (auto loose = engine.game_files.find_file(name))
        return decode_loose(engine, *loose, name, alpha, cells, out);

    const std::string ext = last_three(name);
    const bool known = ext == "jpg" || ext == "png" || ext == "bmp";
    std::vector<uint8_t> bytes;
    if (engine.archives.vl2_mode) {
        // For a known extension the VL2 lookup is final, hit or not. Other names fall through to
        // the next lookups only when the VL2 archive does not hold them.
        auto hit = find_in_vl2(engine, name);
        if (known) {
            if (!hit) return missing_in_archive(engine, blank_on_missing, name, out);
            return read_vl2_entry(engine, *hit, bytes) && decode_bytes(ext, bytes, alpha, cells, out);
        }
        if (hit) report_error(engine, SJ("エラー"), SJ("VL2形式はBMP,JPEG,PNG以外には対応していません。"));
    }
    if (engine.archives.archive_mode) {
        auto hit = find_in_vla(engine, name);
        if (known) {
            if (!hit) return missing_in_archive(engine, blank_on_missing, name, out);
            // An entry named .bmp can hold SPB data, so the compression kind chooses the decoder,
            // not the name. SPB entries are read in stored form because decode_spb does the
            // unpacking; a plainly stored BMP is refused.
            if (ext == "bmp") {
                if (hit->kind == static_cast<uint8_t>(Compression::Spb))
                    return read_vla_stored(engine, *hit, bytes) && decode_spb(bytes, out);
                if (hit->kind == static_cast<uint8_t>(Compression::Stored))
                    report_error(engine, SJ("エラー"), SJ("BMPが圧縮されていません"));
            }
            return read_vla_entry(engine, *hit, bytes) && decode_bytes(ext, bytes, alpha, cells, out);
        }
        if (hit) {
            // Here the whole extension after the dot is used, as `spi` entries are matched by it
            // and need not be three letters long.
            const std::string dll = plugin_for(engine, extension_after_dot(name));
            if (dll.empty()) cannot_open(engine, name);
            if (!read_vla_entry(engine, *hit, bytes)) return false;
            return run_plugin(engine, dll, reinterpret_cast<const char*>(bytes.data()),
                              static_cast<long>(bytes.size()), true, out);
        }
    }
    // The resource is expanded to a file on disk, decoded like a loose one and then deleted. The
    // error-code form of remove keeps a failed deletion from throwing and losing the picture.
    if (auto copy = expand_resource(engine, name)) {
        const bool ok = decode_loose(engine, *copy, name, alpha, cells, out);
        std::error_code ec;
        std::filesystem::remove(*copy, ec);
        return ok;
    }
    return missing(engine, blank_on_missing, SJ("ロードエラー"),
                   SJ("ファイル") + std::string(name) + SJ("を開けません。"), out);
}

namespace {

// Only a file source can return false; the other sources make their picture directly.
bool build_picture(Engine& engine, const ImageTag& tag, const std::string& file, bool blank_on_missing,
                   Surface& out) {
    switch (tag.source) {
    case TagSource::Blank:
        out.create(1, 1);
        return true;
    case TagSource::Fill: {
        out.create(tag.fill_width, tag.fill_height);
        const int cells = static_cast<int>(tag.colors.size());
        // Parse_fill guarantees at least one colour and no more colours than columns, so neither
        // this division nor the one by `cw` below divides by zero.
        const int cw = tag.fill_width / cells;
        for (int y = 0; y < out.height; ++y) {
            uint8_t* row = out.row(y);
            for (int x = 0; x < out.width; ++x) {
                // The clamp gives the remainder columns to the last colour. A width of 100 with 3
                // colours makes `cw` 33, and column 99 gives 99 / 33 = 3, which becomes 2.
                const uint32_t c = tag.colors[static_cast<size_t>(std::min(x / cw, cells - 1))];
                // Pixels are stored blue, green, red: the colour ff8000 is written as 00, 80, ff.
                row[3 * x] = static_cast<uint8_t>(c);
                row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(c >> 16);
            }
        }
        return true;
    }
    case TagSource::String:
        build_string_picture(engine, tag, out);
        return true;
    case TagSource::File:
        break;
    }
    // The alpha flag makes decode_png lay each cell out as a colour half and a mask half, which
    // doubles the width.
    return load_picture_file(engine, file, tag.mode == Transparency::Alpha, tag.cells, out, blank_on_missing);
}

// Brightness, then the rgb factors, over the first cell's visible columns.
void apply_filters(Engine& engine, const ImageTag& tag, const ImageRecord& record, Surface& pic) {
    // A negative value means the filter was not given. The parser sets the three factors together,
    // so testing red is enough.
    const bool rgb = tag.filter_red >= 0;
    if (tag.brightness < 0 && !rgb) return;
    if (pic.bits != 24) {
        if (rgb) report_error(engine, SJ("エラー"), SJ("フルカラー画像以外ではフィルタはかけられません"));
        // Indexed pictures are brightened through their palette.
        for (auto& c : pic.palette) {
            uint32_t out = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                // Factor 255 leaves a value as it is and larger ones brighten: 200 at 300 gives
                // 200 * 300 / 255 = 235. The palette serves the whole picture, so here all cells
                // change, unlike the 24-bit case.
                const int64_t v = ((c >> shift) & 0xff) * int64_t{tag.brightness} / 255;
                out |= static_cast<uint32_t>(std::min<int64_t>(v, 255)) << shift;
            }
            c = out;
        }
        return;
    }
    const int cell = pic.width / std::max(record.cell_count, 1);
    // The mode comes from the record, not the tag, because apply_mask may have switched it to
    // alpha. Halving the cell keeps the mask columns unscaled: 200 pixels in 2 alpha cells leave
    // 50 columns to filter.
    const int width = record.mode == Transparency::Alpha ? cell / 2 : cell;
    // Listed in the byte order of a pixel, so index `i` selects both the byte and its factor.
    const int64_t factors[3] = {tag.filter_blue, tag.filter_green, tag.filter_red};
    for (int y = 0; y < pic.height; ++y) {
        uint8_t* row = pic.row(y);
        for (int x = 0; x < width; ++x) {
            for (int i = 0; i < 3; ++i) {
                int64_t v = row[3 * x + i];
                if (tag.brightness >= 0) v = std::min<int64_t>(v * tag.brightness / 255, 255);
                if (rgb) v = std::min<int64_t>(v * factors[i] / 255, 255);
                row[3 * x + i] = static_cast<uint8_t>(v);
            }
        }
    }
}

// `:m`: the picture on the left, the mask's visible part on the right, in alpha mode.
void apply_mask(Engine& engine, const ImageTag& tag, bool blank_on_missing, ImageRecord& record,
                Surface& pic) {
    if (record.cell_count > 1)
        report_error(engine, SJ("エラー"),
                     SJ("画像指定タグ:mファイル名のときは複数セル画像はサポートしていません。"));
    ImageRecord mask;
    // The mask is itself loaded as a tag, through the same lookup and error rules. If it stays
    // empty, the picture is kept unmasked in its present mode.
    if (!load_image(engine, mask, tag.mask, {.blank_on_missing = blank_on_missing})) return;
    Surface colour, mask24, joined;
    convert_to_24(pic, colour);
    convert_to_24(*mask.surface, mask24);
    joined.create(2 * colour.width, colour.height);
    // Limits the copy to the right half of the joined row. With a 100-pixel picture and a 60-pixel
    // mask, columns 100 to 159 come from the mask and 160 to 199 stay 255.
    const int mw = std::min(mask.visible_cell_width(), colour.width);
    const int mx = std::clamp(mask.current_cell, 0, mask.cell_count - 1) * mask.cell_width();
    for (int y = 0; y < colour.height; ++y) {
        uint8_t* d = joined.row(y);
        std::memcpy(d, colour.row(y), static_cast<size_t>(colour.width) * 3);
        // A smaller mask leaves the rest of the right half white: transparent.
        std::memset(d + 3 * colour.width, 255, static_cast<size_t>(colour.width) * 3);
        if (y < mask24.height)
            std::memcpy(d + 3 * colour.width, mask24.row(y) + 3 * mx, static_cast<size_t>(mw) * 3);
    }
    pic = std::move(joined);
    record.mode = Transparency::Alpha;
}

// Runs before any pixels exist, since the later steps read the mode and cell count from the
// record. The key colour is split into its three channels here.
void apply_tag(Engine& engine, const ImageTag& tag, ImageRecord& record) {
    record.mode = tag.mode;
    record.key_red = static_cast<int32_t>(tag.key_color >> 16 & 0xff);
    record.key_green = static_cast<int32_t>(tag.key_color >> 8 & 0xff);
    record.key_blue = static_cast<int32_t>(tag.key_color & 0xff);
    record.key_index = tag.key_index;
    record.key_is_index = tag.key_is_index;
    record.cell_count = tag.cells;
    record.cell_wait = tag.cell_wait;
    record.wait_list = tag.waits;
    record.loop_mode = tag.loop_mode;
    record.string_flag = tag.source == TagSource::String;
    record.animation_start = engine.platform.now_ms();
}

} // namespace

bool load_image(Engine& engine, ImageRecord& record, std::string_view tag, const ImageLoadOptions& options) {
    // The non-empty test is needed because a released record has an empty tag, which an empty
    // request would otherwise match.
    if (!tag.empty() && record.tag == tag) {
        record.current_cell = 0;
        return record.has_picture();
    }
    record.release();
    record.tag = std::string(tag);
    record.mode = engine.graphics.images.default_mode;

    ImageTag parsed;
    parse_image_tag(engine, tag, engine.graphics.images.default_mode, parsed);
    // Must come before both apply_tag and build_picture: the mode also decides whether a PNG is
    // decoded with mask halves.
    if (options.forced) parsed.mode = *options.forced;
    apply_tag(engine, parsed, record);
    if (parsed.source == TagSource::File && engine.logs.file_logging) engine.logs.add_file(parsed.file);

    Surface pic;
    bool ok = build_picture(engine, parsed, parsed.file, options.blank_on_missing, pic);
    // Tries `bg.bmp` again as `bg.jpg`. The record keeps the tag as it was requested, so the next
    // request with the same tag still matches.
    if (!ok && parsed.source == TagSource::File && engine.graphics.images.jpeg_mode) {
        const std::string retry = jpeg_mode_name(parsed.file);
        ok = load_picture_file(engine, retry, parsed.mode == Transparency::Alpha, parsed.cells, pic,
                               options.blank_on_missing);
        if (!ok) report_error(engine, SJ("ロードエラー(JPEGMODE)"), parsed.file);
    }
    // Damaged files arrive here as well as absent ones, since a decoder's false looks the same as
    // a suppressed error.
    if (!ok) {
        if (!engine.graphics.images.no_load_error) report_error(engine, SJ("エラー"), SJ("ロード失敗!"));
        record.release(); // the record stays empty, so a later load reads the file again
        return false;
    }
    // The mask is joined before the filters run, so that they see the alpha layout and leave the
    // new right half alone.
    if (!parsed.mask.empty()) apply_mask(engine, parsed, options.blank_on_missing, record, pic);
    // Alpha blending reads 24-bit colour and mask halves.
    if (record.mode == Transparency::Alpha && pic.bits != 24) convert_to_24(pic, pic);
    apply_filters(engine, parsed, record, pic);
    record.surface = std::make_unique<Surface>(std::move(pic));
    return true;
}

} // namespace velmor
