// The 28 functions the executable exports to plug-ins, each checked and run through the C boundary.
#include "archive/resource_lookup.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/lifecycle.h"
#include "core/pump.h"
#include "core/script_restart.h"
#include "ext/plugins.h"
#include "graphics/composition.h"
#include "graphics/image_loader.h"
#include "graphics/transform.h"
#include "input/input_queries.h"
#include "script/dispatcher.h"
#include "ui/menu_bar.h"
#include "ui/right_click.h"
#include "ui/window_proc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace velmor {

namespace {

// Set by attach_plugin_exports and read through run_export by almost every exported function,
// since the C signatures leave no room for an engine argument. While it is null the exports do
// nothing and give back their fallback value, and caller buffers stay as they were. Plug-in calls
// go from the C function to run_export, from there through call_for_c into a lambda, and that
// lambda checks the arguments before it touches engine state.
Engine* host = nullptr;

// The scratch zone past the script text holds at most this much handed-in text.
constexpr size_t scratch_zone_bytes = 1536;
// Buffers a plug-in hands over whose size the interface fixes.
constexpr size_t font_face_bytes = 256;
// Counts the terminator, so the longest path handed over has 4095 bytes. archive_export turns down
// a longer one instead of cutting it, because a shortened path would name another file.
constexpr size_t archive_path_bytes = 4096;

// Runs an export's body for the host engine: nothing without one, nothing after a failure that
// waits to be raised, and no exception into the plug-in's C frames.
template <typename R, typename Body> R run_export(const char* name, R none, Body&& body) {
    // The fallback none serves both early exits and is also handed to call_for_c, so each export
    // picks a value its caller can live with: null for handles, 0 for results, 1 for VlmrDoEvents.
    Engine* e = host;
    if (!e || e->boundary.pending()) return none;
    return call_for_c(e->boundary, name, none, [&] { return body(*e); });
}
// Form for exports without a result. A plug-in cannot tell from the call that the body was
// skipped, and its output pointers are then not written.
template <typename Body> void run_export(const char* name, Body&& body) {
    Engine* e = host;
    if (!e || e->boundary.pending()) return;
    call_for_c(e->boundary, name, [&] { body(*e); });
}

// Only writes a line to the plug-in log; the caller still has to leave by itself. Returning void
// lets a void lambda write return refuse(...) in one statement.
void refuse(Engine& e, const char* name, const std::string& why) {
    plugin_debug_log(e, std::string(name) + " ignored: " + why);
}

// Sprite n for an export, or null (logged) for a number outside the table.
Sprite* export_sprite(Engine& e, const char* name, int32_t n) {
    if (n >= 0 && n < sprite_count) return &e.sprites.table[static_cast<size_t>(n)];
    refuse(e, name, "sprite " + std::to_string(n) + " is outside 0..999");
    return nullptr;
}

// The surface a handle from VlmrGetDestDC or VlmrGetSrcDC stands for; null (logged) otherwise.
Surface* export_target(Engine& e, const char* name, VlmrDC* dc) {
    // The pointer is compared with the addresses of the two surfaces and not read before it
    // matches one, so null or a stray value ends in the log line below.
    Surface* s = reinterpret_cast<Surface*>(dc);
    if (s == &e.graphics.display || s == &e.graphics.composition) return s;
    refuse(e, name, "the target is not a handle the engine gave out");
    return nullptr;
}

// Whole picture of a record to (0, 0) of a target, copied as it is.
int32_t copy_whole(Surface& target, const Surface* picture) {
    // Pictures that are not 24 bits deep are left out, as are missing and empty ones; the 0 is
    // what the plug-in gets back. The clip rectangle has inclusive edges, so a target 640 wide
    // ends at 639, and a picture larger than the target is cut there.
    if (!picture || picture->empty() || picture->bits != 24) return 0;
    copy_block(target, *picture, 0, 0, picture->width, picture->height,
               Rect{0, 0, target.width - 1, target.height - 1});
    return 1;
}

// Width of one cell as it appears on screen. Alpha pictures give only half of each cell's width to
// what is shown: 400 pixels in 2 cells make 200 per cell, and 100 in Alpha mode. A cell count of 0
// counts as 1, which avoids a division by zero, and a record without a surface gives 0.
int32_t visible_cell_width(const ImageRecord& im) {
    const int32_t cells = std::max(im.cell_count, 1);
    const int32_t w = im.surface ? im.surface->width / cells : 0;
    return im.mode == Transparency::Alpha ? w / 2 : w;
}

void draw_sprite2_export(Engine& e, const char* name, int32_t n, int32_t cell, int32_t opacity, int32_t x,
                         int32_t y, int32_t sx, int32_t sy, int32_t angle) {
    Sprite* s = export_sprite(e, name, n);
    if (!s) return;
    // Brings the cell into the existing range: with 4 cells, 9 becomes 3 and -2 becomes 0, and a
    // count of 0 leaves just cell 0. Cell and opacity are stored in the sprite itself, so they
    // outlast this draw and are set even when there is no picture to show.
    s->image.current_cell = std::clamp(cell, 0, std::max(s->image.cell_count, 1) - 1);
    s->image.opacity = std::clamp(opacity, 0, 255);
    if (!s->image.has_picture()) return;
    draw_transformed(e.graphics.display, s->image, x, y, sx, sy, angle, Blend::Normal, screen_rect(e));
}

} // namespace

// Has to run before a plug-in calls an export. Only the address is kept, so the engine must live
// as long as plug-ins can call in; a second call replaces the first engine.
void attach_plugin_exports(Engine& engine) {
    host = &engine;
}

} // namespace velmor

using velmor::Engine;

extern "C" {

// The result is the address of the engine's own window object under an opaque type, not a handle
// of the operating system.
VlmrWindow* VlmrGetWindow(void) {
    return velmor::run_export("VlmrGetWindow", static_cast<VlmrWindow*>(nullptr),
                              [](Engine& e) { return reinterpret_cast<VlmrWindow*>(&e.window); });
}

// Reports the screen size held by the script state, not a measurement of the window. Either
// pointer may be null when the plug-in wants one value only.
void VlmrGetWindowSize(int32_t* width, int32_t* height) {
    velmor::run_export("VlmrGetWindowSize", [&](Engine& e) {
        if (width) *width = e.script.screen_width;
        if (height) *height = e.script.screen_height;
    });
}

// Hands out the display surface's address as an opaque handle; export_target later recognises it
// by that address.
VlmrDC* VlmrGetDestDC(void) {
    return velmor::run_export("VlmrGetDestDC", static_cast<VlmrDC*>(nullptr),
                              [](Engine& e) { return reinterpret_cast<VlmrDC*>(&e.graphics.display); });
}

VlmrDC* VlmrGetSrcDC(void) {
    return velmor::run_export("VlmrGetSrcDC", static_cast<VlmrDC*>(nullptr),
                              [](Engine& e) { return reinterpret_cast<VlmrDC*>(&e.graphics.composition); });
}

void VlmrUpdateSrcDC(void) {
    velmor::run_export("VlmrUpdateSrcDC", [](Engine& e) { velmor::refresh(e, velmor::screen_rect(e)); });
}

void VlmrRefreshWindow(void) {
    velmor::run_export("VlmrRefreshWindow", [](Engine& e) { velmor::present_display(e); });
}

int32_t VlmrDoEvents(void) {
    // After a failure the plug-in is told the engine closes, so that its loop ends.
    if (velmor::host && velmor::host->boundary.pending()) return 1;
    // The fallback is 1 here, so a plug-in that loops until it gets a nonzero answer also stops
    // when no engine is attached.
    return velmor::run_export("VlmrDoEvents", int32_t{1}, [](Engine& e) {
        velmor::pump_after_pause(e);
        return int32_t{e.core.closing ? 1 : 0};
    });
}

void VlmrExecWord(const char* statement) {
    velmor::run_export("VlmrExecWord", [&](Engine& e) {
        if (!statement) return velmor::refuse(e, "VlmrExecWord", "no text");
        // strnlen stops after 1536 bytes, so text without a terminator is not read further. A
        // result of 1536 means no terminator was found in that span and the text is refused; 1535
        // bytes is the longest accepted.
        const std::string_view text(statement, strnlen(statement, velmor::scratch_zone_bytes));
        if (text.size() >= velmor::scratch_zone_bytes)
            return velmor::refuse(e, "VlmrExecWord", "the text is longer than the scratch zone");
        // A word run here can lead back into this export. Only the outermost call records the
        // external text and cursor and clears the flag, so an inner call leaves the outer call's
        // record intact.
        const bool nested = e.debug.in_external_call;
        const int32_t saved = e.script.cursor;
        const int32_t start = e.script.put_scratch(text);
        if (!nested) {
            e.debug.in_external_call = true;
            e.debug.external_saved_cursor = saved;
            e.debug.external_text = std::string(text);
        }
        // The interpreter reads from its cursor, so the cursor is moved to the copied text before
        // the word is read and dispatched.
        e.script.cursor = start;
        velmor::skip_blanks(e);
        const velmor::Word word = velmor::read_word(e);
        velmor::dispatch(e, word.view(), e.core.phase == 1);
        // A cursor still at or past start means the word ran inside the scratch text, so the
        // script goes back to where it was. A word that moved the cursor before start has jumped,
        // and that new place must stay. With saved 500 and start 9000, ending at 9012 restores
        // 500, while a jump to 200 remains 200.
        if (e.script.cursor >= start) e.script.cursor = saved;
        if (!nested) e.debug.in_external_call = false;
    });
}

void VlmrSystemCall(const char* word) {
    velmor::run_export("VlmrSystemCall", [&](Engine& e) {
        namespace mc = velmor::menu_command;
        // Building a std::string from a null pointer is undefined, hence the test. The comparisons
        // below are exact and case-sensitive, and a word that matches none ends in the error
        // report.
        const std::string w = word ? word : "";
        if (w == "close")
            velmor::request_close(e, false);
        else if (w == "end")
            velmor::end_engine(e);
        else if (w == "reset")
            throw velmor::ScriptRestart{velmor::RestartKind::Start};
        else if (w == "full")
            velmor::run_menu_command(e, mc::full_screen);
        else if (w == "window")
            velmor::run_menu_command(e, mc::window_mode);
        else if (w == "automode")
            velmor::run_menu_command(e, mc::auto_mode);
        else if (w == "skip")
            velmor::run_system_action(e, velmor::system_action::skip);
        else if (w == "skipoff")
            e.input.skip_mode = e.input.auto_mode = 0;
        else
            velmor::report_error(e, SJ("エラー"), SJ("システムコールの文字列が不正です。"));
    });
}

// The key and pointer queries come with the input queries; until then they answer "nothing held"
// and "outside the window".
int32_t VlmrGetKey(const char* key_name) {
    // An answer of 0 can mean a missing name, an unknown name or a key that is not pressed; only
    // the first two are written to the log.
    return velmor::run_export("VlmrGetKey", int32_t{0}, [&](Engine& e) {
        if (!key_name) {
            velmor::refuse(e, "VlmrGetKey", "no key name");
            return int32_t{0};
        }
        const velmor::Key key = velmor::key_of_name(key_name);
        if (key == velmor::Key::None) {
            velmor::refuse(e, "VlmrGetKey", std::string("unknown key name: ") + key_name);
            return int32_t{0};
        }
        return velmor::key_pressed(e, key) ? int32_t{1} : int32_t{0};
    });
}

void VlmrGetMouse(int32_t* x, int32_t* y) {
    velmor::run_export("VlmrGetMouse", [&](Engine& e) {
        // Both coordinates start at -1, so that is what the plug-in receives if plugin_pointer
        // leaves them alone.
        int px = -1, py = -1;
        velmor::plugin_pointer(e, px, py);
        if (x) *x = px;
        if (y) *y = py;
    });
}

void VlmrGetFontType(char* face, int32_t* index) {
    velmor::run_export("VlmrGetFontType", [&](Engine& e) {
        const std::string& requested = e.message_window.requested_font_face;
        if (face) {
            // At most 255 bytes are copied, which leaves room for the terminator in the 256-byte
            // buffer. A longer name is cut.
            const size_t n = std::min(requested.size(), velmor::font_face_bytes - 1);
            std::memcpy(face, requested.data(), n);
            face[n] = '\0';
        }
        const auto& faces = e.window.font_faces;
        // Searches with the full requested name, not the cut copy. The index counts from 0 in the
        // window's face list; if the face is not listed, the caller's index keeps its old value,
        // so the caller should preset it.
        const auto hit = std::find(faces.begin(), faces.end(), requested);
        if (index && hit != faces.end()) *index = static_cast<int32_t>(hit - faces.begin());
    });
}

namespace {

// Shared body of the two archive lookups, which differ only in the function passed as lookup. The
// three outputs are written only on success, after the path length has been checked, so a result
// of 0 leaves them all untouched. Each may be null.
int32_t archive_export(const char* name, const char* entry, char* archive, int32_t* offset, int32_t* size,
                       int (*lookup)(Engine&, std::string_view, std::string&, int32_t&, int32_t&)) {
    return velmor::run_export(name, int32_t{0}, [&](Engine& e) {
        if (!entry) return int32_t{0};
        std::string path;
        int32_t at = 0, bytes = 0;
        if (!lookup(e, entry, path, at, bytes)) return int32_t{0};
        if (path.size() >= velmor::archive_path_bytes) {
            velmor::refuse(e, name, "the archive path does not fit the caller's buffer");
            return int32_t{0};
        }
        // The extra byte is the terminator that c_str() supplies; the size check above guarantees
        // that it fits.
        if (archive) std::memcpy(archive, path.c_str(), path.size() + 1);
        if (offset) *offset = at;
        if (size) *size = bytes;
        return int32_t{1};
    });
}

} // namespace

int32_t VLAGetFile(const char* name, char* archive, int32_t* offset, int32_t* size) {
    // The velmor:: prefix is needed: without it the name would mean this export itself.
    return archive_export("VLAGetFile", name, archive, offset, size, velmor::VLAGetFile);
}

int32_t VL2GetFile(const char* name, char* archive, int32_t* offset, int32_t* size) {
    return archive_export("VL2GetFile", name, archive, offset, size, velmor::VL2GetFile);
}

void AllocDIB(VlmrDib* out, const char* image_tag) {
    velmor::run_export("AllocDIB", [&](Engine& e) {
        // Once past this check the description is cleared before loading starts, so a missing tag
        // or a picture that gives no surface leaves an empty description and not the caller's old
        // values.
        if (!out) return velmor::refuse(e, "AllocDIB", "no description to fill");
        *out = VlmrDib{};
        if (!image_tag) return;
        velmor::ImageRecord record;
        velmor::load_image(e, record, image_tag);
        if (!record.surface || record.surface->empty()) return;
        const velmor::Surface& s = *record.surface;
        // The record and its surface end with this lambda, so the pixels are copied into a block
        // the plug-in owns. It comes from malloc because FreeDIB gives it back with free. A failed
        // allocation is thrown and handled at the C boundary.
        auto* bits = static_cast<unsigned char*>(std::malloc(s.pixels.size()));
        if (!bits) throw std::bad_alloc();
        std::memcpy(bits, s.pixels.data(), s.pixels.size());
        *out = VlmrDib{s.width, s.height, s.stride, s.bits == 8 ? 256 : 0, bits};
    });
}

void FreeDIB(VlmrDib* dib) {
    // Needs no engine: the copy is the caller's.
    if (dib) std::free(dib->bits);
}

void GetSpriteDIB(int32_t n, VlmrDib* out) {
    velmor::run_export("GetSpriteDIB", [&](Engine& e) {
        // Looked up before out is tested, so a bad number is logged even when there is nothing to
        // fill.
        velmor::Sprite* s = velmor::export_sprite(e, "GetSpriteDIB", n);
        if (!s || !out) return;
        if (!s->defined() || !s->image.surface) {
            // Only the width is set to 0 as the sign for no picture; the other fields keep what
            // the caller had in them, so the width has to be tested first.
            out->width = 0;
            return;
        }
        *out = velmor::plugin_dib(*s->image.surface);
    });
}

int32_t GetSpriteCellNum(int32_t n) {
    return velmor::run_export("GetSpriteCellNum", int32_t{0}, [&](Engine& e) {
        velmor::Sprite* s = velmor::export_sprite(e, "GetSpriteCellNum", n);
        // Returns the stored count unchanged, without the minimum of 1 that the drawing exports
        // apply. A number outside the table also gives 0.
        return s ? s->image.cell_count : int32_t{0};
    });
}

void GetSpriteData(int32_t n, int32_t* cell_width, int32_t* height, int32_t* cells) {
    velmor::run_export("GetSpriteData", [&](Engine& e) {
        velmor::Sprite* s = velmor::export_sprite(e, "GetSpriteData", n);
        if (!s) return;
        // The width is for one visible cell, while the height is that of the whole surface. A
        // sprite without a picture reports 0 for both.
        if (cell_width) *cell_width = velmor::visible_cell_width(s->image);
        if (height) *height = s->image.surface ? s->image.surface->height : 0;
        if (cells) *cells = s->image.cell_count;
    });
}

int32_t BltSpriteTo(VlmrDC* target, int32_t n) {
    return velmor::run_export("BltSpriteTo", int32_t{0}, [&](Engine& e) {
        // Target and sprite are both resolved before either is tested, so a call that is wrong in
        // both respects logs both.
        velmor::Surface* t = velmor::export_target(e, "BltSpriteTo", target);
        velmor::Sprite* s = velmor::export_sprite(e, "BltSpriteTo", n);
        if (!t || !s) return int32_t{0};
        return velmor::copy_whole(*t, s->image.surface.get());
    });
}

int32_t BltBGTo(VlmrDC* target) {
    return velmor::run_export("BltBGTo", int32_t{0}, [&](Engine& e) {
        velmor::Surface* t = velmor::export_target(e, "BltBGTo", target);
        if (!t) return int32_t{0};
        return velmor::copy_whole(*t, e.graphics.background.surface.get());
    });
}

int32_t DrawBG(void) {
    return velmor::run_export("DrawBG", int32_t{0}, [](Engine& e) {
        return velmor::copy_whole(e.graphics.display, e.graphics.background.surface.get());
    });
}

void DrawBG2(int32_t x, int32_t y, int32_t scale_x, int32_t scale_y, int32_t angle) {
    velmor::run_export("DrawBG2", [&](Engine& e) {
        velmor::ImageRecord& bg = e.graphics.background;
        if (!bg.surface) return;
        // The draw below works from the copied picture alone; these four settings stay behind in
        // the background record and affect whatever uses it later.
        bg.mode = velmor::Transparency::Copy;
        bg.cell_count = 1;
        bg.current_cell = 0;
        bg.opacity = 255;
        // The transform reads its source while writing the display; a copy keeps them apart.
        const velmor::Surface picture = *bg.surface;
        velmor::draw_transformed(e.graphics.display, velmor::copy_source(picture), x, y, scale_x, scale_y,
                                 angle, velmor::Blend::Normal, velmor::screen_rect(e));
    });
}

void DrawClear(void) {
    velmor::run_export("DrawClear", [](Engine& e) { e.graphics.display.fill(0, 0, 0); });
}

void DrawFill(int32_t r, int32_t g, int32_t b) {
    velmor::run_export("DrawFill", [&](Engine& e) {
        // fill takes the channels as blue, green, red, the reverse of this export's parameters.
        // The casts keep the low 8 bits, so 256 becomes 0 and -1 becomes 255; nothing is clamped.
        e.graphics.display.fill(static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r));
    });
}

void DrawSP(int32_t n, int32_t cell, int32_t opacity, int32_t x, int32_t y) {
    velmor::run_export("DrawSP", [&](Engine& e) {
        velmor::Sprite* s = velmor::export_sprite(e, "DrawSP", n);
        if (!s) return;
        // Same limits as in draw_sprite2_export, and here too the values stay in the sprite after
        // the draw.
        s->image.current_cell = std::clamp(cell, 0, std::max(s->image.cell_count, 1) - 1);
        s->image.opacity = std::clamp(opacity, 0, 255);
        velmor::draw_image(e.graphics.display, s->image, x, y, velmor::screen_rect(e));
    });
}

void DrawSP2(int32_t n, int32_t cell, int32_t opacity, int32_t x, int32_t y, int32_t scale_x, int32_t scale_y,
             int32_t angle) {
    velmor::run_export("DrawSP2", [&](Engine& e) {
        velmor::draw_sprite2_export(e, "DrawSP2", n, cell, opacity, x, y, scale_x, scale_y, angle);
    });
}

void RenderSprite(int32_t n, int32_t cell, int32_t x, int32_t y, int32_t opacity) {
    velmor::run_export("RenderSprite", [&](Engine& e) {
        // Unlike DrawSP and DrawSP2, this draws into the composition surface and not the display.
        velmor::Sprite* s = velmor::export_sprite(e, "RenderSprite", n);
        if (!s) return;
        // A negative cell is the first; one beyond the last is the last (the blit's own rule).
        s->image.current_cell = std::max(cell, 0);
        s->image.opacity = opacity;
        const int32_t w = velmor::visible_cell_width(s->image);
        const int32_t h = s->image.surface ? s->image.surface->height : 0;
        if (w <= 0 || h <= 0) return;
        // Inclusive edges of one visible cell: x 10 and width 100 give 109. The sum is done in 64
        // bits because x close to the 32-bit limit would overflow; the result is then capped to
        // fit the rectangle.
        const int64_t right = int64_t{x} + w - 1, bottom = int64_t{y} + h - 1;
        const velmor::Rect clip{x, y, static_cast<int>(std::min<int64_t>(right, INT32_MAX)),
                                static_cast<int>(std::min<int64_t>(bottom, INT32_MAX))};
        // The clip keeps the draw within one cell's area and within the screen, so a position
        // partly outside shows only the part that overlaps.
        velmor::draw_image(e.graphics.composition, s->image, x, y,
                           velmor::intersect(clip, velmor::screen_rect(e)));
    });
}

} // extern "C"
