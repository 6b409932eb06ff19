// fontconfig matching of face names and FreeType rendering of characters.
#include "text/font_library.h"

#include "core/cp932.h"
#include "platform/platform.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <unordered_map>

namespace velmor {
namespace {

// Turns characters into 8-bit coverage with FreeType, using the font file that fontconfig picks
// for a face name. A name is mapped to an installed family, matched to a file and opened, with a
// default family as second choice; the opened face is then cached under the script's name together
// with its metrics and last size. The library state is created on first use by whichever public
// method runs first. The small deleters tie the C handles to unique_ptr, so they are released on
// exceptions too.
struct FtLibraryDeleter {
    void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
struct FtFaceDeleter {
    void operator()(FT_Face f) const { FT_Done_Face(f); }
};
struct FcConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct FcPatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
// Destroying a set also destroys the patterns in it, so patterns read from a set must not be freed
// one by one.
struct FcFontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct FcObjectSetDeleter {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
using LibraryPtr = std::unique_ptr<FT_LibraryRec_, FtLibraryDeleter>;
using FacePtr = std::unique_ptr<FT_FaceRec_, FtFaceDeleter>;
using ConfigPtr = std::unique_ptr<FcConfig, FcConfigDeleter>;
using PatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FcFontSetDeleter>;
using ObjectSetPtr = std::unique_ptr<FcObjectSet, FcObjectSetDeleter>;

// Serves both as the answer to an empty face name and as the second try when the wanted family
// cannot be opened.
const char* const default_family = "IPAGothic";

// The faces Windows games name, and the installed families that stand for them.
std::string family_for(std::string_view face) {
    struct Alias {
        const std::string& name;
        const char* family;
    };
    // Names are compared byte by byte in cp932, so each spelling, full-width or half-width, with
    // or without the space, needs its own row.
    const Alias aliases[] = {
        {SJ("ＭＳ ゴシック"), "IPAGothic"}, {SJ("ＭＳゴシック"), "IPAGothic"},
        {SJ("MS Gothic"), "IPAGothic"},     {SJ("ＭＳ Ｐゴシック"), "IPAPGothic"},
        {SJ("MS PGothic"), "IPAPGothic"},   {SJ("ＭＳ 明朝"), "IPAMincho"},
        {SJ("ＭＳ明朝"), "IPAMincho"},      {SJ("MS Mincho"), "IPAMincho"},
        {SJ("ＭＳ Ｐ明朝"), "IPAPMincho"},  {SJ("MS PMincho"), "IPAPMincho"},
    };
    if (face.empty()) return default_family;
    for (const auto& a : aliases)
        if (face == a.name) return a.family;
    return cp932_to_utf8(face);
}

// Vertical presentation forms of the punctuation that turns in vertical text.
char32_t vertical_form(char32_t c) {
    // The result is only a candidate: render keeps the original character when the font has no
    // glyph for the form. 0 means there is no form.
    switch (c) {
    case 0x3001:
        return 0xfe11;
    case 0x3002:
        return 0xfe12;
    case 0xff0c:
        return 0xfe10;
    case 0x300c:
        return 0xfe41;
    case 0x300d:
        return 0xfe42;
    case 0x300e:
        return 0xfe43;
    case 0x300f:
        return 0xfe44;
    case 0xff08:
        return 0xfe35;
    case 0xff09:
        return 0xfe36;
    case 0xff5b:
        return 0xfe37;
    case 0xff5d:
        return 0xfe38;
    case 0x3010:
        return 0xfe3b;
    case 0x3011:
        return 0xfe3c;
    case 0x2026:
        return 0xfe19;
    case 0x2025:
        return 0xfe30;
    case 0x2014:
        return 0xfe31;
    default:
        return 0;
    }
}

// Characters that lie on their side in vertical text: long vowel marks, dashes, half-width text.
bool turns_in_vertical(char32_t c) {
    // Asked after vertical_form has had its chance, so a character already replaced, such as
    // 0x3001 by 0xfe11, is not turned as well.
    return c < 0x80 || (c >= 0xff61 && c <= 0xff9f) || c == 0x30fc || c == 0xff5e || c == 0xff0d ||
           c == 0x2015 || c == 0x301c;
}

} // namespace

struct FontLibrary::Impl {
    struct Face {
        FacePtr face;
        std::string file;
        // -1 marks a size not set yet; real requests are positive, so the first render always sets
        // it.
        FT_F26Dot6 size_x = -1, size_y = -1;
        int ascender = 0, descender = 0; // font units, descender negative
    };

    LibraryPtr library; // declared first: the faces below are released before it
    ConfigPtr config;
    // Entries stay until the library goes, and the faces live on the heap, so references from
    // face() remain valid as the map grows.
    std::unordered_map<std::string, std::unique_ptr<Face>> faces; // by the script's face name

    Impl() {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) throw PlatformError("FreeType could not be initialised");
        // Handed to its owner at once, so the throw below still releases it. A failed constructor
        // leaves impl_ empty, and the next call tries again.
        library.reset(lib);
        config.reset(FcInitLoadConfigAndFonts());
        if (!config) throw PlatformError("fontconfig could not load its configuration");
    }

    // The file and face index fontconfig chooses for a family, preferring Japanese coverage.
    bool match(const std::string& family, std::string& file, int& index) {
        PatternPtr pattern(FcPatternCreate());
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
        FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
        // Both substitutions have to run before FcFontMatch, which expects a completed pattern.
        // The match is the nearest font and not an exact one, so true does not prove that the
        // family itself is installed.
        FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        PatternPtr found(FcFontMatch(config.get(), pattern.get(), &result));
        if (!found) return false;
        FcChar8* path = nullptr;
        if (FcPatternGetString(found.get(), FC_FILE, 0, &path) != FcResultMatch) return false;
        // The path belongs to the found pattern and is copied before that pattern is released.
        file = reinterpret_cast<const char*>(path);
        // Selects the face inside a collection file; 0 stands when the pattern gives no index.
        index = 0;
        FcPatternGetInteger(found.get(), FC_INDEX, 0, &index);
        return true;
    }

    Face& face(std::string_view name) {
        // The key is the name as the script wrote it, so two spellings of one family each open
        // their own face.
        auto it = faces.find(std::string(name));
        if (it != faces.end()) return *it->second;
        auto entry = std::make_unique<Face>();
        std::string file;
        int index = 0;
        FT_Face f = nullptr;
        for (const std::string& family : {family_for(name), std::string(default_family)}) {
            if (match(family, file, index) && FT_New_Face(library.get(), file.c_str(), index, &f) == 0 &&
                FT_IS_SCALABLE(f))
                break;
            // Closes a face that opened but is not scalable. The null then keeps it from being
            // closed twice and tells the check below that nothing was found.
            if (f) FT_Done_Face(f);
            f = nullptr;
        }
        if (!f) {
            std::string tried = family_for(name);
            if (tried != default_family) tried += std::string(", then ") + default_family;
            throw PlatformError("no scalable font for \"" + cp932_to_utf8(name) + "\" (looked for " + tried +
                                "); install the IPA fonts, on Debian: apt install fonts-ipafont-gothic "
                                "fonts-ipafont-mincho");
        }
        entry->face.reset(f);
        entry->file = file;
        entry->ascender = f->ascender;
        entry->descender = f->descender;
        // render divides by ascender minus descender, so the difference must end up positive. The
        // bounding box is tried next, then a split of the em: 1000 units give an ascender of 875
        // and a descender of -125.
        if (entry->ascender - entry->descender <= 0) {
            entry->ascender = static_cast<int>(f->bbox.yMax);
            entry->descender = static_cast<int>(f->bbox.yMin);
        }
        if (entry->ascender - entry->descender <= 0) {
            entry->ascender = f->units_per_EM * 7 / 8;
            entry->descender = entry->ascender - f->units_per_EM;
        }
        // Taken before the move: the pointer changes hands, but the object stays where it is.
        auto& ref = *entry;
        faces.emplace(std::string(name), std::move(entry));
        return ref;
    }
};

FontLibrary::FontLibrary() = default;
// Defined here, where Impl is complete, because destroying impl_ needs the full type.
FontLibrary::~FontLibrary() = default;

std::string FontLibrary::face_file(std::string_view face_cp932) {
    if (!impl_) impl_ = std::make_unique<Impl>();
    return impl_->face(face_cp932).file;
}

void FontLibrary::render(const FontRequest& request, std::span<const char32_t> chars, int x0, Coverage& out) {
    // Returns with the coverage untouched; a zero height or width would leave no size to set.
    if (request.cell_height <= 0 || request.half_width <= 0 || chars.empty()) return;
    if (!impl_) impl_ = std::make_unique<Impl>();
    Impl::Face& entry = impl_->face(request.face);
    FT_Face face = entry.face.get();
    // With ascender 900, descender -300 and an em of 1000, the cell spans 1200 units. A cell
    // height of 100 then gives 100 * 64 * 1000 / 1200 = 5333 in 1/64 pixel, an em of about 83
    // pixels.
    const int cell_units = entry.ascender - entry.descender;
    // The cell height covers ascender to descender, as a font created with a positive height.
    const FT_F26Dot6 size_y =
        static_cast<FT_F26Dot6>(int64_t{request.cell_height} * 64 * face->units_per_EM / cell_units);
    // The width given is the average half-width advance: half the em of a Japanese face.
    const FT_F26Dot6 size_x = static_cast<FT_F26Dot6>(int64_t{request.half_width} * 2 * 64);
    // At 72 dpi a point equals a pixel, so these sizes are pixels in 26.6 fixed point. The face is
    // shared between calls and keeps its size, so only a change needs setting.
    if (size_x != entry.size_x || size_y != entry.size_y) {
        FT_Set_Char_Size(face, size_x, size_y, 72, 72);
        entry.size_x = size_x;
        entry.size_y = size_y;
    }
    // Counted from the top of the cell: height 100 with 900 of 1200 units above the baseline gives
    // 75, which leaves a descent of 25.
    const int baseline = static_cast<int>(int64_t{request.cell_height} * entry.ascender / cell_units);
    const int descent = request.cell_height - baseline;

    int pen_x = x0, pen_y = 0;
    for (char32_t c : chars) {
        bool turned = false;
        if (request.vertical) {
            if (char32_t v = vertical_form(c); v && FT_Get_Char_Index(face, v)) c = v;
            turned = turns_in_vertical(c);
        }
        if (turned) {
            // In 16.16 fixed point 0x10000 is 1.0, so x' = y and y' = -x: what pointed right now
            // points down.
            FT_Matrix quarter{0, 0x10000, -0x10000, 0}; // a quarter turn clockwise
            FT_Set_Transform(face, &quarter, nullptr);
        }
        // Index 0 is the face's missing-glyph shape: drawn for characters it does not have.
        FT_UInt index = FT_Get_Char_Index(face, c);
        // Embedded bitmaps are refused because the transform works on outlines only; normal mode
        // gives one coverage byte per pixel.
        bool ok = FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) == 0 &&
                  FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
        // Reset before the result is checked, since the cached face would otherwise turn the
        // glyphs of later calls.
        if (turned) FT_Set_Transform(face, nullptr, nullptr);
        // A glyph that fails is left out and does not move the pen.
        if (!ok) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        int dx, dy;
        if (turned) {
            // After the turn the glyph's top faces right and its baseline is a vertical line, so
            // the descent becomes the margin on the left: with a descent of 25 the line stands at
            // x0 + 25.
            dx = x0 + slot->bitmap_left + descent;
            dy = pen_y - slot->bitmap_top;
        } else {
            dx = pen_x + slot->bitmap_left;
            dy = baseline - slot->bitmap_top;
        }
        for (unsigned r = 0; r < bm.rows; ++r) {
            int y = dy + static_cast<int>(r);
            if (y < 0 || y >= out.height) continue;
            const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
            for (unsigned col = 0; col < bm.width; ++col) {
                int x = dx + static_cast<int>(col);
                if (x < 0 || x >= out.width) continue;
                uint8_t& d = out.at(x, y);
                // The larger value wins, so overlapping glyphs, and whatever the map already held,
                // are merged and not erased: 90 over 200 stays 200.
                d = std::max(d, static_cast<uint8_t>(src[col]));
            }
        }
        // Advances are in 1/64 pixel and go through the transform too. FreeType's y axis points
        // up, so a turned advance of -3200 is -50 pixels, and subtracting it moves the pen 50
        // down.
        if (turned)
            pen_y -= static_cast<int>(slot->advance.y >> 6);
        else
            pen_x += static_cast<int>(slot->advance.x >> 6);
    }
}

std::vector<std::string> FontLibrary::font_menu_families() {
    if (!impl_) impl_ = std::make_unique<Impl>();
    PatternPtr pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    // The listed fonts carry only the properties named here, so each one read in the loop has to
    // be requested.
    ObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_SPACING, nullptr));
    FontSetPtr set(FcFontList(impl_->config.get(), pattern.get(), objects.get()));
    std::vector<std::string> families;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        // Stands when the font states no spacing, which leaves such a font out of the list.
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
        // Japanese fixed-pitch faces are "dual": half- and full-width cells.
        if (spacing != FC_MONO && spacing != FC_DUAL) continue;
        // The face's Japanese name when it has one, as the font menu always showed them.
        std::string name;
        FcChar8* family = nullptr;
        // Names and their languages are parallel lists read with the same n. The first name is
        // kept as a fallback until one marked "ja" replaces it.
        for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
            if (name.empty()) name = reinterpret_cast<const char*>(family);
            FcChar8* lang = nullptr;
            if (FcPatternGetString(font, FC_FAMILYLANG, n, &lang) == FcResultMatch &&
                std::string_view(reinterpret_cast<const char*>(lang)) == "ja") {
                name = reinterpret_cast<const char*>(family);
                break;
            }
        }
        if (!name.empty()) families.push_back(std::move(name));
    }
    // unique drops only neighbouring duplicates, so the sort must come first; a family with
    // several styles is listed once for each.
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

void cp932_unit_chars(std::string_view bytes, std::vector<char32_t>& out) {
    out.clear();
    std::string utf8 = cp932_to_utf8(bytes);
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells how many bytes follow, and its remaining bits start the value. For
        // e3 81 82 two follow: 3, then 0xc1, then 0x3042.
        int extra = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
        size_t j = i + 1;
        // The length test ends a sequence cut off at the end of the string without reading past
        // it.
        for (int k = 0; k < extra && j < utf8.size(); ++k, ++j)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3f);
        i = j;
        out.push_back(cp);
    }
}

} // namespace velmor
