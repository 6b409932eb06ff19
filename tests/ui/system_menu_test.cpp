// The in-window menus on a headless engine: the save and load menus by key and pointer, their
// sounds and pictures, the yes/no confirmation, the menu look's commands and the save/load dialog.
#include "core/cp932.h"
#include "core/lifecycle.h"
#include "graphics/image_fixtures.h"
#include "sound/sound_state.h"
#include "support/sound_fixtures.h"
#include "ui/system_menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utime.h>

namespace velmor {
namespace {

// Menu sound k lasts k quarter seconds, so the sound a channel holds tells which one played.
constexpr int quarter_second = 11025;

std::string voices_line() {
    std::string line = "menuselectvoice ";
    for (int k = 1; k <= 7; ++k) line += (k > 1 ? ",\"s" : "\"s") + std::to_string(k) + ".wav\"";
    return line + "\n";
}

// A game stopped right after its start sequence, with the menus' sounds and some slot files
// written at 2026-03-04 05:06 UTC; the test then opens a menu itself.
struct MenuGame {
    test::TempDir dir;
    std::unique_ptr<test::EngineFixture> fixture;
    Engine& e() { return *fixture->engine; }

    // The menu sound effect channel 10 holds now (1..7), or 0 for none.
    int last_sound() {
        const auto& held = e().sound.live.held[10];
        if (!held) return 0;
        return static_cast<int>(std::lround(static_cast<double>(held->frames()) / quarter_second));
    }
};

std::unique_ptr<MenuGame> menu_game(const std::string& define, const std::string& input,
                                    std::initializer_list<int> written_slots = {}) {
    auto g = std::make_unique<MenuGame>();
    for (int k = 1; k <= 7; ++k) {
        test::Sine s;
        s.frames = k * quarter_second;
        s.channels = 1;
        g->dir.write("s" + std::to_string(k) + ".wav", test::sine_wav(s));
    }
    for (int slot : written_slots) {
        const auto path = g->dir.write("save" + std::to_string(slot) + ".dat", "x");
        utimbuf when{1772600760, 1772600760};
        ::utime(path.c_str(), &when);
    }
    g->dir.write("0.txt", utf8_to_cp932("*define\n" + voices_line() + define + "game\n*start\nend\n"));
    g->fixture = std::make_unique<test::EngineFixture>(g->dir.path(), input);
    load_sequence(g->e());
    start_sequence(g->e());
    background_from_text(g->e(), "#4080c0");
    return g;
}

// Slot times read in UTC, whatever zone the machine has.
class Menus : public ::testing::Test {
protected:
    test::UtcTimeZone utc_;
};

// The default look on 640 x 480: pitch 26 x 28; three slots start at (99, 240), one line each.
std::string three_slot_entry(int slot) {
    return "110 " + std::to_string(245 + 28 * (slot - 1));
}
const char* three_slots = "savenumber 3\nmenuselectcolor #ffff00,#c0c0c0,#606060\n";

TEST_F(Menus, SaveMenuWithThreeSlotsOneWritten) {
    test::TempDir out;
    const auto hover = out.path() / "hover.png";
    auto g = menu_game(three_slots,
                       "move " + three_slot_entry(2) + "\nshot " + hover.string() + "\nkey RETURN\n", {2});
    const SlotChoice c = slot_menu(g->e(), SlotMenuMode::Save);
    EXPECT_EQ(c.index, 1);
    EXPECT_EQ(cp932_to_utf8(c.label), "しおり２");
    EXPECT_EQ(g->last_sound(), 4) << "an entry chosen";
    EXPECT_FALSE(g->e().core.closing);
    // Chosen, the entry is drawn plain again: the menu as it opened.
    test::expect_golden("save_menu_three_slots", test::shown_frame(g->e()), "tests/ui/golden");
    test::expect_golden("save_menu_hover", test::read_png_frame(hover), "tests/ui/golden");
    // The window keeps its own look; opened outside a system menu, the menu marks it shown.
    const MessageWindow& w = g->e().message_window;
    EXPECT_EQ(w.window_color, 0x999999);
    EXPECT_TRUE(w.shown);
    EXPECT_TRUE(w.drawn);
    EXPECT_FALSE(g->e().right_click.menu_screen) << "the menus' screen is over";
}

// Inside a system menu its caller has shown the menus' screen: the menu shows only its strings and
// leaves the window's state alone.
TEST_F(Menus, InsideASystemMenuTheCallerShowsTheScreen) {
    auto g = menu_game(three_slots, "key DOWN\nkey RETURN\nkey RIGHT\nkey RETURN\n");
    Engine& e = g->e();
    e.right_click.system_menu = true;
    const test::Frame before = test::shown_frame(e);
    EXPECT_EQ(slot_menu(e, SlotMenuMode::Save).index, 0);
    const test::Frame menu = test::shown_frame(e);
    // The corner lies outside the menu's strings: the screen there is as the caller left it.
    EXPECT_EQ(menu.at(2, 2), before.at(2, 2));
    EXPECT_NE(menu.rgb, before.rgb);
    EXPECT_EQ(confirm_in_window(e, SJ("リセットします。よろしいですか？")), 1);
    EXPECT_EQ(test::shown_frame(e).at(2, 2), before.at(2, 2));
    EXPECT_FALSE(e.message_window.shown);
    EXPECT_FALSE(e.message_window.drawn);
}

TEST_F(Menus, TwelveSlotsInTheirOwnLook) {
    // Pitch 20 x 24: the title at y 72, the entries from (140, 120); slot 3 on the third line.
    auto g = menu_game("savenumber 12\nmenusetwindow 20,20,0,4,0,1,#606060\n", "click 150 175\n", {3, 12});
    const SlotChoice c = slot_menu(g->e(), SlotMenuMode::Save);
    EXPECT_EQ(c.index, 2);
    EXPECT_EQ(cp932_to_utf8(c.label), "しおり　３");
    test::expect_golden("save_menu_twelve_slots", test::shown_frame(g->e()), "tests/ui/golden");
}

TEST_F(Menus, KeysMoveThroughTheSlotsAndWrap) {
    const struct {
        const char* keys;
        int32_t index;
    } cases[] = {
        {"key DOWN\nkey RETURN\n", 0},
        {"key UP\nkey RETURN\n", 2},
        {"key DOWN\nkey DOWN\nkey DOWN\nkey DOWN\nkey RETURN\n", 0},
        {"key DOWN\nkey UP\nkey UP\nkey RETURN\n", 1},
        // Held, Down moves at once and every 125 ms: at 0, 125 and 250 ms before it is let go.
        {"keydown DOWN\nwait 300\nkeyup DOWN\nkey RETURN\n", 2},
    };
    for (const auto& c : cases) {
        auto g = menu_game(three_slots, c.keys);
        EXPECT_EQ(slot_menu(g->e(), SlotMenuMode::Save).index, c.index) << c.keys;
    }
}

TEST_F(Menus, SlotCountsOutsideTheNumerals) {
    // Twenty slots at most, the numerals the menu has; none leaves only the way out.
    auto many = menu_game("savenumber 100\n", "key UP\nkey RETURN\n");
    const SlotChoice last = slot_menu(many->e(), SlotMenuMode::Save);
    EXPECT_EQ(last.index, 19);
    EXPECT_EQ(cp932_to_utf8(last.label), "しおり２０");
    auto none = menu_game("savenumber -5\n", "key DOWN\nkey RETURN\nclick 320 240\nrclick\n");
    EXPECT_EQ(slot_menu(none->e(), SlotMenuMode::Save).index, -1);
    EXPECT_FALSE(none->e().core.closing);
}

TEST_F(Menus, TheLoadMenuRefusesAnEmptySlot) {
    // Slot 1 has no file: sound 5, and the menu stays open until the input runs out.
    auto refused = menu_game(three_slots, "click " + three_slot_entry(1) + "\n", {2});
    EXPECT_EQ(slot_menu(refused->e(), SlotMenuMode::Load).index, -1);
    EXPECT_EQ(refused->last_sound(), 5);
    EXPECT_TRUE(refused->e().core.closing) << "only the program's end closed the menu";

    auto then =
        menu_game(three_slots, "click " + three_slot_entry(1) + "\nclick " + three_slot_entry(2) + "\n", {2});
    EXPECT_EQ(slot_menu(then->e(), SlotMenuMode::Load).index, 1);
    EXPECT_EQ(then->last_sound(), 4);
    // Saving into an empty slot is what the save menu is for.
    auto save = menu_game(three_slots, "click " + three_slot_entry(1) + "\n", {2});
    EXPECT_EQ(slot_menu(save->e(), SlotMenuMode::Save).index, 0);
}

TEST_F(Menus, EscapeHeldClosesTheMenuOnlyOnceReleased) {
    auto g = menu_game(three_slots, "keydown ESCAPE\nwait 400\nkeyup ESCAPE\n");
    const uint32_t opened = g->e().platform.now_ms();
    EXPECT_EQ(slot_menu(g->e(), SlotMenuMode::Load).index, -1);
    EXPECT_GE(g->e().platform.now_ms() - opened, 400u);
    EXPECT_EQ(g->last_sound(), 2) << "left without a choice";
    EXPECT_FALSE(g->e().core.closing) << "the menu closed itself, not the input running out";

    auto right = menu_game(three_slots, "move " + three_slot_entry(1) + "\nrclick\n");
    EXPECT_EQ(slot_menu(right->e(), SlotMenuMode::Save).index, -1);
    EXPECT_EQ(right->last_sound(), 2);
    EXPECT_FALSE(right->e().core.closing);
}

TEST_F(Menus, HoverPlaysTheMoveSoundOncePerChange) {
    // Over slot 1, then slot 1 again, then off every entry: one move sound, then nothing.
    auto g = menu_game(three_slots, "move " + three_slot_entry(1) + "\n");
    EXPECT_EQ(slot_menu(g->e(), SlotMenuMode::Save).index, -1);
    EXPECT_EQ(g->last_sound(), 3);
    auto off = menu_game(three_slots, "move " + three_slot_entry(1) + "\nmove 5 5\nclick\n");
    EXPECT_EQ(slot_menu(off->e(), SlotMenuMode::Save).index, -1) << "a click off the entries chooses nothing";
    EXPECT_EQ(off->last_sound(), 3);
}

// The confirmation on 640 x 480 in the default look: "いいえ" from x 216, "はい　" from 346, at y 240.
TEST_F(Menus, ConfirmationByKeyAndMouse) {
    const struct {
        const char* input;
        int32_t answer;
        int sound;
    } cases[] = {
        {"key RIGHT\nkey RETURN\n", 1, 6},
        {"key LEFT\nkey RETURN\n", 0, 7},
        {"key DOWN\nkey DOWN\nkey RETURN\n", 0, 7},
        {"key UP\nkey RETURN\n", 0, 7},
        {"click 360 250\n", 1, 6},
        {"click 230 250\n", 0, 7},
        {"move 360 250\nrclick\n", -1, 2},
        {"key ESCAPE\n", -1, 2},
    };
    for (const auto& c : cases) {
        auto g = menu_game("", c.input);
        EXPECT_EQ(confirm_in_window(g->e(), SJ("リセットします。よろしいですか？")), c.answer) << c.input;
        EXPECT_EQ(g->last_sound(), c.sound) << c.input;
        EXPECT_FALSE(g->e().core.closing) << c.input;
    }
    // The program's end answers -1.
    auto ended = menu_game("", "click 5 5\n");
    EXPECT_EQ(confirm_in_window(ended->e(), SJ("終了します。よろしいですか？")), -1);
    EXPECT_TRUE(ended->e().core.closing);
}

TEST_F(Menus, ConfirmationPicture) {
    test::TempDir out;
    const auto shot = out.path() / "confirm.png";
    auto g = menu_game("menuselectcolor #ff8000,#ffffff,#606060\n",
                       "move 360 250\nshot " + shot.string() + "\nclick\n");
    EXPECT_EQ(confirm_in_window(g->e(), SJ("しおり２にセーブします。よろしいですか？")), 1);
    test::expect_golden("confirm_hover_yes", test::read_png_frame(shot), "tests/ui/golden");
}

TEST(MenuLook, CommandsSetTheLook) {
    auto run =
        test::run_game("*define\nmenusetwindow 20,22,2,4,0,0,#102030\n"
                       "menuselectcolor #010203,#040506,#070809\n"
                       "menuselectvoice \"a\",\"b\",\"\",\"d\",\"e\",\"f\",\"g\"\ngame\n*start\nend\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    const MenuLook& m = run->engine().window.menu_look;
    EXPECT_EQ(m.pitch_x(), 22);
    EXPECT_EQ(m.pitch_y(), 26);
    EXPECT_FALSE(m.bold);
    EXPECT_FALSE(m.shadow);
    EXPECT_EQ(m.background, 0x102030u);
    EXPECT_EQ(m.on_colour, 0x010203u);
    EXPECT_EQ(m.off_colour, 0x040506u);
    EXPECT_EQ(m.nofocus_colour, 0x070809u);
    EXPECT_EQ(m.voices[0], "a");
    EXPECT_EQ(m.voices[2], "");
    EXPECT_EQ(m.voices[6], "g");
    // Another game's definition block starts from the defaults.
    auto plain = test::run_game("*define\ngame\n*start\nend\n");
    EXPECT_EQ(plain->engine().window.menu_look.glyph_width, 26);
    EXPECT_TRUE(plain->engine().window.menu_look.voices[0].empty());
}

TEST(MenuLook, RangeErrors) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"menusetwindow 0,20,0,0,1,1,#000000", "menusetwindowの文字サイズ指定が間違っています。"},
        {"menusetwindow 20,1025,0,0,1,1,#000000", "menusetwindowの文字サイズ指定が間違っています。"},
        {"menusetwindow 20,20,-1,0,1,1,#000000", "menusetwindowの文字間隔指定が間違っています。"},
        {"menusetwindow 20,20,0,1025,1,1,#000000", "menusetwindowの文字間隔指定が間違っています。"},
    };
    for (const auto& c : cases) {
        auto run = test::run_game(std::string("*define\n") + c.line + "\ngame\n*start\nend\n");
        EXPECT_TRUE(run->failed) << c.line;
        EXPECT_EQ(run->error_message, c.message) << c.line;
    }
    // Six names where seven are due: the seventh's comma is missing.
    auto short_list =
        test::run_game("*define\nmenuselectvoice \"a\",\"b\",\"c\",\"d\",\"e\",\"f\"\ngame\n*start\nend\n");
    EXPECT_TRUE(short_list->failed);
    // A look of the definition block only.
    auto late = test::run_game("*define\ngame\n*start\nmenuselectcolor #000000,#000000,#000000\nend\n");
    EXPECT_TRUE(late->failed);
}

TEST_F(Menus, AnEmptySoundNameLeavesTheChannelAlone) {
    auto g = menu_game("menuselectvoice \"s6.wav\",\"\",\"\",\"\",\"\",\"\",\"\"\n", "");
    play_menu_sound(g->e(), MenuSound::Open);
    EXPECT_EQ(g->last_sound(), 6);
    play_menu_sound(g->e(), MenuSound::Leave);
    EXPECT_EQ(g->last_sound(), 6);
}

TEST(SlotDialog, CaptionAndButtonsFollowTheMode) {
    const Dialog save = slot_dialog_description(SlotMenuMode::Save);
    const Dialog load = slot_dialog_description(SlotMenuMode::Load);
    EXPECT_EQ(save.title, "セーブメニュー");
    EXPECT_EQ(load.title, "ロードメニュー");
    Dialog s = save, l = load;
    ASSERT_TRUE(s.find("ok") && l.find("ok") && s.find("cancel") && s.find("slots"));
    EXPECT_EQ(s.find("ok")->label, "セーブ");
    EXPECT_EQ(l.find("ok")->label, "ロード");
    EXPECT_EQ(s.find("cancel")->label, "ｷｬﾝｾﾙ");
    EXPECT_TRUE(s.find("slots")->choices.empty()) << "the list stays empty";
}

TEST_F(Menus, TheSlotDialogSavesAndLoadsNothing) {
    for (const char* answer : {"answer ok\n", "answer cancel\n", "answer close\n"}) {
        auto g = menu_game("", answer, {2});
        const std::string before = g->dir.read("save2.dat");
        slot_dialog(g->e(), SlotMenuMode::Save);
        slot_dialog(g->e(), SlotMenuMode::Load);
        EXPECT_FALSE(std::filesystem::exists(g->dir.path() / "save1.dat")) << answer;
        EXPECT_EQ(g->dir.read("save2.dat"), before) << answer;
        EXPECT_FALSE(g->e().core.closing) << answer;
    }
}

} // namespace
} // namespace velmor
