// Commands that ask the keyboard and the mouse directly, move the pointer, and choose the keys
// the button wait reports.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "input/buttons.h"
#include "input/input_queries.h"
#include "input/waits.h"
#include "script/command_table.h"
#include "script/readers.h"

#include <cctype>

namespace velmor {

// Resolves key names, answers scripts from the current state of keys and pointer, and switches on
// the reports the button wait gives. Query commands read their target variables first, then ask
// and store through set_number. The commands that choose keys store no answer; they leave flags in
// the shared button settings for a later wait to read. The table at the end ties the command names
// to these handlers.
Key key_of_name(std::string_view name) {
    std::string u(name);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A single character is settled here, before the name table: an upper-cased letter or digit
    // becomes the key by its own code, so Key must keep those values equal to the characters.
    if (u.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(u[0]);
        // Only keys the platform knows by their character can be asked by one.
        if (std::isalnum(c)) return static_cast<Key>(c);
        if (c == ' ') return Key::Space;
        return Key::None;
    }
    struct Named {
        const char* name;
        Key key;
    };
    static const Named named[] = {
        {"ESC", Key::Escape},   {"CTRL", Key::Ctrl},   {"SHIFT", Key::Shift},   {"UP", Key::Up},
        {"DOWN", Key::Down},    {"LEFT", Key::Left},   {"RIGHT", Key::Right},   {"RETURN", Key::Return},
        {"ENTER", Key::Return}, {"SPACE", Key::Space}, {"PAGEUP", Key::PageUp}, {"PAGEDOWN", Key::PageDown},
    };
    for (const Named& n : named)
        if (u == n.name) return n.key;
    // "F12" gives n = 1, then 12, and so F1 + 11; this needs F1 to F12 to be consecutive in Key.
    // "F0" and "F13" fall through to Key::None, and a lone "F" was already taken as the letter.
    if (u.size() >= 2 && u.size() <= 3 && u[0] == 'F') {
        int n = 0;
        for (size_t i = 1; i < u.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(u[i]))) return Key::None;
            n = n * 10 + (u[i] - '0');
        }
        if (n >= 1 && n <= 12) return static_cast<Key>(static_cast<int>(Key::F1) + n - 1);
    }
    return Key::None;
}

bool key_pressed(Engine& engine, Key key) {
    // Key::None is turned away first, so an unknown name reads as up and the platform is not asked
    // about it.
    return key != Key::None && engine.window.foreground && engine.platform.key_down(key);
}

void plugin_pointer(Engine& engine, int& x, int& y) {
    engine.platform.pointer_position(x, y);
    // The comparison is strict, so a pointer exactly at x = screen_width still counts as inside.
    if (!engine.window.foreground || x < 0 || y < 0 || x > engine.script.screen_width ||
        y > engine.script.screen_height)
        x = y = -1;
}

namespace {

// Limits are applied after each single store, so a command with two targets runs them twice. n is
// used as an index unchecked and must come from number_target.
void set_number(Engine& e, int32_t n, int32_t value) {
    e.vars.numbers[static_cast<size_t>(n)] = value;
    apply_limits(e);
}

int32_t number_target(Engine& e, const char* message_utf8) {
    return read_num_var(e, SJ("構文エラー"), utf8_to_cp932(message_utf8));
}

// The variable is read before the key name because that is the argument order; an unknown name
// stores 0.
void cmd_checkkey(Engine& e) {
    const int32_t v = number_target(e, "checkの第一引数は数字変数です。");
    expect_comma(e);
    std::string name;
    read_str(e, name);
    set_number(e, v, key_pressed(e, key_of_name(name)) ? 1 : 0);
}

void cmd_isdown(Engine& e) {
    const int32_t v = number_target(e, "isdownの引数は数字変数です。");
    set_number(e, v, key_pressed(e, Key::LeftButton) ? 1 : 0);
}

// Unlike plugin_pointer, this stores the position as the platform gives it, with no foreground or
// screen test.
void cmd_getmousepos(Engine& e) {
    const int32_t vx = number_target(e, "getmouseposの第一引数は数字変数です。");
    expect_comma(e);
    const int32_t vy = number_target(e, "getmouseposの第ニ引数は数字変数です。");
    int x = 0, y = 0;
    e.platform.pointer_position(x, y);
    set_number(e, vx, x);
    set_number(e, vy, y);
}

// Both targets are read before the wait begins. The right click is switched off just for this
// wait, and the result is the position recorded in the input state, not where the pointer is
// afterwards.
void cmd_clickpos(Engine& e) {
    const int32_t vx = number_target(e, "clickposの第一引数は数字変数です。");
    expect_comma(e);
    const int32_t vy = number_target(e, "clickposの第ニ引数は数字変数です。");
    e.waits.shown_kind = 0;
    e.waits.right_click_off = true;
    click_wait(e);
    e.waits.right_click_off = false;
    set_number(e, vx, e.input.click_x);
    set_number(e, vy, e.input.click_y);
}

void cmd_movemousecursor(Engine& e) {
    const int32_t x = read_int(e);
    expect_comma(e);
    const int32_t y = read_int(e);
    e.platform.warp_pointer(x, y);
}

// Reads ten number variables and sets each to 0; no device is asked.
void cmd_getjoypad(Engine& e) {
    static const char* const ordinals[] = {"第一", "第ニ", "第三", "第四", "第五",
                                           "第六", "第七", "第八", "第九", "第十"};
    for (int i = 0; i < 10; ++i) {
        if (i > 0) expect_comma(e);
        const std::string message = std::string("getjoypadの") + ordinals[i] + "引数は数字変数です。";
        set_number(e, number_target(e, message.c_str()), 0);
    }
}

ButtonKeyEnables& keys(Engine& e) {
    return e.buttons.settings.keys;
}

void cmd_getcursor(Engine& e) {
    keys(e).cursor = true;
}
void cmd_getpage(Engine& e) {
    keys(e).page = true;
}
void cmd_getpageup(Engine& e) {
    keys(e).page_up = true;
}
// Two flags with different lifetimes: `btndef` clears the one in the button settings, while the
// one in the input setup stays until the next script load.
void cmd_getenter(Engine& e) {
    keys(e).enter = true;
    e.input.get_enter = true; // Enter then no longer counts as a click
}
void cmd_gettab(Engine& e) {
    keys(e).tab = true;
}
void cmd_getfunction(Engine& e) {
    keys(e).function = true;
    e.input.get_function = true; // F10 then belongs to the script, not to the menu bar
}
void cmd_getinsert(Engine& e) {
    keys(e).insert = true;
}
void cmd_getzxc(Engine& e) {
    keys(e).zxc = true;
}
void cmd_getskipoff(Engine& e) {
    keys(e).skip_off = true;
}
// The move is enabled last, once both coordinates are in place.
void cmd_escoutcursor(Engine& e) {
    ButtonWaitSettings& s = e.buttons.settings;
    s.esc_x = read_int(e);
    expect_comma(e);
    s.esc_y = read_int(e);
    s.esc_move = true;
}

const CommandRow rows[] = {
    {"checkkey", Phase::Game, cmd_checkkey},
    {"isdown", Phase::Game, cmd_isdown},
    {"getmousepos", Phase::Game, cmd_getmousepos},
    {"clickpos", Phase::Game, cmd_clickpos},
    {"movemousecursor", Phase::Game, cmd_movemousecursor},
    {"getjoypad", Phase::Game, cmd_getjoypad},
    {"getcursor", Phase::Game, cmd_getcursor},
    {"getpage", Phase::Game, cmd_getpage},
    {"getpageup", Phase::Game, cmd_getpageup},
    {"getenter", Phase::Game, cmd_getenter},
    {"gettab", Phase::Game, cmd_gettab},
    {"getfunction", Phase::Game, cmd_getfunction},
    {"getinsert", Phase::Game, cmd_getinsert},
    {"getzxc", Phase::Game, cmd_getzxc},
    {"getskipoff", Phase::Game, cmd_getskipoff},
    {"escoutcursor", Phase::Game, cmd_escoutcursor},
};

} // namespace

std::span<const CommandRow> input_query_commands() {
    return rows;
}

} // namespace velmor
