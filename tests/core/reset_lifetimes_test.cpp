// `reset` keeps what the definition block set and sets what the game changed back to defaults.
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

// Runs a script that sets values in its definition block, changes others after *start and then
// resets, and reads the engine's fields once the run has ended. The first half of the checks
// expects values to survive the reset, the second half expects defaults. A separate test fills in
// stored times by hand, without running a script, and shifts them through the rebase_times of each
// engine part that holds some.
TEST(ResetLifetimes, DefinitionSettingsStayGameStateGoes) {
    // The flag %300 has to outlast the reset. The second pass finds it set and jumps to *after, so
    // nothing after the jump runs again and the checks see what `reset` left behind. Were it
    // cleared, the script would reach `reset` again.
    auto run = test::run_game("*define\n"
                              "clickstr \"。\",2\n"
                              "defaultspeed 50,20,5\n"
                              "clickskippage\n"
                              "defaultfont \"ＭＳ 明朝\"\n"
                              "btnnowindowerase\n"
                              "clickvoice \"a.wav\",\"b.wav\"\n"
                              "humanz 300\n"
                              "game\n"
                              "*start\n"
                              "if %300 == 1 goto *after\n"
                              "mov %300,1\n"
                              "setwindow 10,20,8,8,20,20,2,4,0,1,1,#000000,0,0,639,479\n"
                              "rubyon 10,10\n"
                              "kinsoku off\n"
                              "indent 2\n"
                              "font \"ＭＳ 明朝\"\n"
                              "trap *after\n"
                              "autoclick 500\n"
                              "wait 20\n"
                              "resettimer\n"
                              "#ff0000あい<う>\n"
                              "reset\n"
                              "*after\n"
                              "end\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    ASSERT_EQ(run->num(300), 1) << "the script ran twice";
    const Engine& e = run->engine();
    const MessageWindow& w = e.message_window;
    const TextState& t = e.text;

    // Set by the definition block: kept.
    EXPECT_EQ(cp932_to_utf8(t.click_chars), "。");
    EXPECT_EQ(t.click_lines, 2);
    EXPECT_EQ(t.menu_speeds, (std::array<int32_t, 3>{50, 20, 5}));
    EXPECT_TRUE(t.page_skip_armed);
    // Ruby mode and its width come from `rubyon`, which runs after *start, and they are expected
    // to survive as well.
    EXPECT_TRUE(t.ruby_mode);
    EXPECT_EQ(t.ruby_width, 10);
    EXPECT_EQ(cp932_to_utf8(w.default_font_face), "ＭＳ 明朝");
    EXPECT_TRUE(w.no_erase_at_button_wait);
    EXPECT_EQ(e.waits.click_voice[1], "b.wav");
    EXPECT_EQ(e.graphics.humanz, 300);

    // Changed by the game: back to the defaults, some of them from the settings above.
    EXPECT_EQ(t.column, 0);
    EXPECT_EQ(t.line, 0);
    EXPECT_EQ(t.chars_per_line, 23);
    EXPECT_FALSE(t.kinsoku_off);
    EXPECT_EQ(t.indent_columns, 0);
    EXPECT_TRUE(t.page_text.empty());
    EXPECT_TRUE(t.buttons.empty());
    // The counter is compared with the field it restarts from, not with a fixed number.
    EXPECT_EQ(t.next_button_number, t.text_button_start);
    // None of the window values expected here is among the arguments of the script's `setwindow`,
    // so a value left over from the game cannot pass for a default.
    EXPECT_EQ(w.text_left, 21);
    EXPECT_EQ(w.glyph_width, 26);
    EXPECT_EQ(w.window_right, e.script.screen_width);
    EXPECT_EQ(w.window_color, 0x999999);
    EXPECT_EQ(w.text_color, 0xffffffu);
    // The default face is itself a definition setting, so both font fields are compared with the
    // face that `defaultfont` chose.
    EXPECT_EQ(w.requested_font_face, w.default_font_face);
    EXPECT_EQ(w.font_face, w.default_font_face);
    EXPECT_FALSE(w.shown);
    EXPECT_TRUE(e.waits.traps.click_label.empty());
    EXPECT_EQ(e.waits.cursors[0].tag, ":l/3,160,2;cursor0.bmp");
    EXPECT_EQ(e.input.auto_click, 0);
    EXPECT_EQ(e.input.timer_base, 0u);
    EXPECT_EQ(e.script_state.gosub.depth, 0);
}

// The stored times move with the clock a loaded game continues on.
TEST(ResetLifetimes, RebaseShiftsEveryStoredTime) {
    test::TempDir dir;
    test::EngineFixture f(dir.path());
    Engine& e = *f.engine;
    // Every field gets a different start value, so a wrong result points to its field. The array
    // entries are not the first ones, which a shift of element 0 alone would miss.
    e.input.timer_base = 100;
    e.waits.traps.timer_deadline = 0xfffffff0u;
    e.waits.cursor_shown.last_step = 7;
    e.waits.cursors[1].image.animation_start = 9;
    e.graphics.standing[2].image.animation_start = 11;
    e.graphics.background.animation_start = 13;
    e.sprites.table[999].image.animation_start = 15;
    // Each part shifts only the times it owns, so all four calls are needed, with the same amount
    // to keep the distances between times. A new stored time has to be shifted by the part that
    // holds it.
    e.input.rebase_times(0x20);
    e.waits.rebase_times(0x20);
    e.graphics.rebase_times(0x20);
    e.sprites.rebase_times(0x20);
    // 100 + 32 is 132, or 0x84. The trap deadline lies 16 below the top of the 32-bit range, so
    // adding 32 wraps it round to 16, or 0x10.
    EXPECT_EQ(e.input.timer_base, 0x84u);
    EXPECT_EQ(e.waits.traps.timer_deadline, 0x10u) << "the clock wraps";
    EXPECT_EQ(e.waits.cursor_shown.last_step, 0x27u);
    EXPECT_EQ(e.waits.cursors[1].image.animation_start, 0x29u);
    EXPECT_EQ(e.graphics.standing[2].image.animation_start, 0x2bu);
    EXPECT_EQ(e.graphics.background.animation_start, 0x2du);
    EXPECT_EQ(e.sprites.table[999].image.animation_start, 0x2fu);
}

} // namespace
} // namespace velmor
