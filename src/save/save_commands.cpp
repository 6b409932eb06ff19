// The save commands: slots, their times, the save folder and menu texts, and the screenshot picture.
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/bmp_writer.h"
#include "graphics/picture_scale.h"
#include "save/persistence.h"
#include "save/save_menu.h"
#include "save/save_point.h"
#include "script/command_table.h"
#include "script/readers.h"

#include <algorithm>
#include <ctime>

namespace velmor {
namespace {

// The bool from save_game is dropped because the script sees the outcome in
// engine.input.return_value: 0 when written, 1 before the first save point or when a write failed.
void cmd_savegame(Engine& e) {
    save_game(e, read_int(e));
}

// The text is not part of the frozen tail; save_game appends it after the snapshot and tail, so
// two saves from one save point can carry different descriptions.
void cmd_savegame2(Engine& e) {
    const int32_t slot = read_int(e);
    expect_comma(e);
    std::string text;
    read_str(e, text);
    save_game(e, slot, &text);
}

// Returns only when the slot has no .dat file; a successful load leaves by throwing ScriptRestart,
// so code placed after the call would not run.
void cmd_loadgame(Engine& e) {
    load_game(e, read_int(e));
}

void cmd_saveon(Engine& e) {
    e.save_point.enabled = true;
}

// A save point already taken stays valid, since save_game tests `taken` and not this flag.
void cmd_saveoff(Engine& e) {
    e.save_point.enabled = false;
}

void cmd_savedir(Engine& e) {
    std::string folder;
    read_str(e, folder);
    // The limit counts bytes, so a two-byte character uses two of the 255.
    if (folder.size() > 255) report_error(e, SJ("エラー"), SJ("ディレクトリ名が長すぎます。"));
    set_save_folder(e, folder);
}

void cmd_savenumber(Engine& e) {
    e.save_point.slot_count = read_int(e);
}

void cmd_savename(Engine& e) {
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) expect_comma(e);
        read_str(e, e.save_point.menu_texts[i]);
    }
}

void cmd_errorsave(Engine& e) {
    e.debug.error_save = true;
}

// Number variables are set through here so that apply_limits follows each store.
void set_number(Engine& e, int32_t var, int32_t value) {
    e.vars.numbers[static_cast<size_t>(var)] = value;
    apply_limits(e);
}

void cmd_savefileexist(Engine& e) {
    const int32_t var = read_num_var(e, SJ("エラー"), SJ("savefileexistの第一引数は数字変数です。"));
    expect_comma(e);
    const int32_t slot = read_int(e);
    // With an error code, exists() does not throw on a file system error; a failed check gives 0.
    std::error_code ec;
    set_number(e, var, std::filesystem::exists(save_file_path(e, slot_file_name(slot, ".dat")), ec) ? 1 : 0);
}

// `savetime` and `savetime2`: the slot, then `fields` number variables.
void save_time(Engine& e, const std::string& name, bool with_year) {
    // The slot is the first argument, so the variable at index k is named by the ordinal k + 2.
    const std::string ordinals[] = {SJ("第二"), SJ("第三"), SJ("第四"), SJ("第五"), SJ("第六")};
    const int32_t slot = read_int(e);
    const int count = with_year ? 5 : 4;
    int32_t vars[5]{};
    // The variables are all read before the file is looked at, so the whole statement is consumed
    // even for an empty slot.
    for (int k = 0; k < count; ++k) {
        expect_comma(e);
        vars[k] = read_num_var(e, SJ("構文エラー"), name + ordinals[k] + SJ("引数は数字変数です。"));
    }
    std::tm tm{};
    const int month_at = with_year ? 1 : 0;
    if (!slot_file_time(e, slot, tm)) {
        // Only the month says that there is no file.
        set_number(e, vars[month_at], 0);
        return;
    }
    const int32_t values[] = {tm.tm_year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
    // Without the year the values shift by one: k = 0 takes values[1], the month, and k = 3 takes
    // values[4], the minute.
    for (int k = 0; k < count; ++k) set_number(e, vars[k], values[k + (with_year ? 0 : 1)]);
}

void cmd_savetime(Engine& e) {
    save_time(e, SJ("savedateの"), false);
}

void cmd_savetime2(Engine& e) {
    save_time(e, SJ("savedate2の"), true);
}

// `getscreenshot`: the screen as last shown, scaled down smoothly.
void cmd_getscreenshot(Engine& e) {
    const int32_t w = read_int(e);
    expect_comma(e);
    const int32_t h = read_int(e);
    Surface& out = e.save_point.screenshot;
    // Sides from 1 to 4096 are accepted; any other size discards the earlier picture as well.
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096)
        out = Surface{};
    else
        scale_picture(e.graphics.display, w, h, out);
}

void write_screenshot_file(Engine& e, bool keep) {
    std::string name;
    read_str(e, name);
    Surface& shot = e.save_point.screenshot;
    // Width 0 marks an absent picture; the name has been read by then, so the script moves on
    // correctly either way.
    if (shot.width > 0) write_file_atomic(save_file_path(e, name), encode_bmp(shot));
    if (!keep) shot = Surface{};
}

void cmd_savescreenshot(Engine& e) {
    write_screenshot_file(e, false);
}

void cmd_savescreenshot2(Engine& e) {
    write_screenshot_file(e, true);
}

void cmd_deletescreenshot(Engine& e) {
    e.save_point.screenshot = Surface{};
}

const CommandRow rows[] = {
    // clang-format off
    {"savegame", Phase::Game, cmd_savegame},
    {"savegame2", Phase::Game, cmd_savegame2},
    {"loadgame", Phase::Game, cmd_loadgame},
    {"saveon", Phase::Game, cmd_saveon},
    {"saveoff", Phase::Game, cmd_saveoff},
    {"savedir", Phase::Definition, cmd_savedir},
    {"savenumber", Phase::Definition, cmd_savenumber},
    {"savename", Phase::Definition, cmd_savename},
    {"errorsave", Phase::Definition, cmd_errorsave},
    {"savefileexist", Phase::Game, cmd_savefileexist},
    {"savetime", Phase::Any, cmd_savetime},
    {"savetime2", Phase::Any, cmd_savetime2},
    {"getscreenshot", Phase::Game, cmd_getscreenshot},
    {"savescreenshot", Phase::Game, cmd_savescreenshot},
    {"savescreenshot2", Phase::Game, cmd_savescreenshot2},
    {"deletescreenshot", Phase::Game, cmd_deletescreenshot},
    // clang-format on
};

} // namespace

// The span views a static array, so it stays valid after the return.
std::span<const CommandRow> save_commands() {
    return rows;
}

} // namespace velmor
