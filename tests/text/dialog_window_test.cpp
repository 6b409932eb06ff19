// The input dialog in the real window under Xvfb: the player types Japanese into the GTK dialog,
// an entry that is too long is refused with its box, the accepted name reaches the script, and
// the dialog stands where the script placed it.
#include "core/cp932.h"
#include "support/test_support.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

TEST(DialogWindow, TheInputDialogTakesJapaneseTypedByThePlayer) {
    if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is needed to type into the dialog";
    Xvfb x(1024, 768);
    if (!x.running()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    TempDir game, saves;
    game.write(
        "0.txt",
        utf8_to_cp932(
            "*define\nglobalon\ngame\n*start\n"
            "filecreate \"ready\"\ninputstr $200,\"名前を入力してください\",10,0,60,45,300,60\nend\n"));
    VelmorProcess velmor({"--save-dir", saves.path().string(), game.path().string()},
                         {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_TRUE(velmor.started());
    // The X server ends with its last client: the player connects only once velmor has.
    ASSERT_TRUE(velmor.wait_for_file(game.path() / "ready")) << velmor.finish(10000).err;
    // The player: eleven bytes first (refused; Return closes the box), then the name in its place.
    const std::string display = x.display();
    const std::string geometry = (game.path() / "geometry").string();
    std::thread player([display, geometry] {
        const std::string find = "for i in $(seq 300); do w=$(xdotool search --name \"$1\" | tail -1); "
                                 "[ -n \"$w\" ] && break; sleep 0.1; done; ";
        std::system(("DISPLAY=" + display + " sh -c '" + find +
                     "xdotool getwindowgeometry $w > \"$2\"; xdotool windowfocus --sync $w; sleep 0.5; "
                     "xdotool type --delay 30 abcdefghijk; "
                     "xdotool key Return; sleep 1; w2=$(xdotool search --name \"$1\" | tail -1); "
                     "xdotool windowfocus --sync $w2; sleep 0.3; xdotool key Return; sleep 0.5; "
                     "xdotool windowfocus --sync $w; sleep 0.3; xdotool key ctrl+a BackSpace; "
                     "xdotool type --delay 30 山田花子; sleep 0.3; xdotool key Return' sh 文字列入力 " +
                     geometry + " >/dev/null 2>&1")
                        .c_str());
    });
    RunResult r = velmor.finish(60000);
    player.join();
    ASSERT_EQ(r.status, 0) << r.err;
    VariableStore vars = read_gloval_sav(saves.path() / "gloval.sav");
    EXPECT_EQ(cp932_to_utf8(vars.strings[200]), "山田花子");
    // The placement 60,45 (points) is 80,60 pixels at the X server's 96 dots per inch.
    const std::string where = game.read("geometry");
    EXPECT_NE(where.find("Position: 80,60"), std::string::npos) << where;
    int w = 0, h = 0;
    const size_t at = where.find("Geometry: ");
    ASSERT_NE(at, std::string::npos) << where;
    ASSERT_EQ(std::sscanf(where.c_str() + at, "Geometry: %dx%d", &w, &h), 2) << where;
    EXPECT_GE(w, 400) << where;
    EXPECT_GE(h, 80) << where;
}

} // namespace
} // namespace velmor::test
