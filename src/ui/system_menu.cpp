// The engine's own in-window menus: the menu look's commands, the menu string renderer, the save
// and load menus, the yes/no confirmation and the save/load dialog box.
#include "ui/system_menu.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/pump.h"
#include "graphics/composition.h"
#include "input/queued_input.h"
#include "input/waits.h"
#include "save/save_menu.h"
#include "save/save_point.h"
#include "script/command_table.h"
#include "script/readers.h"
#include "sound/sound.h"
#include "text/text_walk.h"
#include "text/window_refresh.h"
#include "ui/right_click.h"
#include "ui/window_proc.h"

#include <algorithm>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace velmor {
namespace {

// Menu sounds play where the choice sounds do.
constexpr int32_t menu_sound_channel = 10;
// How often a held arrow key moves to the next entry.
constexpr uint32_t key_repeat_ms = 125;
// The menu has full-width numerals up to 20; more slots than that are not offered.
constexpr int32_t max_menu_slots = 20;
// The most spacing `menusetwindow` takes between glyphs.
constexpr int32_t max_menu_spacing = 1024;
constexpr char enter_code = '\r';

const MenuLook& look(const Engine& e) {
    return e.window.menu_look;
}

Rect whole_screen(const Engine& e) {
    return {0, 0, e.script.screen_width - 1, e.script.screen_height - 1};
}

// A string laid out at one place on the screen, in whole glyph cells.
struct MenuItemPlace {
    std::string text;
    int32_t x = 0, y = 0;

    int32_t width(const Engine& e) const {
        return static_cast<int32_t>(std::min<int64_t>(
            static_cast<int64_t>(glyph_units(text).size()) * look(e).pitch_x(), INT32_MAX / 2));
    }
    bool contains(const Engine& e, int32_t px, int32_t py) const {
        return px >= x && px < x + width(e) && py >= y && py < y + look(e).pitch_y();
    }
    // Where it is drawn, with the shadow's two pixels on the right and below.
    Rect area(const Engine& e) const { return {x, y, x + width(e) + 1, y + look(e).glyph_height + 1}; }
    // Draws it; the caller shows it.
    void draw(Engine& e, uint32_t colour) const { draw_menu_string(e, text, x, y, colour); }
    // Draws it and shows it now.
    void show(Engine& e, uint32_t colour) const {
        draw(e, colour);
        refresh_area(e, area(e));
    }
};

// Shows a menu drawn on its MenuScreen. Inside a system menu the caller has shown the menus'
// screen already and only the menu's own strings are shown; otherwise the menu marks the window
// shown and drawn and shows the whole screen at once.
template <class Items> void show_menu(Engine& e, const MenuItemPlace& first, const Items& rest) {
    if (!e.right_click.system_menu) {
        e.message_window.shown = e.message_window.drawn = true;
        refresh_area(e, whole_screen(e));
        return;
    }
    Rect all = first.area(e);
    for (const MenuItemPlace& item : rest) all = unite(all, item.area(e));
    refresh_area(e, all);
}

// The entry the pointer is on among a menu's items, drawn in the on colour; a change plays the
// move sound. `plain` gives the colour of an entry that is not on.
class Highlight {
public:
    Highlight(std::span<const MenuItemPlace> items, std::function<uint32_t(int32_t)> plain)
        : items_(items), plain_(std::move(plain)) {}
    int32_t hot() const { return hot_; }
    void set(Engine& e, int32_t next) {
        if (next == hot_) return;
        if (hot_ >= 0) items_[static_cast<size_t>(hot_)].show(e, plain_(hot_));
        if (next >= 0) {
            items_[static_cast<size_t>(next)].show(e, look(e).on_colour);
            play_menu_sound(e, MenuSound::Move);
        }
        hot_ = next;
    }
    // After a pointer move: the entry under the pointer, or none.
    void follow_pointer(Engine& e) {
        int32_t under = -1;
        for (size_t i = 0; i < items_.size() && under < 0; ++i)
            if (items_[i].contains(e, e.input.pointer_x, e.input.pointer_y)) under = static_cast<int32_t>(i);
        set(e, under);
    }

private:
    std::span<const MenuItemPlace> items_;
    std::function<uint32_t(int32_t)> plain_;
    int32_t hot_ = -1;
};

// Where the pointer goes when an arrow key picks an entry.
void point_at(Engine& e, const MenuItemPlace& item) {
    e.platform.warp_pointer(item.x + 1, item.y + 1);
}

// The arrow keys of a menu wait: they move the pointer once when pressed and again every
// key_repeat_ms while held.
class ArrowKeys {
public:
    // -1 for the previous entry, 1 for the next, 0 for none now.
    int step(Engine& e, Key back, Key back2, Key on, Key on2) {
        const uint32_t now = e.platform.now_ms();
        const bool fg = e.window.foreground;
        const bool b = fg && (e.platform.key_down(back) || e.platform.key_down(back2));
        const bool f = fg && (e.platform.key_down(on) || e.platform.key_down(on2));
        int result = 0;
        if ((b || f) && (!held_ || now - moved_at_ >= key_repeat_ms)) {
            result = f ? 1 : -1;
            moved_at_ = now;
        }
        held_ = b || f;
        return result;
    }

private:
    bool held_ = false;
    uint32_t moved_at_ = 0;
};

// The next entry an arrow key gives among `count` (wrapping); from none, the first or the last.
int32_t stepped(int32_t hot, int step, int32_t count) {
    if (hot < 0) return step > 0 ? 0 : count - 1;
    return (hot + (step > 0 ? 1 : count - 1)) % count;
}

// A left release, or Enter (also where `getenter` keeps Enter from counting as a click).
bool choose_pressed(Engine& e, bool handled) {
    InputState& in = e.input;
    const bool enter = handled && in.last_message == WindowMessage::Char && in.last_wparam == enter_code;
    const bool chosen = in.left_clicked != 0 || enter;
    in.left_clicked = 0;
    return chosen;
}

// A right release, or Escape once it is let go.
bool cancel_pressed(Engine& e) {
    InputState& in = e.input;
    if (!in.right_clicked && !e.platform.key_down(Key::Escape)) return false;
    while (e.platform.key_down(Key::Escape) && !e.core.closing) pump_after_pause(e);
    in.right_clicked = 0;
    return true;
}

// Clicks made before the menu opened do not choose in it.
void start_menu_wait(Engine& e) {
    discard_pending_clicks(e);
    e.input.left_clicked = e.input.right_clicked = 0;
}

// Handles one message, or waits 5 ms; false when the program is ending.
bool menu_pass(Engine& e, bool& handled) {
    if (e.core.closing) return false;
    e.platform.awaiting_player();
    handled = pump_or_idle(e);
    return !e.core.closing;
}

void check_spacing(Engine& e, int32_t v) {
    if (v < 0 || v > max_menu_spacing)
        report_error(e, SJ("エラー"), SJ("menusetwindowの文字間隔指定が間違っています。"));
}

void cmd_menusetwindow(Engine& e) {
    int32_t v[6];
    for (int k = 0; k < 6; ++k) {
        if (k) expect_comma(e);
        v[k] = read_int(e);
    }
    expect_comma(e);
    const uint32_t colour = read_color(e);
    if (v[0] <= 0 || v[1] <= 0 || v[0] > max_glyph_size || v[1] > max_glyph_size)
        report_error(e, SJ("エラー"), SJ("menusetwindowの文字サイズ指定が間違っています。"));
    check_spacing(e, v[2]);
    check_spacing(e, v[3]);
    MenuLook& m = e.window.menu_look;
    m.glyph_width = v[0];
    m.glyph_height = v[1];
    m.space_x = v[2];
    m.space_y = v[3];
    m.bold = v[4] != 0;
    m.shadow = v[5] != 0;
    m.background = colour & 0xffffff;
}

void cmd_menuselectcolor(Engine& e) {
    MenuLook& m = e.window.menu_look;
    m.on_colour = read_color(e) & 0xffffff;
    expect_comma(e);
    m.off_colour = read_color(e) & 0xffffff;
    expect_comma(e);
    m.nofocus_colour = read_color(e) & 0xffffff;
}

void cmd_menuselectvoice(Engine& e) {
    std::array<std::string, 7> voices;
    for (size_t k = 0; k < voices.size(); ++k) {
        if (k) expect_comma(e);
        read_str(e, voices[k]);
        if (voices[k].size() > max_image_name_bytes)
            report_error(e, SJ("エラー"), SJ("menuselectvoiceのファイル名が長すぎます。"));
    }
    e.window.menu_look.voices = std::move(voices);
}

const CommandRow rows[] = {
    {"menusetwindow", Phase::Definition, cmd_menusetwindow},
    {"menuselectcolor", Phase::Definition, cmd_menuselectcolor},
    {"menuselectvoice", Phase::Definition, cmd_menuselectvoice},
};

} // namespace

MenuScreen::MenuScreen(Engine& engine, bool right_click_menu) : engine_(engine), page_(engine.text_layer) {
    RightClickState& r = engine.right_click;
    was_menu_screen_ = std::exchange(r.menu_screen, true);
    was_right_click_menu_ = std::exchange(r.right_click_menu, right_click_menu);
    empty_text_layer(engine);
}

MenuScreen::~MenuScreen() {
    RightClickState& r = engine_.right_click;
    engine_.text_layer = std::move(page_);
    r.menu_screen = was_menu_screen_;
    r.right_click_menu = was_right_click_menu_;
    add_dirty(engine_, whole_screen(engine_));
}

void play_menu_sound(Engine& engine, MenuSound sound) {
    const auto k = static_cast<size_t>(sound) - 1;
    if (k >= look(engine).voices.size()) return;
    const std::string& name = look(engine).voices[k];
    // An empty name leaves whatever the channel plays alone.
    if (!name.empty()) start_effect(engine, menu_sound_channel, name, false);
}

int32_t draw_menu_string(Engine& engine, std::string_view text, int32_t x, int32_t y, uint32_t colour) {
    const MenuLook& m = look(engine);
    const GlyphStyle style{engine.message_window.font_face, m.glyph_width, m.glyph_height, m.bold, false};
    int64_t at = x;
    for (std::string_view unit : glyph_units(text)) {
        const char pair[2] = {unit[0], unit.size() > 1 ? unit[1] : ' '};
        if (at < engine.text_layer.width)
            blend_into_text_layer(engine, engine.glyphs.cell(engine.fonts, style, std::string_view(pair, 2)),
                                  static_cast<int>(at), y, colour);
        at += m.pitch_x();
    }
    const auto width = static_cast<int32_t>(std::min<int64_t>(at - x, INT32_MAX / 2));
    // Two pixels more on the right and below, where the shadow reaches.
    add_dirty(engine, {x, y, static_cast<int>(std::min<int64_t>(int64_t{x} + width + 1, INT32_MAX)),
                       y + m.glyph_height + 1});
    return width;
}

SlotChoice slot_menu(Engine& engine, SlotMenuMode mode) {
    Engine& e = engine;
    const MenuLook& m = look(e);
    const SavePointState& sp = e.save_point;
    const std::string& word = sp.menu_texts[2];
    const int32_t count = std::clamp(sp.slot_count, 0, max_menu_slots);
    const int32_t sw = e.script.screen_width, sh = e.script.screen_height;
    const uint32_t title_colour = e.message_window.text_color;

    MenuScreen screen(e);

    MenuItemPlace title;
    title.text = sp.menu_texts[mode == SlotMenuMode::Save ? 0 : 1];
    title.x = static_cast<int32_t>(
        std::max<int64_t>(1, sw / 2 - static_cast<int64_t>(title.text.size()) * m.pitch_x() / 4));
    title.y = std::max(1, sh / 2 - (count / 2 + 1) * m.pitch_y());
    play_menu_sound(e, MenuSound::Open);
    title.draw(e, title_colour);

    std::vector<MenuItemPlace> entries(static_cast<size_t>(count));
    std::vector<bool> written(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        std::tm when{};
        const bool exists = slot_file_time(e, i + 1, when);
        written[static_cast<size_t>(i)] = exists;
        entries[static_cast<size_t>(i)].text = slot_entry_text(word, i + 1, count, exists ? &when : nullptr);
    }
    if (count > 0) {
        const int32_t x = static_cast<int32_t>(
            std::max<int64_t>(1, sw / 2 - static_cast<int64_t>(entries[0].text.size()) * m.pitch_x() / 4));
        const int32_t top = std::max(1, sh / 2 - (count / 2 - 1) * m.pitch_y());
        for (int32_t i = 0; i < count; ++i) {
            entries[static_cast<size_t>(i)].x = x;
            entries[static_cast<size_t>(i)].y = top + i * m.pitch_y();
        }
    }
    auto plain_colour = [&](int32_t i) {
        return written[static_cast<size_t>(i)] ? m.off_colour : m.nofocus_colour;
    };
    for (int32_t i = 0; i < count; ++i) entries[static_cast<size_t>(i)].draw(e, plain_colour(i));
    show_menu(e, title, entries);

    start_menu_wait(e);
    Highlight lit(entries, plain_colour);
    ArrowKeys keys;
    // A reset asked for meanwhile unwinds through here as a restart.
    for (bool handled = false; menu_pass(e, handled);) {
        const int32_t hot = lit.hot();
        if (const int step = keys.step(e, Key::Up, Key::Up, Key::Down, Key::Down); step && count > 0)
            point_at(e, entries[static_cast<size_t>(stepped(hot, step, count))]);
        if (handled && e.input.last_message == WindowMessage::MouseMove) lit.follow_pointer(e);
        if (choose_pressed(e, handled) && lit.hot() >= 0) {
            const int32_t chosen = lit.hot();
            if (mode == SlotMenuMode::Save || written[static_cast<size_t>(chosen)]) {
                play_menu_sound(e, MenuSound::Choose);
                entries[static_cast<size_t>(chosen)].show(e, plain_colour(chosen));
                return {chosen, slot_entry_label(entries[static_cast<size_t>(chosen)].text, word, count)};
            }
            play_menu_sound(e, MenuSound::Refused);
        }
        if (cancel_pressed(e)) {
            lit.set(e, -1);
            play_menu_sound(e, MenuSound::Leave);
            return {};
        }
        animation_tick(e);
    }
    return {};
}

int32_t confirm_in_window(Engine& engine, std::string_view question) {
    Engine& e = engine;
    const MenuLook& m = look(e);
    const int32_t sw = e.script.screen_width, sh = e.script.screen_height;
    MenuScreen screen(e);

    MenuItemPlace asked;
    asked.text = std::string(question);
    asked.x = static_cast<int32_t>(
        std::max<int64_t>(1, sw / 2 - static_cast<int64_t>(question.size()) * m.pitch_x() / 4));
    asked.y = std::max(1, sh / 2 - 2 * m.pitch_y());
    asked.draw(e, m.off_colour);
    // Both answers are three glyphs wide, two glyphs apart about the centre.
    std::array<MenuItemPlace, 2> answers;
    answers[0].text = SJ("いいえ");
    answers[1].text = SJ("はい　");
    answers[0].x = std::max(1, sw / 2 - 4 * m.pitch_x());
    answers[1].x = sw / 2 + m.pitch_x();
    answers[0].y = answers[1].y = std::max(1, sh / 2);
    for (const auto& a : answers) a.draw(e, m.off_colour);
    show_menu(e, asked, answers);

    start_menu_wait(e);
    Highlight lit(answers, [&m](int32_t) { return m.off_colour; });
    ArrowKeys keys;
    for (bool handled = false; menu_pass(e, handled);) {
        // From neither answer, Left and Up take the left one, Right and Down the right one.
        if (const int step = keys.step(e, Key::Left, Key::Up, Key::Right, Key::Down)) {
            const int32_t hot = lit.hot();
            point_at(e, answers[hot < 0 ? (step > 0 ? 1u : 0u) : static_cast<size_t>(stepped(hot, step, 2))]);
        }
        if (handled && e.input.last_message == WindowMessage::MouseMove) lit.follow_pointer(e);
        if (choose_pressed(e, handled) && lit.hot() >= 0) {
            const int32_t hot = lit.hot();
            play_menu_sound(e, hot == 1 ? MenuSound::Yes : MenuSound::No);
            answers[static_cast<size_t>(hot)].show(e, m.off_colour);
            return hot;
        }
        if (cancel_pressed(e)) {
            lit.set(e, -1);
            play_menu_sound(e, MenuSound::Leave);
            return -1;
        }
        animation_tick(e);
    }
    return -1;
}

Dialog slot_dialog_description(SlotMenuMode mode) {
    const bool save = mode == SlotMenuMode::Save;
    Dialog d;
    d.title = cp932_to_utf8(save ? SJ("セーブメニュー") : SJ("ロードメニュー"));
    // The slot list: it stays empty.
    d.add({.kind = DialogField::Kind::Radio, .name = "slots"});
    d.add({.kind = DialogField::Kind::Button,
           .name = "ok",
           .label = cp932_to_utf8(save ? SJ("セーブ") : SJ("ロード")),
           .is_default = true});
    d.add({.kind = DialogField::Kind::Button,
           .name = "cancel",
           .label = cp932_to_utf8(SJ("ｷｬﾝｾﾙ")),
           .same_row = true});
    return d;
}

void slot_dialog(Engine& engine, SlotMenuMode mode) {
    Dialog d = slot_dialog_description(mode);
    // Either button closes it; nothing is saved or loaded.
    engine.platform.set_timer(0);
    engine.platform.run_dialog(d);
    engine.platform.set_timer(window_timer_period_ms);
}

std::span<const CommandRow> system_menu_commands() {
    return rows;
}

} // namespace velmor
