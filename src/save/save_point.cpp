// Save points, and writing and loading the slot files.
#include "save/save_point.h"

#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/script_restart.h"
#include "ext/lua_bridge.h"
#include "graphics/bmp_writer.h"
#include "graphics/image_decoders.h"
#include "graphics/screenshot.h"
#include "save/persistence.h"
#include "save/saved_game.h"
#include "script/control_flow.h"

#include <algorithm>
#include <system_error>

namespace velmor {
namespace {

// The page log: the lines shown on the page so far, and one tag entry per line.
void page_log(const Engine& engine, SavedTail& t) {
    const std::string& page = engine.text.page_text;
    size_t start = 0;
    while (start < page.size()) {
        size_t end = page.find('\n', start);
        if (end == std::string::npos) end = page.size();
        t.page_lines.push_back(page.substr(start, end - start));
        start = end + 1;
    }
    t.page_tags.assign(t.page_lines.size(), {});
}

// The save point as the count of line feeds before it and of ':' bytes from its line's start
// up to and with the byte at it.
void position_numbers(const ScriptImage& script, int32_t position, int32_t& line, int32_t& statement) {
    line = statement = 0;
    int32_t line_start = 0;
    for (int32_t i = 0; i < position && i < script.length; ++i)
        if (script.at(i) == '\n') {
            ++line;
            line_start = i + 1;
        }
    for (int32_t i = line_start; i <= position && i < script.length; ++i)
        if (script.at(i) == ':') ++statement;
}

// Back from the numbers to a position; false when the script ends, or the line, too early.
bool position_from_numbers(const ScriptImage& script, int32_t line, int32_t statement, int32_t& position) {
    if (line < 0 || statement < 0) return false;
    int32_t p = 0;
    for (int32_t n = 0; n < line; ++p) {
        if (p >= script.length) return false;
        if (script.at(p) == '\n') ++n;
    }
    for (int32_t n = 0; n < statement; ++p) {
        if (p >= script.length || script.at(p) == '\n') return false;
        if (script.at(p) == ':') ++n;
    }
    position = p;
    return true;
}

// The thumbnail beside the slot's files: the save point's screen, small, as a PNG.
void write_thumbnail(Engine& engine, int32_t slot) {
    const Surface& screen = engine.save_point.screen_at_point;
    if (screen.width <= 0 || screen.height <= 0) return;
    Surface small;
    scale_picture(screen, thumbnail_width, std::max(1, thumbnail_width * screen.height / screen.width),
                  small);
    std::vector<uint8_t> rgb(static_cast<size_t>(small.width) * small.height * 3);
    for (int y = 0; y < small.height; ++y) {
        const uint8_t* row = small.row(y);
        uint8_t* out = rgb.data() + static_cast<size_t>(y) * small.width * 3;
        for (int x = 0; x < small.width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    // An extra of this engine: a thumbnail that cannot be written does not fail the save.
    write_png_rgb(save_file_path(engine, slot_file_name(slot, ".png")).string(), rgb.data(), small.width,
                  small.height, nullptr);
}

[[noreturn]] void damaged(Engine& engine) {
    report_error(engine, SJ("エラー"), SJ("セーブデータが壊れています。"));
}

} // namespace

void scale_picture(const Surface& src, int w, int h, Surface& out) {
    if (src.width <= 0 || src.height <= 0 || src.bits != 24 || w <= 0 || h <= 0) {
        out = Surface{};
        return;
    }
    out.create(w, h);
    for (int y = 0; y < h; ++y) {
        const int y0 = y * src.height / h, y1 = std::max(y0 + 1, (y + 1) * src.height / h);
        for (int x = 0; x < w; ++x) {
            const int x0 = x * src.width / w, x1 = std::max(x0 + 1, (x + 1) * src.width / w);
            uint32_t sum[3]{};
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* p = src.row(sy) + 3 * x0;
                for (int sx = x0; sx < x1; ++sx, p += 3)
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
            }
            const auto n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
            uint8_t* q = out.row(y) + 3 * x;
            for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(sum[c] / n);
        }
    }
}

std::string slot_file_name(int32_t slot, const char* extension) {
    return "save" + std::to_string(slot) + extension;
}

void take_save_point(Engine& engine) {
    call_lua_event(engine, ":savepoint", SJ("セーブポイントのコールバック関数でエラーが発生しました。"));
    engine.script_state.save_point_taken = true;
    SavePointState& sp = engine.save_point;
    sp.pending = false;
    sp.taken = true;
    sp.position = engine.script.cursor;
    sp.tail_appended = false;
    sp.tail.clear();
    SavedGame g = capture_game(engine);
    sp.snapshot = encode_snapshot(g, saved_shape(engine));
    const GraphicsState& gr = engine.graphics;
    if (sp.thumbnails) sp.screen_at_point = gr.display;
    if (gr.background_name == "*bgcpy" && gr.background.surface)
        sp.background_picture = encode_bmp(*gr.background.surface);
    else
        sp.background_picture.clear();
}

bool save_game(Engine& engine, int32_t slot, const std::string* description) {
    SavePointState& sp = engine.save_point;
    int32_t& result = engine.input.return_value;
    // Before the first save point there is nothing a load could resume.
    if (!sp.taken) {
        result = 1;
        return false;
    }
    if (!sp.tail_appended) {
        SavedTail t;
        page_log(engine, t);
        position_numbers(engine.script, sp.position, t.line, t.statement);
        sp.tail = encode_tail(t);
        sp.tail_appended = true;
    }
    std::string bytes;
    bytes.reserve(sp.snapshot.size() + sp.tail.size() + (description ? description->size() + 3 : 0));
    bytes += sp.snapshot;
    bytes += sp.tail;
    if (description) bytes += '"' + *description + "\"*";

    // The picture first: a save cut short between the two files leaves the old data file, whose
    // picture only a "*bgcpy" background would use.
    bool ok = true;
    const auto picture = save_file_path(engine, slot_file_name(slot, ".ss"));
    if (!sp.background_picture.empty()) {
        ok = write_file_atomic(picture, sp.background_picture);
    } else {
        std::error_code ec;
        std::filesystem::remove(picture, ec);
    }
    if (ok && sp.thumbnails) write_thumbnail(engine, slot);
    ok = ok && write_file_atomic(save_file_path(engine, slot_file_name(slot, ".dat")), bytes);
    result = ok ? 0 : 1;
    if (ok) call_lua_event(engine, ":save", slot, SJ("セーブのコールバック関数でエラーが出ました。"));
    return ok;
}

void load_game(Engine& engine, int32_t slot) {
    const auto path = save_file_path(engine, slot_file_name(slot, ".dat"));
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    // The whole file is read and checked before anything of the running game changes.
    std::string bytes;
    if (!read_whole_file(path, bytes)) damaged(engine);
    SavedGame g;
    if (!decode_save_file(bytes, saved_shape(engine), g, nullptr)) damaged(engine);
    int32_t resume_at = 0;
    if (!position_from_numbers(engine.script, g.tail.line, g.tail.statement, resume_at)) damaged(engine);
    for (int32_t e : g.control.gosub)
        if (e > engine.script.length || e < -engine.script.length) damaged(engine);
    Surface picture;
    if (g.screen.background == "*bgcpy") {
        std::string ss;
        if (read_whole_file(save_file_path(engine, slot_file_name(slot, ".ss")), ss))
            decode_bmp({reinterpret_cast<const uint8_t*>(ss.data()), ss.size()}, picture);
    }

    engine.save_point.tail_appended = false;
    restore_game(engine, g);
    if (g.screen.background == "*bgcpy") {
        GraphicsState& gr = engine.graphics;
        if (picture.width == gr.composition.width && picture.height == gr.composition.height)
            *gr.background.surface = std::move(picture);
        gr.background_name = "*bgcpy";
        gr.dirty = Rect{0, 0, gr.composition.width - 1, gr.composition.height - 1};
    }
    engine.script.cursor = resume_at;
    take_save_point(engine);
    call_lua_event(engine, ":load", slot, SJ("ロードのコールバック関数でエラーが出ました。"));
    if (engine.script_state.load_gosub) {
        push_return(engine, resume_at, SJ("gosub文のせいでスタックが溢れました。"));
        resume_at = find_label(engine, engine.script_state.load_label);
    }
    throw ScriptRestart{RestartKind::Resume, resume_at};
}

void save_error_slot(Engine& engine) {
    save_game(engine, 999);
}

void save_load_defaults(Engine& engine) {
    SavePointState& sp = engine.save_point;
    sp.slot_count = 9;
    sp.menu_texts = {SJ("＜セーブ＞"), SJ("＜ロード＞"), SJ("しおり")};
    save_game_reset(engine);
}

void save_game_reset(Engine& engine) {
    SavePointState& sp = engine.save_point;
    sp.taken = false;
    sp.snapshot.clear();
    sp.tail.clear();
    sp.tail_appended = false;
    sp.background_picture.clear();
    sp.screen_at_point = Surface{};
}

} // namespace velmor
