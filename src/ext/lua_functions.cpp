// The 55 engine functions registered for Lua: argument checks, their effects, and the C boundary.
#include "archive/resource_lookup.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "ext/lua_bridge.h"
#include "ext/plugins.h"
#include "graphics/composition.h"
#include "graphics/image_loader.h"
#include "input/waits.h"
#include "save/save_point.h"
#include "script/control_flow.h"
#include "script/readers.h"
#include "sound/ogg_library.h"
#include "sound/sound_files.h"
#include "ui/window_proc.h"

#include <velmor/plugin.h>

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace velmor {
namespace {

// The engine behind the registered functions. Lua hands them nothing but its state, so
// run_function finds the engine here; until register_lua_functions sets it, a call gives no
// results.
Engine* host = nullptr;

// A check that fails raises a Lua error; thrown inside a function, told to Lua once its C++
// frames are gone.
struct LuaRaise {
    std::string message; // cp932
};

// The longest text Lua may hand to `RADada` (the scratch zone keeps a margin beyond it).
constexpr size_t max_statement_bytes = 1500;

struct FunctionRow;

// One call of a registered function: its arguments, checked, and its results.
class Call {
public:
    // Made by run_function for one call and gone when it ends; it holds references and owns
    // nothing.
    Call(Engine& engine, VluState* state, const FunctionRow& function)
        : e(engine), s(state), v(engine.lua.vlu), row(function) {}
    Engine& e;
    VluState* s;
    const LuaEntryPoints& v;
    const FunctionRow& row;

    [[noreturn]] void raise(std::string message) { throw LuaRaise{std::move(message)}; }

    // A number as an int32: fractions truncate toward zero; NaN, infinities and numbers beyond
    // the int32 range are refused.
    int32_t integer(int32_t i) {
        // The range is tested on the truncated number: 2147483647.9 is accepted as 2147483647,
        // while 2147483648 is refused before the library converts it.
        const double d = v.tonumber(s, i);
        if (!std::isfinite(d) || std::trunc(d) < -2147483648.0 || std::trunc(d) > 2147483647.0)
            raise(argument_out_of_range(i));
        return v.tointeger(s, i);
    }
    // Both bounds belong to the range.
    int32_t integer_in(int32_t i, int32_t lo, int32_t hi) {
        const int32_t n = integer(i);
        if (n < lo || n > hi) raise(argument_out_of_range(i));
        return n;
    }
    bool boolean(int32_t i) { return v.toboolean(s, i) != 0; }
    std::string text(int32_t i, size_t limit = max_string_bytes) {
        const char* t = v.tostring(s, i);
        if (!t) return {};
        // Looks at no more than limit + 1 bytes, enough to tell a text that just fits from one too
        // long: with a limit of 255, 255 bytes pass and 256 are refused. The copy returned
        // outlives the stack slot, so it can still be used after none().
        const size_t n = strnlen(t, limit + 1);
        if (n > limit) raise(SJ("与えられた文字列が長すぎます。") + std::to_string(i));
        return std::string(t, n);
    }

    // Results: the stack is emptied first.
    int32_t none() {
        // Arguments have to be taken before this, as a text pointer from Lua may not outlive its
        // stack slot. Bodies that run further script or Lua code call it first, to start from an
        // empty stack, and again at the end.
        v.settop(s, 0);
        return 0;
    }
    // The values are taken by copy, so emptying the stack cannot harm them. They are pushed from
    // left to right, so the first one is Lua's first result, and their number is what the library
    // is told.
    template <typename... T> int32_t results(T... values) {
        v.settop(s, 0);
        (push(values), ...);
        return static_cast<int32_t>(sizeof...(T));
    }

private:
    void push(int32_t n) { v.pushinteger(s, n); }
    // The C++ type picks the Lua type, so a body chooses between a number and a boolean by what it
    // passes. Texts have to be std::string: a bare C string would convert to bool and land here.
    void push(bool b) { v.pushboolean(s, b ? 1 : 0); }
    void push(const std::string& t) { v.pushstring(s, t.c_str()); }
    std::string argument_out_of_range(int32_t i);
};

struct FunctionRow {
    const char* name;
    const char* kinds;     // one letter per argument: n number, s string, b boolean
    const char* arguments; // the usage's argument names
    int32_t (*body)(Call&);
    const char* usage_more = ""; // what a few usages add after the parentheses (UTF-8)
    // False leaves the usage line out of the message for wrong arguments.
    bool usage = true;
};

// Defined down here because it needs the complete FunctionRow. The value is added as Lua writes
// it, or left out when it has no text form.
std::string Call::argument_out_of_range(int32_t i) {
    return std::string(row.name) + SJ("の引数") + std::to_string(i) + SJ("が範囲外です：") +
           (v.tostring(s, i) ? v.tostring(s, i) : "");
}

// The letters count from 0 and Lua's slots from 1: for "ns", slot 1 must be a number and slot 2 a
// string. The loop ends with the letters, so surplus arguments are not looked at.
bool argument_kinds_fit(Call& c) {
    for (int32_t i = 0; c.row.kinds[i]; ++i) {
        const int32_t slot = i + 1;
        switch (c.row.kinds[i]) {
        case 'n':
            if (!c.v.isnumber(c.s, slot)) return false;
            break;
        case 's':
            if (!c.v.isstring(c.s, slot)) return false;
            break;
        default:
            if (!c.v.isboolean(c.s, slot)) return false;
            break;
        }
    }
    return true;
}

// The result is cp932 like the other messages for Lua; usage_more is kept as UTF-8 in the table
// and converted here.
std::string argument_error(const FunctionRow& row) {
    std::string m = std::string(row.name) + SJ("の引数が間違っています。");
    if (row.usage) m += std::string(row.name) + "(" + row.arguments + ")" + utf8_to_cp932(row.usage_more);
    return m;
}

// ---- script arguments, jumps, variables ----

int32_t pop_reference(Call& c, char mark, const std::string& message) {
    // skip_blanks shows the next character without consuming it, so the mark is stepped over by
    // hand. What follows is read as a plain number: "%12" gives 12, the variable's number and not
    // its value.
    if (skip_blanks(c.e) != mark) report_error(c.e, SJ("エラー"), message);
    ++c.e.script.cursor;
    return read_int(c.e);
}

std::string label_of(Call& c) {
    const std::string t = c.text(1);
    // Drops the label's leading mark: "*start" becomes "start", the form jump_to_label is given.
    // An empty text stays empty, as there is nothing to cut.
    return t.empty() ? t : t.substr(1);
}

// A bad number here is a Lua error, raised in the calling Lua code. string_variable_number below
// takes the other way: report_error makes it an engine error, which run_function keeps until the
// call into Lua has ended.
int32_t variable_number(Call& c, int32_t i, const char* message_utf8) {
    const int32_t n = c.integer(i);
    if (n < 0 || n >= variable_count) c.raise(utf8_to_cp932(message_utf8) + std::to_string(n));
    return n;
}

int32_t string_variable_number(Call& c) {
    const int32_t n = c.integer(1);
    if (n < 0 || n >= variable_count) report_error(c.e, SJ("エラー"), SJ("文字列変数番号が範囲外です。"));
    return n;
}

// ---- sprites ----

Sprite& sprite_arg(Call& c) {
    // The range check makes the index valid, but the sprite may still be undefined; callers that
    // need a loaded one test that themselves.
    return c.e.sprites.table[static_cast<size_t>(c.integer_in(1, 0, sprite_count - 1))];
}
Sprite2& sprite2_arg(Call& c) {
    return c.e.sprites.table2[static_cast<size_t>(c.integer_in(1, 0, sprite2_count - 1))];
}

// What a sprite covers: a layer plug-in's may be anywhere on the screen.
void mark(Engine& e, const Sprite& s) {
    // Adds nothing for an undefined or hidden sprite. Callers therefore mark before a change, for
    // the area that is uncovered, and again after it where the new area can be seen.
    if (s.defined() && s.visible) add_dirty(e, is_layer_tag(s.tag) ? screen_rect(e) : sprite_rect(s));
}
void mark(Engine& e, const Sprite2& s) {
    if (s.defined() && s.visible) add_dirty(e, sprite2_rect(s));
}

// A tag holds at most 255 bytes.
std::string tag_arg(Call& c) {
    return c.text(2, 255);
}

// Zero without a picture, as for a sprite drawn by a layer plug-in, whose image was released.
int32_t visible_width(const ImageRecord& im) {
    return im.has_picture() ? im.visible_cell_width() : 0;
}

// ---- the functions ----

int32_t VLGetWindowSize(Call& c) {
    return c.results(c.e.script.screen_width, c.e.script.screen_height);
}
int32_t VLSavePoint(Call& c) {
    take_save_point(c.e);
    return c.none();
}
int32_t VLU_dofile(Call& c) {
    const std::string name = c.text(1);
    c.none();
    run_lua_file(c.e, name);
    return c.none();
}
int32_t VLU_bind(Call& c) {
    const std::string dll = c.text(1), function = c.text(2), lua_name = c.text(3, 255);
    // Null also when the library cache is full; a path that failed to load once fails again here
    // for the rest of the run.
    void* f = dll_function(c.e, dll, function.c_str());
    if (!f) c.raise(SJ("DLL関数のバインドに失敗しました。") + lua_name + " <- " + dll + "::" + function);
    // The library's function is registered as it is and not through run_function, so the argument
    // checks and the exception guard of this file do not cover it.
    c.v.register_function(lua_name.c_str(), reinterpret_cast<VluFunction*>(f));
    return c.none();
}
int32_t RADada(Call& c) {
    const char* t = c.v.tostring(c.s, 1);
    // The length is tested before the text is copied; exactly 1500 bytes still pass.
    if (t && strnlen(t, max_statement_bytes + 1) > max_statement_bytes)
        c.raise(SJ("RADadaに与える文字列が長すぎます。"));
    const std::string statement = t ? t : "";
    c.none();
    // Failures inside the export are kept at the C boundary and do not come back as exceptions;
    // run_function looks for them after the body.
    VlmrExecWord(statement.c_str());
    return c.none();
}
// A loose file (the name, 0, 0), else a VL2 entry in VL2 mode, else a VLA entry in archive mode.
bool locate_file(Engine& e, const std::string& name, std::string& container, int32_t& offset, int32_t& size) {
    // Set before the search, so a loose file is reported as its own container with offset 0 and
    // size 0. The archive lookups overwrite these values on a hit.
    offset = size = 0;
    container = name;
    if (e.game_files.file_exists(name)) return true;
    if (e.archives.vl2_mode && VL2GetFile(e, name, container, offset, size)) return true;
    return e.archives.archive_mode && VLAGetFile(e, name, container, offset, size);
}
int32_t VLGetFileInfo(Call& c) {
    const std::string name = c.text(1);
    std::string container;
    int32_t offset = 0, size = 0;
    if (locate_file(c.e, name, container, offset, size)) return c.results(container, offset, size);
    return c.none(); // found nowhere: Lua sees nil
}
int32_t VLTimer(Call& c) {
    // Cast to a signed number: after 2147483647 ms, about 24.8 days, the value goes on from
    // -2147483648.
    return c.results(static_cast<int32_t>(c.e.platform.now_ms()));
}
// This and the next functions read the arguments of the running script command at the script's
// cursor and move it on, so Lua has to call them in the order the arguments are written.
int32_t VLPopInt(Call& c) {
    return c.results(read_int(c.e));
}
int32_t VLPopIntRef(Call& c) {
    return c.results(pop_reference(c, '%', SJ("数値変数が来るべきところに数値変数が来ませんでした。")));
}
int32_t VLPopStr(Call& c) {
    return c.results(read_str(c.e));
}
int32_t VLPopStrRef(Call& c) {
    return c.results(pop_reference(c, '$', SJ("文字列変数が来るべきところに文字列変数が来ませんでした。")));
}
int32_t VLPopID(Call& c) {
    return c.results(std::string(read_word(c.e).view()));
}
int32_t VLPopLabel(Call& c) {
    std::string name;
    read_label(c.e, name);
    return c.results(name);
}
int32_t VLPopComma(Call& c) {
    expect_comma(c.e);
    return c.none();
}
int32_t VLCheckComma(Call& c) {
    // Just looks: the comma stays for VLPopComma to consume.
    return c.results(skip_blanks(c.e) == ',');
}
int32_t VLGoto(Call& c) {
    const std::string label = label_of(c);
    jump_to_label(c.e, label);
    return c.none();
}
int32_t VLGosub(Call& c) {
    const std::string label = label_of(c);
    // A depth of 999 still passes and becomes 1000; from 1000 on the call is refused before
    // anything is pushed.
    if (c.e.script_state.gosub.depth > 999)
        report_error(c.e, SJ("スタックエラー"), SJ("VLGosubのせいでスタックが溢れました。"));
    // The cursor is saved before the jump replaces it. It is also where the script goes on after
    // the return, so a command's arguments have to be popped before VLGosub is called.
    push_return(c.e, c.e.script.cursor, SJ("VLGosubのせいでスタックが溢れました。"));
    jump_to_label(c.e, label);
    return c.none();
}
int32_t VLReturn(Call& c) {
    GosubStack& g = c.e.script_state.gosub;
    if (g.depth == 0)
        report_error(c.e, SJ("スタックエラー"), SJ("returnとgosub文が正しく対応していません。"));
    // Takes the entry off the stack in the same step. A negative entry is no script position, so
    // it must not reach the cursor.
    const int32_t to = g.entries[static_cast<size_t>(--g.depth)];
    if (to < 0)
        report_error(c.e, SJ("スタックエラー"),
                     SJ("おそらくfor文中からreturnしています。for文中からreturnでループの外に出ないようにして"
                        "ください。"));
    c.e.script.cursor = to;
    return c.none();
}
int32_t VLSetIntValue(Call& c) {
    const int32_t n = variable_number(c, 1, "VLSetIntValueの変数番号が有効な領域を超えています。");
    // The value is checked before it is stored: when it is refused the variable keeps its old
    // content.
    c.e.vars.numbers[static_cast<size_t>(n)] = c.integer(2);
    apply_limits(c.e);
    return c.none();
}
int32_t VLSetStrValue(Call& c) {
    const int32_t n = string_variable_number(c);
    c.e.vars.strings[static_cast<size_t>(n)] = c.text(2);
    return c.none();
}
int32_t VLGetIntValue(Call& c) {
    const int32_t n = variable_number(c, 1, "VLGetIntValueの変数番号が有効な領域を超えています。");
    return c.results(c.e.vars.numbers[static_cast<size_t>(n)]);
}
int32_t VLGetStrValue(Call& c) {
    const int32_t n = string_variable_number(c);
    return c.results(c.e.vars.strings[static_cast<size_t>(n)]);
}
int32_t VLGetMouse(Call& c) {
    // The -1 values stand when the export writes no position.
    int32_t x = -1, y = -1;
    VlmrGetMouse(&x, &y);
    return c.results(x, y);
}
int32_t VLGetClick(Call& c) {
    InputState& in = c.e.input;
    const bool left = in.left_clicked != 0, right = in.right_clicked != 0;
    const bool event = in.mouse_event != 0, press = in.right_press != 0;
    const int32_t wheel = in.wheel_count;
    // Reading uses the input up: a second call reports nothing until new input arrives. The values
    // were copied above because this line clears all five.
    in.left_clicked = in.right_clicked = in.wheel_count = in.mouse_event = in.right_press = 0;
    return c.results(left, right, wheel, event, press);
}
int32_t VLGetKey(Call& c) {
    const std::string key = c.text(1, 255);
    return c.results(VlmrGetKey(key.c_str()) != 0);
}
int32_t VLDoEvents(Call& c) {
    c.none();
    return c.results(VlmrDoEvents() != 0);
}
int32_t VLSleep(Call& c) {
    // Negative times are refused because the cast would turn -1 into 4294967295 ms.
    c.e.platform.sleep_ms(static_cast<uint32_t>(c.integer_in(1, 0, INT32_MAX)));
    return c.none();
}
int32_t VLSystemCall(Call& c) {
    const std::string word = c.text(1, 255);
    c.none();
    VlmrSystemCall(word.c_str());
    return c.none();
}
int32_t VLSpLoad(Call& c) {
    Sprite& s = sprite_arg(c);
    const std::string tag = tag_arg(c);
    // The old picture's area is marked while the tag and image are still there to measure it.
    mark(c.e, s);
    s.tag = tag;
    // The number is worked out from the distance to the start of the table, since sprite_arg
    // returns the sprite and not its number.
    c.e.sprites.note_defined(static_cast<int32_t>(&s - c.e.sprites.table.data()));
    // "*N" stands for layer plug-in N, which draws itself.
    if (is_layer_tag(tag))
        s.image.release();
    else
        load_image(c.e, s.image, tag);
    // Starts a picture just beyond the right edge, at 801 on a screen 800 wide, so it is not seen
    // until VLSpMove places it; this is why it needs no second mark.
    s.x = c.e.script.screen_width + 1;
    s.y = 0;
    s.visible = 1;
    s.image.opacity = 255;
    return c.none();
}
int32_t VLSpMove(Call& c) {
    Sprite& s = sprite_arg(c);
    // The arguments are converted before the sprite is touched, so a refused one leaves it
    // unchanged.
    const int32_t x = c.integer(2), y = c.integer(3), alpha = c.integer(4);
    if (s.visible) mark(c.e, s);
    s.image.opacity = alpha;
    s.x = x;
    s.y = y;
    if (s.visible) mark(c.e, s);
    return c.none();
}
int32_t VLSpClear(Call& c) {
    Sprite& s = sprite_arg(c);
    // Has to come before the release and the cleared tag, after which there is nothing left to
    // measure.
    mark(c.e, s);
    s.image.release();
    s.tag.clear();
    return c.none();
}
int32_t VLSpVisible(Call& c) {
    Sprite& s = sprite_arg(c);
    // One of the two marks takes effect: the first when the sprite is being hidden, the second
    // when it is being shown.
    mark(c.e, s);
    s.visible = c.boolean(2) ? 1 : 0;
    mark(c.e, s);
    return c.none();
}
int32_t VLSp2Load(Call& c) {
    Sprite2& s = sprite2_arg(c);
    const std::string tag = tag_arg(c);
    mark(c.e, s);
    s.tag = tag;
    load_image(c.e, s.image, tag);
    s.x = c.e.script.screen_width;
    s.y = 0;
    // Besides standing at the right edge the sprite has a scale of 0, so it needs VLSp2Move before
    // it can be seen.
    s.scale_x = s.scale_y = 0;
    s.angle = 0;
    s.blend = 0;
    s.visible = 1;
    s.image.opacity = 255;
    return c.none();
}
int32_t VLSp2Move(Call& c) {
    Sprite2& s = sprite2_arg(c);
    const int32_t x = c.integer(2), y = c.integer(3), xs = c.integer(4), ys = c.integer(5);
    const int32_t rot = c.integer(6), alpha = c.integer(7), ope = c.integer(8);
    mark(c.e, s);
    s.x = x;
    s.y = y;
    s.scale_x = xs;
    s.scale_y = ys;
    s.image.opacity = alpha;
    s.blend = ope;
    // Into 0..359 in one step: the same as adding or subtracting 360 as often as needed.
    s.angle = ((rot % 360) + 360) % 360;
    mark(c.e, s);
    return c.none();
}
int32_t VLSp2Clear(Call& c) {
    Sprite2& s = sprite2_arg(c);
    // Unlike VLSpClear, this leaves a hidden sprite loaded.
    if (s.defined() && s.visible) {
        mark(c.e, s);
        s.tag.clear();
        s.image.release();
    }
    return c.none();
}
int32_t VLSp2Visible(Call& c) {
    Sprite2& s = sprite2_arg(c);
    mark(c.e, s);
    s.visible = c.boolean(2) ? 1 : 0;
    mark(c.e, s);
    return c.none();
}
int32_t VLSpGetInfo(Call& c) {
    Sprite& s = sprite_arg(c);
    if (!s.defined()) c.raise(SJ("VLSpGetInfoがロードされていないスプライトの情報を得ようとしました。"));
    // The width is that of a single cell, with the number of cells as the third result. A layer
    // plug-in's sprite is defined but has no picture, so its width and height are 0.
    return c.results(visible_width(s.image), s.image.has_picture() ? s.image.height() : 0,
                     s.image.cell_count);
}
int32_t VLSp2GetInfo(Call& c) {
    Sprite2& s = sprite2_arg(c);
    if (!s.defined()) c.raise(SJ("VLSp2GetInfoがロードされていないスプライトの情報を得ようとしました。"));
    return c.results(visible_width(s.image), s.image.has_picture() ? s.image.height() : 0);
}
int32_t VLSpGetPos(Call& c) {
    Sprite& s = sprite_arg(c);
    if (!s.defined()) c.raise(SJ("VLSpGetPosがロードされていないスプライトの情報を得ようとしました。"));
    return c.results(s.x, s.y, s.image.opacity);
}
int32_t VLSp2GetPos(Call& c) {
    Sprite2& s = sprite2_arg(c);
    if (!s.defined()) c.raise(SJ("VLSp2GetPosがロードされていないスプライトの情報を得ようとしました。"));
    // The order is that of the arguments after the number in VLSp2Move, so Lua can hand the values
    // back unchanged.
    return c.results(s.x, s.y, s.scale_x, s.scale_y, s.angle, s.image.opacity, s.blend);
}
int32_t VLSpCell(Call& c) {
    Sprite& s = sprite_arg(c);
    const int32_t cell = c.integer(2);
    if (s.defined()) {
        // With 4 cells, 9 becomes 3 and -1 becomes 0. A count of 0 is raised to 1 first, as
        // std::clamp must not get an upper bound below the lower one.
        s.image.current_cell = std::clamp(cell, 0, std::max(s.image.cell_count, 1) - 1);
        mark(c.e, s);
    }
    return c.none();
}
// The Ogg functions address the built-in Ogg player library's own channels. Without the library
// all but VLOggLoad do nothing, and VLOggFade needs its newer form.
int32_t VLOggLoad(Call& c) {
    if (ogg_library(c.e) != OggLibraryKind::VLogg2) c.raise(SJ("vlogg2.dllがロードされていません。"));
    const int32_t num = c.integer(1);
    const std::string name = c.text(2);
    std::string container;
    int32_t offset = 0, size = 0;
    // The location serves just to make a missing file an error with its name; the bytes are then
    // read by name.
    if (!locate_file(c.e, name, container, offset, size))
        c.raise(SJ("VLOggLoadのエラー：ファイル\"") + name + SJ("\"が見つかりません。"));
    // The engine reads the entry it located (unpacked when the archive packed it); a file that
    // is not Ogg Vorbis leaves the channel closed.
    ogg_open(c.e, num, read_sound_bytes(c.e, name));
    return c.none();
}
int32_t VLOggPlay(Call& c) {
    if (ogg_library_loaded(c.e)) ogg_play(c.e, c.integer(1), c.boolean(2));
    return c.none();
}
int32_t VLOggPlay2(Call& c) {
    // The loop point is passed on as a floating-point number, so fractions are kept, unlike
    // arguments taken through integer().
    if (ogg_library_loaded(c.e)) ogg_play2(c.e, c.integer(1), c.v.tonumber(c.s, 2));
    return c.none();
}
int32_t VLOggClose(Call& c) {
    if (ogg_library_loaded(c.e)) ogg_close(c.e, c.integer(1));
    return c.none();
}
int32_t VLOggVolume(Call& c) {
    if (ogg_library_loaded(c.e)) ogg_volume(c.e, c.integer(1), c.integer(2));
    return c.none();
}
int32_t VLOggFade(Call& c) {
    if (ogg_library(c.e) == OggLibraryKind::VLogg2)
        ogg_fade(c.e, c.integer(1), c.integer(2), c.integer(3), c.integer(4), c.boolean(5));
    return c.none();
}
int32_t VLOggIsPlaying(Call& c) {
    // Gives the number 1 or 0, not a boolean. Lua treats 0 as true, so the caller has to compare
    // the result.
    return c.results(int32_t{ogg_library_loaded(c.e) && ogg_is_playing(c.e, c.integer(1)) ? 1 : 0});
}
int32_t message_box(Call& c, MessageBoxButtons buttons) {
    const std::string text = c.text(1), title = c.text(2);
    // The window timer is stopped while the box is open and started again with its usual period
    // afterwards.
    c.e.platform.set_timer(0);
    const MessageBoxResult r = c.e.platform.message_box(
        cp932_to_utf8(title), cp932_to_utf8(text), buttons,
        buttons == MessageBoxButtons::Ok ? MessageBoxIcon::None : MessageBoxIcon::Question);
    c.e.platform.set_timer(window_timer_period_ms);
    // Answers other than Yes come back as false; the plain box returns nothing.
    return buttons == MessageBoxButtons::Ok ? c.none() : c.results(r == MessageBoxResult::Yes);
}
int32_t VLOkBox(Call& c) {
    return message_box(c, MessageBoxButtons::Ok);
}
int32_t VLYesNoBox(Call& c) {
    return message_box(c, MessageBoxButtons::YesNo);
}
int32_t DEDirAnimationInterval(Call& c) {
    // Negative intervals are refused because lua_animation_tick casts the value to unsigned; 0
    // makes ":animation" due at every tick.
    c.e.lua.animation_interval = c.integer_in(1, 0, INT32_MAX);
    return c.none();
}
int32_t DEDirAnimationMode(Call& c) {
    c.e.lua.animation_mode = c.boolean(1);
    // Forgets the last run, so after switching on the first tick is due as soon as the engine time
    // has reached one interval.
    c.e.lua.last_animation = 0;
    return c.none();
}
int32_t RADadaAnimation(Call& c) {
    c.none();
    animation_tick(c.e);
    return c.none();
}
int32_t VLUpdate(Call& c) {
    Engine& e = c.e;
    if (!e.graphics.dirty.empty()) {
        // A copy, so the refresh and the effect work on the same area whatever happens to the
        // dirty rectangle in between.
        const Rect area = e.graphics.dirty;
        refresh(e, area);
        run_effect(e, 1, 0, {}, area);
    }
    return c.none();
}
int32_t VLGetSkip(Call& c) {
    const InputState& in = c.e.input;
    // Skip mode wins: with both modes on the result is 1.
    return c.results(int32_t{in.skip_mode ? 1 : in.auto_mode ? 2 : 0});
}

// A row's place is its identity: entry_points[i] runs row i, and registration follows the same
// order. A new row needs nothing else but the count in the assertion below.
const FunctionRow functions[] = {
    {"VLGetWindowSize", "", "", VLGetWindowSize},
    {"VLSavePoint", "", "", VLSavePoint},
    {"VLU_dofile", "s", "luafilename", VLU_dofile},
    {"VLU_bind", "sss", "dllname,dllfuncname,luafuncname", VLU_bind},
    {"RADada", "s", "script", RADada, " scriptには一命令だけ与えてください。"},
    {"VLGetFileInfo", "s", "filename", VLGetFileInfo},
    {"VLTimer", "", "", VLTimer},
    {"VLPopInt", "", "", VLPopInt},
    {"VLPopIntRef", "", "", VLPopIntRef},
    {"VLPopStr", "", "", VLPopStr},
    {"VLPopStrRef", "", "", VLPopStrRef},
    {"VLPopID", "", "", VLPopID},
    {"VLPopLabel", "", "", VLPopLabel},
    {"VLPopComma", "", "", VLPopComma},
    {"VLCheckComma", "", "", VLCheckComma},
    {"VLGoto", "s", "labelstr", VLGoto},
    {"VLGosub", "s", "labelstr", VLGosub},
    {"VLReturn", "", "", VLReturn},
    {"VLSetIntValue", "nn", "valuenum,value", VLSetIntValue},
    {"VLSetStrValue", "ns", "valuenum,str", VLSetStrValue},
    {"VLGetIntValue", "n", "valuenum", VLGetIntValue},
    {"VLGetStrValue", "n", "valuenum", VLGetStrValue},
    {"VLGetFileInfo", "s", "filename", VLGetFileInfo}, // registered twice, as games expect
    {"VLGetMouse", "", "", VLGetMouse},
    {"VLGetClick", "", "", VLGetClick},
    {"VLGetKey", "s", "keycodestr", VLGetKey},
    {"VLDoEvents", "", "", VLDoEvents},
    {"VLSleep", "n", "waitms", VLSleep},
    {"VLSystemCall", "s", "str", VLSystemCall},
    {"VLSpLoad", "ns", "num,filename", VLSpLoad},
    {"VLSpMove", "nnnn", "num,lx,ly,alpha", VLSpMove},
    {"VLSpClear", "n", "num", VLSpClear},
    {"VLSpVisible", "nb", "num,isvisible", VLSpVisible},
    {"VLSp2Load", "ns", "num,filename", VLSp2Load},
    {"VLSp2Move", "nnnnnnnn", "num,cx,cy,xs,ys,rot,alpha,ope", VLSp2Move, "\nope:0普通1加算2減算"},
    {"VLSp2Clear", "n", "num", VLSp2Clear},
    {"VLSp2Visible", "nb", "num,isvisible", VLSp2Visible},
    {"VLSpGetInfo", "n", "num", VLSpGetInfo},
    {"VLSp2GetInfo", "n", "num", VLSp2GetInfo},
    {"VLSpGetPos", "n", "num", VLSpGetPos},
    {"VLSp2GetPos", "n", "num", VLSp2GetPos},
    {"VLSpCell", "nn", "num,cell", VLSpCell},
    {"VLOggLoad", "ns", "num,filename", VLOggLoad},
    {"VLOggPlay", "nb", "num,isloop", VLOggPlay},
    {"VLOggPlay2", "nn", "num,looppoint", VLOggPlay2},
    {"VLOggClose", "n", "num", VLOggClose},
    {"VLOggVolume", "nn", "num,level", VLOggVolume, "", false},
    {"VLOggFade", "nnnnb", "num,startvol,endvol,time,closeflag", VLOggFade},
    {"VLOggIsPlaying", "n", "num", VLOggIsPlaying},
    {"VLOkBox", "ss", "text,title", VLOkBox},
    {"VLYesNoBox", "ss", "text,title", VLYesNoBox},
    {"DEDirAnimationInterval", "n", "intervalms", DEDirAnimationInterval},
    {"DEDirAnimationMode", "b", "boolswitch", DEDirAnimationMode},
    {"RADadaAnimation", "", "", RADadaAnimation},
    {"VLUpdate", "", "", VLUpdate},
    {"VLGetSkip", "", "", VLGetSkip},
};
constexpr size_t function_count = std::size(functions);
static_assert(function_count == 56, "55 functions, one of them registered twice");

// The C side of one function: nothing escapes as an exception, and an error goes back to Lua as
// a negative count with its message on the stack, raised by the library from its own frame.
int32_t run_function(VluState* s, const FunctionRow& row) noexcept {
    Engine* e = host;
    if (!e) return 0;
    const LuaEntryPoints& v = e->lua.vlu;
    std::string error;
    int32_t results = -1;
    // This also stops Lua code that caught the first error with pcall: its next call of an engine
    // function fails again, until the engine has raised the kept failure.
    if (e->boundary.pending()) {
        // An engine error waits to be raised: Lua stops, whatever it would do next.
        error = "the engine stopped this Lua code after an error";
    } else {
        try {
            Call call(*e, s, row);
            // Done before the body runs, so the bodies convert their arguments without testing the
            // kinds again.
            if (!argument_kinds_fit(call)) throw LuaRaise{argument_error(row)};
            results = row.body(call);
            // A body can return normally although an export it called has kept a failure; its
            // results are then discarded.
            if (e->boundary.pending()) {
                results = -1;
                error = "the engine stopped this Lua code after an error";
            }
        } catch (LuaRaise& r) {
            error = std::move(r.message);
        } catch (...) {
            // Anything but a LuaRaise is the engine's own business: it is kept with the function's
            // name, and LuaCall::finish raises it once Lua has returned.
            e->boundary.record(std::current_exception(), row.name);
            error = "the engine stopped this Lua code after an error";
        }
    }
    if (results >= 0) return results;
    // The message must be the one value on the stack, so arguments and half-made results are
    // dropped first.
    v.settop(s, 0);
    v.pushstring(s, error.c_str());
    return -1;
}

// The C signature has no room for a row, so the row's index is compiled into a function of its
// own.
template <size_t I> int32_t trampoline(VluState* s) noexcept {
    return run_function(s, functions[I]);
}

template <size_t... I>
constexpr std::array<VluFunction*, sizeof...(I)> trampolines(std::index_sequence<I...>) {
    return {&trampoline<I>...};
}

// Built at compile time from function_count, so it has exactly one entry for each table row, in
// the same order.
constexpr auto entry_points = trampolines(std::make_index_sequence<function_count>{});

} // namespace

void register_lua_functions(Engine& engine) {
    // Set before the first registration, so a function is not reachable from Lua without an engine
    // behind it.
    host = &engine;
    for (size_t i = 0; i < function_count; ++i)
        engine.lua.vlu.register_function(functions[i].name, entry_points[i]);
}

} // namespace velmor
