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
#include "graphics/picture_scale.h"
#include "graphics/screenshot.h"
#include "save/persistence.h"
#include "save/saved_game.h"
#include "script/control_flow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace velmor {
namespace {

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
    // Counting includes the byte at the position itself, so a point on a ':' belongs to the
    // statement after it. In "ab:cd", positions 2, 3 and 4 all give statement 1, which
    // position_from_numbers turns into 3, the first byte after the colon.
    for (int32_t i = line_start; i <= position && i < script.length; ++i)
        if (script.at(i) == ':') ++statement;
}

// Back from the numbers to a position; false when the script ends, or the line, too early.
bool position_from_numbers(const ScriptImage& script, int32_t line, int32_t statement, int32_t& position) {
    // The numbers come from a slot file, so negative ones are refused here; they would otherwise
    // skip the loops and pass as 0.
    if (line < 0 || statement < 0) return false;
    int32_t p = 0;
    for (int32_t n = 0; n < line; ++p) {
        if (p >= script.length) return false;
        if (script.at(p) == '\n') ++n;
    }
    for (int32_t n = 0; n < statement; ++p) {
        // Stops at the line's end, so a count too high for this line fails instead of running on
        // into the next one.
        if (p >= script.length || script.at(p) == '\n') return false;
        if (script.at(p) == ':') ++n;
    }
    position = p;
    return true;
}

// What ties a thumbnail to its slot's data: the data file's length and a hash of its bytes.
std::string data_signature(std::string_view data) {
    uint64_t h = 0xcbf29ce484222325u;
    size_t i = 0;
    for (; i + 8 <= data.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, data.data() + i, 8);
        h = (h ^ word) * 0x100000001b3u;
        h ^= h >> 29;
    }
    for (; i < data.size(); ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 0x100000001b3u;
    char text[48];
    std::snprintf(text, sizeof text, "%zu:%016llx", data.size(), static_cast<unsigned long long>(h));
    return text;
}

constexpr const char* signature_keyword = "velmor-save";

// The thumbnail beside the slot's files: the save point's screen, small, as a PNG that names the
// data it was made with. It is written after the save has returned, cheaply (the fast encoding,
// no sync of its own): one lost or left over from an older save no longer matches the data and
// is not shown.
void write_thumbnail(const PendingThumbnail& t) {
    const Surface& small = t.picture;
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
    PngOptions options;
    options.fast = true;
    options.sync = WriteSync::Replaced;
    options.text = {{signature_keyword, data_signature(t.data)}};
    // An extra of this engine: a thumbnail that cannot be written does not fail the save.
    write_png_rgb(t.path.string(), rgb.data(), small.width, small.height, nullptr, options);
}

// Keeps the save point's picture for the slot just written; a newer save of the same file
// replaces the one still waiting.
void put_off_thumbnail(Engine& engine, int32_t slot, std::string data) {
    SavePointState& sp = engine.save_point;
    if (sp.thumbnail.empty()) return;
    auto path = save_file_path(engine, slot_file_name(slot, ".png"));
    auto& pending = sp.pending_thumbnails;
    auto same = std::find_if(pending.begin(), pending.end(), [&](const auto& t) { return t.path == path; });
    if (same != pending.end())
        pending.erase(same);
    else if (pending.size() >= max_pending_thumbnails)
        write_one_pending_thumbnail(engine);
    pending.push_back({std::move(path), sp.thumbnail, std::move(data)});
}

// load_game has no return after its calls to this, so report_error must leave by unwinding or
// ending the program.
[[noreturn]] void damaged(Engine& engine) {
    report_error(engine, SJ("エラー"), SJ("セーブデータが壊れています。"));
}

} // namespace

bool write_one_pending_thumbnail(Engine& engine) {
    auto& pending = engine.save_point.pending_thumbnails;
    if (pending.empty()) return false;
    // Taken off the list first: a write that fails is not tried again.
    PendingThumbnail t = std::move(pending.front());
    pending.erase(pending.begin());
    write_thumbnail(t);
    return true;
}

void write_pending_thumbnails(Engine& engine) {
    while (write_one_pending_thumbnail(engine)) {
    }
}

bool slot_thumbnail_is_current(Engine& engine, int32_t slot) {
    write_pending_thumbnails(engine);
    std::string signature, data;
    return read_png_text(save_file_path(engine, slot_file_name(slot, ".png")).string(), signature_keyword,
                         signature) &&
           read_whole_file(save_file_path(engine, slot_file_name(slot, ".dat")), data) &&
           signature == data_signature(data);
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
    sp.page_log = SavedTail{};
    capture_page_log(engine, sp.page_log);
    SavedGame g = capture_game(engine);
    sp.snapshot = encode_snapshot(g, saved_shape(engine));
    const GraphicsState& gr = engine.graphics;
    if (sp.thumbnails && gr.display.width > 0)
        scale_picture(gr.display, thumbnail_width,
                      std::max(1, thumbnail_width * gr.display.height / gr.display.width), sp.thumbnail);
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
        SavedTail t = sp.page_log;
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
    ok = ok && write_file_atomic(save_file_path(engine, slot_file_name(slot, ".dat")), bytes);
    if (ok && sp.thumbnails) put_off_thumbnail(engine, slot, std::move(bytes));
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
    // The bool is dropped, but save_game still overwrites return_value. Without a save point
    // nothing is written.
    save_game(engine, 999);
}

void save_load_defaults(Engine& engine) {
    SavePointState& sp = engine.save_point;
    sp.slot_count = 9;
    sp.menu_texts = {SJ("＜セーブ＞"), SJ("＜ロード＞"), SJ("しおり")};
    save_game_reset(engine);
}

void save_game_reset(Engine& engine) {
    // The saves of the game that ended keep their thumbnails.
    write_pending_thumbnails(engine);
    SavePointState& sp = engine.save_point;
    sp.taken = false;
    sp.snapshot.clear();
    sp.tail.clear();
    sp.tail_appended = false;
    sp.page_log = SavedTail{};
    sp.background_picture.clear();
    sp.thumbnail = Surface{};
}

} // namespace velmor
