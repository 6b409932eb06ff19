// The right-click routine run headless: its modes, the menu chosen by pixel, key and controller,
// cancelled menus, system calls, the erased window, the saved switch and the errors.
#include "core/cp932.h"
#include "graphics/image_fixtures.h"
#include "support/test_support.h"
#include "text/selection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmor {
namespace {

using test::run_game;

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

Shot read_shot(const std::filesystem::path& file) {
    Shot s;
    EXPECT_TRUE(test::read_png(file, s.width, s.height, s.rgb)) << file;
    return s;
}

std::unique_ptr<test::GameRun> game(const std::string& define, const std::string& start,
                                    const std::string& input, const test::FileList& files = {}) {
    // Text takes 20 ms a character: the input starts once it is drawn.
    auto run = run_game("*define\n" + define + "game\n*start\n" + start, "wait 100\n" + input, files);
    EXPECT_FALSE(run->failed) << run->error_title << ": " << run->error_message;
    return run;
}

// The default screen (640 x 480) on white: the window's grey over it where the window is shown.
const std::string on_white = "bg white,1\n";

// The default menu look: cells of 26 x 28; entry k of n is centred on the screen.
std::string entry_point(const std::vector<std::string>& texts, size_t k) {
    auto run = run_game("*define\ngame\n*start\nend\n");
    std::vector<std::string> cp932;
    for (const std::string& t : texts) cp932.push_back(utf8_to_cp932(t));
    const std::vector<Rect> places = lay_out_menu(run->engine(), cp932);
    const Rect& r = places.at(k);
    return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
}

// Three entries of the menu, as the scripts below define them.
const std::string three_entries =
    "rmenu \"スキップ\",skip,\"ウィンドウ消去\",windowerase,\"リセット\",reset\n";
const std::vector<std::string> three_texts = {"スキップ", "ウィンドウ消去", "リセット"};

TEST(RightClick, TheSwitchOffIgnoresRightClicksInEveryMode) {
    struct Case {
        const char* what;
        std::string define;
    };
    const Case cases[] = {
        {"window erase", ""},
        {"menu", three_entries},
        {"backlog", "rlookback\n"},
        {"subroutine", "rgosub *r\n"},
    };
    for (const Case& c : cases) {
        test::TempDir out;
        const auto before = out.path() / "before.png", after = out.path() / "after.png";
        auto run = game(c.define, on_white + "rmode 0\nあ\\\nい@\nmov %0,1\nend\n*r\nmov %7,1\nreturn\n",
                        "click\nwait 100\nshot " + before.string() + "\nrclick\nwait 100\nshot " +
                            after.string() + "\nclick\n");
        EXPECT_EQ(run->num(0), 1) << c.what;
        EXPECT_EQ(run->num(7), 0) << c.what << ": the subroutine did not run";
        EXPECT_EQ(read_shot(before).rgb, read_shot(after).rgb) << c.what;
    }
}

TEST(RightClick, WindowEraseHidesTheWindowUntilAClick) {
    test::TempDir out;
    const auto shown = out.path() / "shown.png", erased = out.path() / "erased.png",
               back = out.path() / "back.png";
    // The right click and the click that brings the window back do not end the click wait.
    auto run = game("", on_white + "あ@\nmov %0,1\n",
                    "shot " + shown.string() + "\nrclick\nshot " + erased.string() + "\nclick\nshot " +
                        back.string() + "\n");
    EXPECT_EQ(run->num(0), 0);
    const Shot a = read_shot(shown), b = read_shot(erased), c = read_shot(back);
    // Beside the text, inside the window: grey while shown, the white background while erased.
    EXPECT_EQ(a.at(400, 300)[0], 0x99);
    EXPECT_EQ(b.at(400, 300)[0], 0xff);
    EXPECT_EQ(a.rgb, c.rgb);
}

TEST(RightClick, WindowEraseWithTheWindowHiddenChangesNothing) {
    // `systemcall rmenu` runs what a right click would: with the window hidden, nothing waits.
    auto hidden = game("", on_white + "あ\ntextoff\nsystemcall rmenu\nmov %0,1\nend\n", "");
    EXPECT_EQ(hidden->num(0), 1);
    auto shown = game("", on_white + "あ\nsystemcall rmenu\nmov %0,1\nend\n", "");
    EXPECT_EQ(shown->num(0), 0) << "the erased window waits for a click";
}

TEST(RightClick, SystemcallWindowEraseWaitsForAClickOrSpace) {
    for (const char* end : {"click\n", "key SPACE\n", "rclick\n"}) {
        test::TempDir out;
        const auto erased = out.path() / "erased.png";
        auto run = game("", on_white + "あ\nsystemcall windowerase\nmov %0,1\nend\n",
                        "shot " + erased.string() + "\n" + end);
        EXPECT_EQ(run->num(0), 1) << end;
        EXPECT_EQ(read_shot(erased).at(400, 300)[0], 0xff) << end;
        EXPECT_TRUE(run->engine().message_window.shown) << end;
    }
}

TEST(RightClick, MenuEntriesChosenByPixelKeyAndController) {
    struct Case {
        const char* what;
        std::string input;
    };
    const Case cases[] = {
        {"a click on the skip entry", "rclick\nwait 50\nclick " + entry_point(three_texts, 0) + "\n"},
        {"Down and Enter", "rclick\nkey DOWN\nkey RETURN\n"},
        {"Up wraps to the last, Up again, Up again to the first",
         "rclick\nkey UP\nkey UP\nkey UP\nkey RETURN\n"},
        {"the controller's Start, the pad and A", "pad START\npad DOWN\npad A\n"},
    };
    for (const Case& c : cases) {
        // Skip mode ends the click wait by itself and stays on.
        auto run = game(three_entries, "あ@\nisskip %0\nい@\nisskip %1\nend\n", c.input);
        EXPECT_EQ(run->num(0), 1) << c.what;
        EXPECT_EQ(run->num(1), 1) << c.what;
    }
}

TEST(RightClick, TheWindowEraseEntryHidesTheWindow) {
    test::TempDir out;
    const auto shown = out.path() / "shown.png", erased = out.path() / "erased.png",
               back = out.path() / "back.png";
    auto run = game(three_entries, on_white + "あ@\nmov %0,1\nend\n",
                    "shot " + shown.string() + "\nrclick\nclick " + entry_point(three_texts, 1) + "\nshot " +
                        erased.string() + "\nclick\nshot " + back.string() + "\nclick\n");
    EXPECT_EQ(run->num(0), 1);
    const Shot a = read_shot(shown), b = read_shot(erased), c = read_shot(back);
    EXPECT_EQ(b.at(400, 300)[0], 0xff);
    EXPECT_EQ(a.rgb, c.rgb);
}

TEST(RightClick, ALeftMenuLeavesTheScreenExactlyAsBefore) {
    struct Case {
        const char* what;
        std::string leave;
    };
    const Case cases[] = {
        {"right click", "rclick\n"},
        {"Escape", "key ESCAPE\n"},
        {"a click beside the entries, then a right click", "wait 50\nclick 5 5\nrclick\n"},
        {"the reset entry: its question cancelled, the menu comes again and is left",
         "wait 50\nclick " + entry_point(three_texts, 2) + "\nwait 50\nrclick\nwait 50\nrclick\n"},
    };
    for (const Case& c : cases) {
        test::TempDir out;
        const auto before = out.path() / "before.png", menu = out.path() / "menu.png",
                   after = out.path() / "after.png";
        auto run = game(three_entries, on_white + "mov %5,1\nあ@\nmov %0,1\nend\n",
                        "shot " + before.string() + "\nrclick\nshot " + menu.string() + "\n" + c.leave +
                            "shot " + after.string() + "\nclick\n");
        EXPECT_EQ(run->num(0), 1) << c.what << ": the story goes on after the next click";
        EXPECT_EQ(run->num(5), 1) << c.what << ": no reset";
        const Shot a = read_shot(before), m = read_shot(menu), b = read_shot(after);
        EXPECT_NE(a.rgb, m.rgb) << c.what << ": the menu darkens the screen";
        EXPECT_LT(m.at(5, 5)[0], 0xff) << c.what;
        EXPECT_EQ(a.rgb, b.rgb) << c.what;
    }
}

TEST(RightClick, AnUnansweredEndQuestionGoesBackToTheMenu) {
    // Cancelled or answered No: the engine goes on, the menu comes again (the right click away
    // from the entries: the menu highlights the entry under the pointer when it opens).
    for (const char* answer : {"key ESCAPE\n", "rclick 5 5\n", "key LEFT\nkey RETURN\n"}) {
        auto run = game("rmenu \"終了\",end,\"スキップ\",skip\n", "あ@\nmov %0,1\nisskip %1\nend\n",
                        "rclick\nkey DOWN\nkey RETURN\nwait 50\n" + std::string(answer) +
                            "wait 50\nkey DOWN\nkey DOWN\nkey RETURN\n");
        EXPECT_EQ(run->num(0), 1) << answer;
        EXPECT_EQ(run->num(1), 1) << answer << ": skip chosen from the menu shown again";
    }
}

TEST(RightClick, AMenuDuringASelectionReturnsToIt) {
    const std::string select = "select \"はい\",*a,\"いいえ\",*b\n*a\nmov %0,1:end\n*b\nmov %0,2:end\n";
    auto run = game(three_entries, select, "rclick\nrclick\nclick 47 49\n");
    EXPECT_EQ(run->num(0), 2);
    // Skip chosen from the menu: the list is still waiting for its choice; the first click ends
    // skip mode.
    auto skip = game(three_entries, select, "rclick\nkey DOWN\nkey RETURN\nclick 47 21\nclick 47 21\n");
    EXPECT_EQ(skip->num(0), 1);
}

TEST(RightClick, RlookbackOpensTheBacklogForEveryWayIn) {
    test::TempDir out;
    const auto viewer = out.path() / "viewer.png";
    // The first page in the viewer's yellow: `systemcall save` opens the backlog instead.
    auto run = game("rlookback\n", "あ\\\nい\nsystemcall save\nmov %0,1\nend\n",
                    "click\nwait 100\nshot " + viewer.string() + "\nclick\n");
    EXPECT_EQ(run->num(0), 1);
    const Shot v = read_shot(viewer);
    int yellow = 0;
    for (int y = 16; y < 44; ++y)
        for (int x = 21; x < 47; ++x) {
            const uint8_t* p = v.at(x, y);
            if (p[0] > 200 && p[1] > 200 && p[2] < 120) ++yellow;
        }
    EXPECT_GT(yellow, 20);
    // A right click in a click wait opens it too, and the wait goes on.
    auto click = game("rlookback\n", "あ\\\nい@\nmov %0,1\nend\n", "click\nwait 100\nrclick\nclick\nclick\n");
    EXPECT_EQ(click->num(0), 1);
}

TEST(RightClick, UnderRgosubSystemcallDoesNothingButAutomaticMode) {
    const std::string words[] = {"lookback", "windowerase",    "load",    "save",     "reset",
                                 "skip",     "savedlg \"t\",", "loaddlg", "resetdlg", "rmenu"};
    std::string calls;
    for (const std::string& w : words) calls += "systemcall " + w + "\n";
    auto run = game("rgosub *r\n",
                    "あ\\\nい\n" + calls +
                        "isskip %1\nsystemcall automode\nisskip %2\nend\n"
                        "*r\nmov %7,1\nreturn\n",
                    "click\n");
    EXPECT_EQ(run->num(7), 0);
    EXPECT_EQ(run->num(1), 0);
    EXPECT_EQ(run->num(2), 2);
}

TEST(RightClick, SystemcallRunsTheActions) {
    // Skip: on at once. The menus cancelled: the script goes on with the screen as it was.
    auto skip = game("", "systemcall skip\nisskip %0\nend\n", "");
    EXPECT_EQ(skip->num(0), 1);
    test::TempDir out;
    const auto reference = out.path() / "reference.png", after = out.path() / "after.png";
    game("", on_white + "あ\n@\nend\n", "shot " + reference.string() + "\nclick\n");
    auto cancelled = game(three_entries,
                          on_white + "mov %5,1\nあ\nsystemcall load\nsystemcall save\nsystemcall reset\n"
                                     "systemcall rmenu\nmov %0,1\n@\nend\n",
                          "rclick\nrclick\nkey ESCAPE\nrclick\nshot " + after.string() + "\nclick\n");
    EXPECT_EQ(cancelled->num(0), 1);
    EXPECT_EQ(cancelled->num(5), 1);
    EXPECT_EQ(read_shot(reference).rgb, read_shot(after).rgb);
    // lookback2 is a menu entry only; through the menu it empties the page and hides the window.
    auto forget = game("rmenu \"消す\",lookback2\n", on_white + "あ@\nmov %0,1\nend\n",
                       "rclick\nkey DOWN\nkey RETURN\nclick\n");
    EXPECT_EQ(forget->num(0), 1);
    EXPECT_FALSE(forget->engine().message_window.shown);
}

TEST(RightClick, TheSwitchIsSavedAndLoaded) {
    // The global %200 survives the load; the save's `rmode 0` comes back with it.
    auto run = game("",
                    "rmode 0\nあ@\nif %200 == 1 goto *done\nsavegame 1\nrmode 1\nmov %200,1\nloadgame 1\n"
                    "*done\nend\n",
                    "click\nclick\n");
    EXPECT_EQ(run->engine().right_click.enabled, 0);
    auto on =
        game("", "あ@\nif %200 == 1 goto *done\nsavegame 1\nrmode 0\nmov %200,1\nloadgame 1\n*done\nend\n",
             "click\nclick\n");
    EXPECT_EQ(on->engine().right_click.enabled, 1);
}

TEST(RightClick, EnglishWords) {
    auto run = game("english\nenglishdialog\n", "end\n", "");
    EXPECT_TRUE(run->engine().script_state.english_mode);
    EXPECT_EQ(run->engine().window.reset_title, "reset");
}

TEST(RightClick, Errors) {
    std::string many = "rmenu ";
    for (int k = 0; k < 33; ++k) many += std::string(k ? "," : "") + "\"a\",skip";
    const std::string long_text = "rmenu \"" + std::string(256, 'a') + "\",skip";
    struct Case {
        std::string define, start;
        const char* message;
    };
    const Case cases[] = {
        {"rmenu \"a\",bogus\n", "end\n", "rmenu命令へのパラメータが間違っています。"},
        {"rmenu \"a\",savedlg\n", "end\n", "rmenu命令へのパラメータが間違っています。"},
        {"rmenu \"a\",skip,\"b\"\n", "end\n", nullptr},
        {many + "\n", "end\n", "rmenuの項目が多すぎます（32個までです）。"},
        {long_text + "\n", "end\n", "rmenuの項目の文字列が長すぎます（255バイトまでです）。"},
        {"", "systemcall bogus\n", "systemcall命令へのパラメータが間違っています。"},
        {"", "systemcall end\n", "systemcall命令へのパラメータが間違っています。"},
        {"", "systemcall lookback2\n", "systemcall命令へのパラメータが間違っています。"},
        {"rgosub *r\n", "gosub *d\nend\n*d\nadd %1,1\nif %1 < 1000 gosub *d\nあ@\nreturn\n*r\nreturn\n",
         "rgosub処理のせいでスタックが溢れました。"},
    };
    for (const Case& c : cases) {
        auto run = run_game("*define\n" + c.define + "game\n*start\n" + c.start, "wait 100\nrclick\nclick\n");
        EXPECT_TRUE(run->failed) << c.define << c.start;
        if (c.message) {
            EXPECT_EQ(run->error_message, c.message) << c.define << c.start;
        }
    }
    // 32 entries are fine.
    std::string thirty_two = "rmenu ";
    for (int k = 0; k < 32; ++k) thirty_two += std::string(k ? "," : "") + "\"a\",skip";
    auto fine = run_game("*define\n" + thirty_two + "\ngame\n*start\nend\n");
    EXPECT_FALSE(fine->failed) << fine->error_message;
}

// The save/load menus and the in-window question answered by keys only, so the look of the menus
// does not matter to these.

TEST(RightClick, SavingThroughTheMenu) {
    auto run = game("rmenu \"セーブ\",save\n", "あ@\nmov %0,1\nend\n",
                    "rclick\nkey DOWN\nkey RETURN\nkey DOWN\nkey RETURN\nkey RIGHT\nkey RETURN\nclick\n");
    EXPECT_EQ(run->num(0), 1);
    EXPECT_TRUE(std::filesystem::exists(run->dir.path() / "save1.dat"));
}

TEST(RightClick, NoToTheSaveQuestionShowsTheSaveMenuAgain) {
    auto run = game("rmenu \"セーブ\",save\n", "あ@\nmov %0,1\nend\n",
                    "rclick\nkey DOWN\nkey RETURN\nkey DOWN\nkey RETURN\nkey LEFT\nkey RETURN\n"
                    "key DOWN\nkey RETURN\nkey RIGHT\nkey RETURN\nclick\n");
    EXPECT_EQ(run->num(0), 1);
    EXPECT_TRUE(std::filesystem::exists(run->dir.path() / "save1.dat"));
}

TEST(RightClick, YesToTheResetQuestionRestarts) {
    auto run = game(three_entries, "if %200 == 1 goto *again\nmov %200,1\nあ@\nend\n*again\nmov %0,7\nend\n",
                    "rclick\nkey UP\nkey RETURN\nkey RIGHT\nkey RETURN\n");
    EXPECT_EQ(run->num(0), 7);
}

TEST(RightClick, NoToTheResetQuestionShowsTheMenuAgain) {
    // No, then the skip entry from the menu shown again.
    auto run = game(three_entries, "あ@\nisskip %0\nend\n",
                    "rclick\nkey UP\nkey RETURN\nkey LEFT\nkey RETURN\nkey DOWN\nkey RETURN\n");
    EXPECT_EQ(run->num(0), 1);
}

TEST(RightClick, TolmLeavesTheLowSpritesOutOfTheMenusPicture) {
    test::TempDir out;
    const auto menu = out.path() / "menu.png";
    const test::FileList red = {{"red.bmp", test::make_bmp(8, 8, test::solid(8, 8, 0xff0000))}};
    const std::string script = on_white + "lsp 5,\":c;red.bmp\",0,0\nprint 1\nあ@\nend\n";
    const std::string define = three_entries + "menusetwindow 26,26,0,2,0,0,#ffffff\n";
    auto with =
        game(define + "mode_tolm\n", script, "rclick\nshot " + menu.string() + "\nrclick\nclick\n", red);
    EXPECT_EQ(read_shot(menu).at(2, 2)[2], 0xff) << "sprite 5 left out";
    auto without = game(define, script, "rclick\nshot " + menu.string() + "\nrclick\nclick\n", red);
    EXPECT_EQ(read_shot(menu).at(2, 2)[2], 0) << "sprite 5 drawn";
}

TEST(RightClick, TheMenusScreenLiesOverEverySprite) {
    // Under `windowback` the window lies below the front sprites; the menus' screen does not.
    test::TempDir out;
    const auto page = out.path() / "page.png", menu = out.path() / "menu.png";
    const test::FileList red = {{"red.bmp", test::make_bmp(8, 8, test::solid(8, 8, 0xff0000))}};
    auto run =
        game(three_entries + "windowback\n", on_white + "lsp 5,\":c;red.bmp\",0,0\nprint 1\nあ@\nend\n",
             "shot " + page.string() + "\nrclick\nshot " + menu.string() + "\nrclick\nclick\n", red);
    EXPECT_EQ(read_shot(page).at(2, 2)[0], 0xff) << "the sprite over the window";
    EXPECT_EQ(read_shot(menu).at(2, 2)[0], 0x99) << "the sprite darkened with the rest";
}

} // namespace
} // namespace velmor
