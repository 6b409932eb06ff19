// Black-box runs through the menu bar: the version box, the close question and full screen by
// the command line, as a player drives them.
#include "support/test_support.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace velmor::test {
namespace {

TEST(WindowRun, MenuCommandsReachTheWindowProcedure) {
    TempDir game, io;
    // `menu_end` pumps the window's messages around posting the quit command: the scripted menu
    // choice is handled there too. No to the first close question, yes to the second.
    game.write("0.txt", "*define\ngame\n*start\nmenu_end\nmenu_end\nnever_reached\n");
    auto input = io.write("in.txt", "menu 40005\nanswer ok\nanswer no\nanswer yes\n");
    auto r =
        run_velmor({"--headless", "--input", input.string(), "--timeout-ms", "50000", game.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("バージョン情報: Velmor Version 2.93\n"), std::string::npos) << r.err;
    size_t first = r.err.find("終了確認: 終了しますか？\n");
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("終了確認: 終了しますか？\n", first + 1), std::string::npos) << "asked twice";
}

// The real window under an X server of the test's own, driven with xdotool from outside.
class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/xdotool") || !std::filesystem::exists("/usr/bin/import"))
            GTEST_SKIP() << "xdotool and imagemagick's import are needed to drive and see the window";
        if (!x_.running()) GTEST_SKIP() << "Xvfb could not be started";
        // The server ends with its last client: one stays connected while velmor and xdotool
        // come and go.
        if (std::filesystem::exists("/usr/bin/xprop"))
            keeper_ = VelmorProcess::program({"xprop", "-root", "-spy"}, {"DISPLAY=" + x_.display()});
    }
    // velmor in a window on a game whose caption names it; GTK's process-wide allocations are not ours.
    std::unique_ptr<VelmorProcess> start(const std::string& script) {
        game_.write("0.txt", script);
        return std::make_unique<VelmorProcess>(std::vector<std::string>{game_.path().string()},
                                               std::vector<std::string>{"DISPLAY=" + x_.display(),
                                                                        "SDL_AUDIODRIVER=dummy",
                                                                        "ASAN_OPTIONS=detect_leaks=0"});
    }
    int x(const std::string& commands) {
        return std::system(("DISPLAY=" + x_.display() + " sh -c '" + commands + "' >/dev/null 2>&1").c_str());
    }
    // Waits (bounded) for a window of that name and leaves its id in $w.
    static std::string find(const std::string& name) {
        return "for i in $(seq 100); do w=$(xdotool search --name " + name +
               " | head -1); [ -n \"$w\" ] && break; sleep 0.1; done; ";
    }
    // Height of the light menu bar at the middle column of the screen, from the first light row.
    int menu_height() {
        std::filesystem::path file = io_.path() / "shot.png";
        x("import -window root png24:" + file.string());
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        if (!read_png(file, w, h, rgb)) return -1;
        auto light = [&](int y) { return rgb[(static_cast<size_t>(y) * w + w / 2) * 3] > 150; };
        int y = 0;
        while (y < h && !light(y)) ++y;
        int top = y;
        while (y < h && light(y)) ++y;
        return y - top;
    }
    Xvfb x_{1280, 800};
    TempDir game_, io_;
    std::unique_ptr<VelmorProcess> keeper_;
};

const char* const waiting_game = "*define\ncaption \"velmor-run-test\"\ngame\n*start\n*l\nclick\ngoto *l\n";

// Enter on the close question is its default button, Yes: the game ends instead of going on to
// the statement after `menu_end`.
TEST_F(RealWindow, EnterOnTheCloseQuestionAnswersYes) {
    auto v = start("*define\ncaption \"velmor-run-test\"\ngame\n*start\nmenu_end\nnever_reached\n");
    // Return again while the question is still up: a key that came before GTK was ready is lost.
    x(find("終了確認") + "xdotool windowfocus --sync $w; for i in $(seq 20); do sleep 0.3; "
                         "xdotool search --name 終了確認 || break; xdotool key Return; done");
    auto r = v->finish(20000);
    EXPECT_EQ(r.status, 0) << r.err;
}

// The menu bar wraps only when it does not fit: two rows in the 640-pixel window, one row once
// the window is 1280 pixels wide.
TEST_F(RealWindow, TheMenuBarTakesOneRowWhenItFits) {
    auto v = start(waiting_game);
    x(find("velmor-run-test") + "sleep 0.5");
    int narrow = 0;
    for (int i = 0; i < 30 && narrow <= 0; ++i) narrow = menu_height();
    x(find("velmor-run-test") + "xdotool windowsize $w 1280 500; sleep 0.5");
    int wide = narrow;
    for (int i = 0; i < 30 && wide >= narrow; ++i) wide = menu_height();
    v->signal(SIGTERM);
    v->finish(20000);
    ASSERT_GT(narrow, 0);
    EXPECT_NEAR(wide * 2, narrow, 4) << "rows of " << narrow << " and " << wide << " pixels";
}

// A window made smaller than its menu bar cuts the bar off; GTK has nothing to complain about.
TEST_F(RealWindow, ASmallWindowGivesNoGtkWarnings) {
    auto v = start(waiting_game);
    x(find("velmor-run-test") +
      "sleep 0.3; xdotool windowsize $w 60 40; sleep 0.5; xdotool windowsize $w 10 10; "
      "sleep 0.5; xdotool windowsize $w 700 600; sleep 0.5");
    v->signal(SIGTERM);
    auto r = v->finish(20000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Gtk-"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("CRITICAL"), std::string::npos) << r.err;
}

// The window carries the engine's icon (drawn by tools/make_demo_assets.py --icon).
TEST_F(RealWindow, TheWindowShowsTheIcon) {
    if (!std::filesystem::exists("/usr/bin/xprop")) GTEST_SKIP() << "xprop is needed to read the icon";
    auto v = start(waiting_game);
    auto r = run_program(
        {"sh", "-c", find("velmor-run-test") + "sleep 0.3; xprop -id $w _NET_WM_ICON | head -c 200"},
        {"DISPLAY=" + x_.display()});
    v->signal(SIGTERM);
    v->finish(20000);
    EXPECT_NE(r.out.find("Icon (128 x 128)"), std::string::npos) << r.out;
}

} // namespace
} // namespace velmor::test
