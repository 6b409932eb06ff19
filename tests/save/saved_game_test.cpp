// Saved games: the round trip of the state and the screen, identical saves, descriptions, damaged
// files, and saves cut short by a killed process.
#include "core/cp932.h"
#include "core/engine.h"
#include "graphics/bmp_writer.h"
#include "graphics/image_fixtures.h"
#include "save/saved_game.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <unistd.h>

namespace velmor {
namespace {

using test::run_game;
using test::TempDir;

// Runs small scripts that save, spoil their state and load again, then compares the engine, the
// slot files and the screen. `savegame` writes the state of the last save point, not of the moment
// it is called, and a load resumes the script at that point. Global variables such as %200 survive
// the load, which is how the scripts avoid saving and loading for ever. Decoding a file by hand
// needs the shape of the game, taken by saved_shape from an engine that ran it. solid_bmp makes
// the one-colour pictures the scripts show.
std::string solid_bmp(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    Surface s;
    s.create(w, h);
    s.fill(b, g, r);
    return encode_bmp(s);
}

// solid_bmp takes blue, green, red, so these are a red, a green and a blue picture. The order
// matters: the killed-save test takes pictures[0] as red.bmp. cells.bmp is 60 wide to be split
// into three cells of 20.
const test::FileList pictures = {{"red.bmp", solid_bmp(40, 30, 0, 0, 255)},
                                 {"cells.bmp", solid_bmp(60, 20, 0, 255, 0)},
                                 {"man.bmp", solid_bmp(50, 80, 255, 0, 0)}};

// Sets up a game state, saves at the page start inside a subroutine, spoils it all and loads.
// %200 (global, not part of a save) tells the first pass from the one after the load.
const char* round_trip_script = "*define\n"
                                "dim ?0[3]\n"
                                "loadgosub *afterload\n"
                                "game\n"
                                "*start\n"
                                "mov %1,42\n"
                                "mov $2,\"abc\"\n"
                                "mov ?0[1],7\n"
                                "bg \"#336699\",1\n"
                                "ld l,\":c;man.bmp\",1\n"
                                "lsp 5,\":c;red.bmp\",10,20,128\n"
                                "lsp 6,\":c/3,100,0;cells.bmp\",100,120\n"
                                "setwindow 30,40,10,4,20,20,2,4,10,1,1,#202020,20,30,400,200\n"
                                "monocro #ff8040\n"
                                "print 1\n"
                                "getscreenshot 640,480\n"
                                "savescreenshot \"before.bmp\"\n"
                                "gosub *scene\n"
                                "mov %20,%1\n"
                                "end\n"
                                "*scene\n"
                                "こんにちは\n"
                                "if %200 == 1 return\n"
                                "mov %200,1\n"
                                "savegame 1\n"
                                "ここまで\n"
                                "savegame 2\n"
                                "mov %1,0:mov $2,\"changed\":mov ?0[1],0:mov %5,99\n"
                                "csp 5:cl a,1:bg black,1:monocro \"off\"\n"
                                "setwindow 0,0,20,10,16,16,0,0,10,0,0,#000000,0,0,639,479\n"
                                "loadgame 1\n"
                                "mov %201,1\n"
                                "end\n"
                                "*afterload\n"
                                "getscreenshot 640,480\n"
                                "savescreenshot \"after.bmp\"\n"
                                "mov %202,%202+1\n"
                                "return\n";

TEST(SavedGame, RoundTripRestoresStateAndScreen) {
    auto run = run_game(round_trip_script, "", pictures);
    ASSERT_FALSE(run->failed) << run->error_title << ": " << run->error_message;
    Engine& e = run->engine();
    // `mov %201,1` stands right after `loadgame 1`, so it runs only if the load falls through to
    // the next line instead of jumping back.
    EXPECT_EQ(run->num(201), 0) << "the load did not resume at the save point";
    EXPECT_EQ(run->num(202), 1) << "the load gosub ran once";
    EXPECT_EQ(run->num(1), 42);
    // After the load the script is inside *scene, where `if %200 == 1 return` needs the restored
    // stack to get back to the line after `gosub`. That line copies %1, so 42 also shows that %1
    // was restored by then.
    EXPECT_EQ(run->num(20), 42) << "the gosub stack came back: the subroutine returned";
    EXPECT_EQ(run->str(2), "abc");
    // %5 was 0 when saved and 99 before the load: variables holding zero are restored too, not
    // just those with a value.
    EXPECT_EQ(run->num(5), 0);
    EXPECT_EQ(e.vars.arrays.at(0).data.at(1), 7);
    // `csp 5` removed this sprite before the load, so tag, place and opacity all come from the
    // save.
    EXPECT_EQ(e.sprites.table[5].tag, ":c;red.bmp");
    EXPECT_EQ(e.sprites.table[5].x, 10);
    EXPECT_EQ(e.sprites.table[5].image.opacity, 128);
    // The tag `:c/3,100,0;` asks for three cells. Sprite 6 is not removed before the load, so this
    // checks that the load leaves it with the right cells.
    EXPECT_EQ(e.sprites.table[6].image.cell_count, 3);
    // `bg black` had replaced this name, and `cl a` had removed the standing picture checked next.
    EXPECT_EQ(e.graphics.background_name, "#336699");
    EXPECT_EQ(e.graphics.standing[0].image.tag, ":c;man.bmp");
    EXPECT_TRUE(e.graphics.filters.monocro);
    // The spoiling `setwindow` had set these two to 0 and 639.
    EXPECT_EQ(e.message_window.text_left, 30);
    EXPECT_EQ(e.message_window.window_right, 400);
    // The composed screen after the load is the one before the save.
    const std::string before = run->dir.read("before.bmp"), after = run->dir.read("after.bmp");
    ASSERT_FALSE(before.empty());
    // Equal sizes are required here because the loop below indexes both files with the bound of
    // the first.
    ASSERT_EQ(before.size(), after.size());
    size_t first_diff = 0;
    while (first_diff < before.size() && before[first_diff] == after[first_diff]) ++first_diff;
    // Reaching the end means that no byte differs; otherwise the message gives the offset of the
    // first difference instead of two whole pictures.
    EXPECT_EQ(first_diff, before.size()) << "the screen after the load differs";
}

TEST(SavedGame, SavingTwiceOnAPageGivesIdenticalFiles) {
    auto run = run_game(round_trip_script, "", pictures);
    ASSERT_FALSE(run->failed) << run->error_message;
    // Another line of text is shown between the two saves, yet both write the same save point, the
    // start of the page.
    const std::string one = run->dir.read("save1.dat"), two = run->dir.read("save2.dat");
    // Two empty or near-empty files would also be equal, so a minimum size comes first.
    ASSERT_GT(one.size(), 1000u);
    // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message.
    EXPECT_TRUE(one == two);
    // What a load reads back it writes again the same.
    SavedGame g;
    std::string error;
    ASSERT_TRUE(decode_save_file(one, saved_shape(run->engine()), g, &error)) << error;
    SavedShape shape = saved_shape(run->engine());
    // A file is the snapshot followed by the tail. Matching the original shows that decoding loses
    // no field that encoding writes.
    EXPECT_TRUE(encode_snapshot(g, shape) + encode_tail(g.tail) == one);
    // The save point lies inside *scene, one `gosub` deep.
    EXPECT_EQ(g.control.gosub.size(), 1u);
    // The second line, shown before `savegame 2`, is missing here because it came after the save
    // point.
    EXPECT_EQ(g.tail.page_lines, std::vector<std::string>{SJ("こんにちは")});
    // The thumbnail beside the data: the save point's screen, 160 pixels wide.
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(test::read_png(run->dir.path() / "save1.png", w, h, rgb));
    EXPECT_EQ(w, 160);
    // 640 x 480 scaled to a width of 160 keeps its proportions: 480 / 4 = 120.
    EXPECT_EQ(h, 120);
    // The red of #336699 itself is 0x33, so 0x66 shows that the `monocro` tint is part of the
    // thumbnail.
    EXPECT_EQ(rgb[0], 0x66) << "the background's red, monochrome-tinted as shown";
}

TEST(SavedGame, DescriptionsAndRefusedSaves) {
    // The script runs twice: `reset` starts it again with %200 still 1, and the second pass goes
    // on to `end`. The results below are therefore those of the second pass. Slot 3 is saved
    // before any text is shown, slots 4 and 5 after it, and slot 6 never.
    auto run = run_game("*define\ngame\n*start\n"
                        "savegame 3\ngetret %1\n"
                        "あ\n"
                        "savegame2 4,\"第一章\"\ngetret %2\n"
                        "getsavestr $3,4\ngetret %3\n"
                        "savegame 5\ngetsavestr $4,5\ngetret %4\n"
                        "savefileexist %5,4\nsavefileexist %6,6\n"
                        "if %200 == 0 mov %200,1:reset\n"
                        "savetime 6,%7,%8,%9,%10\n"
                        "end\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    // The second pass, after `reset`: the ended game's save point does not count either.
    EXPECT_EQ(run->num(1), 1) << "a save before any save point is refused";
    // Checked on disk as well: the refused save left no file in either pass.
    EXPECT_FALSE(std::filesystem::exists(run->dir.path() / "save3.dat"));
    EXPECT_EQ(run->num(2), 0);
    EXPECT_EQ(run->str(3), "第一章");
    EXPECT_EQ(run->num(3), 0);
    EXPECT_EQ(run->str(4), "");
    // `getsavestr` returns 1 for a save made without a description; slot 4, which has one, gave 0.
    EXPECT_EQ(run->num(4), 1);
    EXPECT_EQ(run->num(5), 1);
    EXPECT_EQ(run->num(6), 0);
    EXPECT_EQ(run->num(7), 0) << "savetime of a missing slot: month 0";
}

// The music comes back when the save remembered it; otherwise what played before the load goes on.
TEST(SavedGame, TheButtonPictureAndTheBacklogSwitchComeBack) {
    // The button picture and the switched-off backlog are set before the page's text, so they
    // belong to its save point. `btndef clear` and `lookbackon` then undo both, and the load has
    // to bring them back. On the way through after the load, `if %200 == 1` jumps to the end
    // before anything is saved or cleared again.
    auto run = run_game("*define\ngame\n*start\nbtndef \"btn.bmp\"\nlookbackoff\nページ\n"
                        "if %200 == 1 goto *done\n"
                        "mov %200,1\nsavegame 1\nbtndef clear\nlookbackon\nloadgame 1\n*done\nend\n",
                        "", {{"btn.bmp", test::make_bmp(4, 2, test::solid(4, 2, 0x00ff00))}});
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->engine().buttons.image.tag, "btn.bmp");
    // The width shows that the picture itself was loaded again, not just its tag.
    EXPECT_EQ(run->engine().buttons.image24.width, 4);
    EXPECT_FALSE(run->engine().backlog.recording);
}

TEST(SavedGame, MusicAndLoopsAfterALoad) {
    struct Case {
        const char* saved_with;
        const char* expected;
        bool loop;
    };
    // `bgm` and `bgmsave` are both remembered and differ in the loop flag. With `bgmonce` the name
    // is not kept but the flag is, so b.wav, started with looping on by `bgm` before the load,
    // ends up not looping.
    const Case cases[] = {
        {"bgm \"a.wav\"", "a.wav", true},
        {"bgmsave \"a.wav\"", "a.wav", false},
        // Not remembered: the music before the load plays on, looping as the saved flag says.
        {"bgmonce \"a.wav\"", "b.wav", false}};
    // Both names get the same sound, as the checks look at names and loop flags and not at what is
    // heard.
    const std::string wav = test::sine_wav({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved_with);
        // `waveloop` takes over from `wave`, so b.wav is the wave at the save point. Before the
        // load the music is changed to b.wav and the wave is stopped, so a playing wave afterwards
        // can only come from the save.
        auto run = run_game(std::string("*define\ngame\n*start\n") + c.saved_with +
                                "\nwave \"a.wav\"\nwaveloop \"b.wav\"\n"
                                "ページ\n"
                                "if %200 == 1 goto *done\n"
                                "mov %200,1\nsavegame 1\nbgm \"b.wav\"\nwavestop\nloadgame 1\n"
                                "*done\nend\n",
                            "", {{"a.wav", wav}, {"b.wav", wav}});
        ASSERT_FALSE(run->failed) << run->error_message;
        const SoundState& so = run->engine().sound;
        EXPECT_EQ(so.music.name, c.expected);
        EXPECT_EQ(so.music.loop, c.loop);
        EXPECT_EQ(so.wave.name, "b.wav") << "the looping wave restarts";
        EXPECT_TRUE(so.wave.loop);
    }
}

// A saved file of a small game, and the game that loads it with %1 set beforehand.
struct DamageCase {
    const char* name;
    // Edits a copy of an intact file in place.
    std::function<void(std::string&)> spoil;
};

// The loading run differs in one line, so the save position means the same in both.
std::string small_game(bool loading) {
    // The loading variant jumps over `lsp`, so sprite 3 can exist there only if the load put it
    // there.
    return std::string("*define\ngame\n*start\n"
                       "mov %1,5\n") +
           (loading ? "goto *load\n" : "mov %9,0\n") +
           "lsp 3,\"red.bmp\",1,2\n"
           "ページ\n"
           "savegame 1\n"
           "end\n"
           "*load\n"
           "loadgame 1\n"
           "end\n";
}

TEST(SavedGame, DamagedFilesChangeNothing) {
    auto first = run_game(small_game(false), "", pictures);
    ASSERT_FALSE(first->failed) << first->error_message;
    const std::string good = first->dir.read("save1.dat");
    ASSERT_GT(good.size(), 100u);
    const size_t gosub_at = [&] {
        // The gosub depth follows the 200 variables: locate it by writing a file of depth 0.
        SavedGame g;
        EXPECT_TRUE(decode_save_file(good, saved_shape(first->engine()), g, nullptr));
        // The saved game has a depth of 0. With one entry the depth becomes 1, and the first byte
        // to differ is the lowest of that number. Three bytes further is the highest: 0x40 there
        // gives 0x40000000 levels, and 0x80 sets the sign bit.
        g.control.gosub.assign(1, 77);
        std::string one = encode_snapshot(g, saved_shape(first->engine()));
        size_t i = 0;
        while (i < one.size() && one[i] == good[i]) ++i;
        return i;
    }();
    // Truncation at several depths, impossible counts, a position outside the script and surplus
    // bytes must all be refused alike. Even data that is complete but followed by three extra
    // bytes counts as damaged.
    const DamageCase cases[] = {
        {"empty", [](std::string& b) { b.clear(); }},
        {"cut_in_section_a", [](std::string& b) { b.resize(10); }},
        {"cut_in_the_sprites", [](std::string& b) { b.resize(b.size() / 3); }},
        {"cut_before_the_position", [](std::string& b) { b.resize(b.size() - 4); }},
        {"cut_by_one", [](std::string& b) { b.pop_back(); }},
        {"huge_gosub_depth", [&](std::string& b) { b[gosub_at + 3] = 0x40; }},
        {"negative_gosub_depth", [&](std::string& b) { b[gosub_at + 3] = static_cast<char>(0x80); }},
        {"line_past_the_script", [](std::string& b) { b[b.size() - 7] = 0x70; }},
        {"trailing_garbage", [](std::string& b) { b += "xyz"; }},
    };
    {
        // The undamaged file loads, in a game that never gave `bg`.
        test::FileList files = pictures;
        // The control case: without a load that succeeds, the failures below could have some other
        // cause than the damage.
        files.push_back({"save1.dat", good});
        auto run = run_game(small_game(true), "", files);
        ASSERT_FALSE(run->failed) << run->error_message;
        EXPECT_TRUE(run->engine().sprites.table[3].defined());
        EXPECT_EQ(run->num(1), 5);
    }
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the intact bytes, so the damage does not add up.
        std::string bytes = good;
        c.spoil(bytes);
        test::FileList files = pictures;
        files.push_back({"save1.dat", bytes});
        auto run = run_game(small_game(true), "", files);
        EXPECT_TRUE(run->failed);
        // Searched for as a part of the message, so text around it does not matter.
        EXPECT_EQ(run->error_message.find("セーブデータが壊れています。") != std::string::npos, true)
            << run->error_message;
        // A refused file must leave the running game alone: %1 keeps the script's value and sprite
        // 3 stays undefined. For the file cut by one byte this means that nothing is applied
        // before the whole file has been checked.
        EXPECT_EQ(run->num(1), 5);
        EXPECT_FALSE(run->engine().sprites.table[3].defined());
    }
}

TEST(SavedGame, AKilledSaveLeavesALoadableFile) {
    TempDir game;
    game.write("red.bmp", pictures[0].second);
    // Saves the same slot again and again, the game state changing between saves.
    game.write("0.txt", "*define\ngame\n*start\n"
                        "*again\n"
                        "lsp 3,\"red.bmp\",%1,2\n"
                        "add %1,1\n"
                        "ページ\\\n"
                        "savegame 1\n"
                        "if %1 == 3 savegame 9\n"
                        "goto *again\n");
    // A fixed seed gives the same series of delays in each run of the test.
    std::mt19937 random(7);
    // The rounds share one folder, so from the second on the process replaces a slot that already
    // exists.
    for (int round = 0; round < 6; ++round) {
        test::VelmorProcess p({"--headless", game.path().string()});
        ASSERT_TRUE(p.started());
        // Slot 9 is saved in the third pass of the loop, after slot 1, so save1.dat is there
        // before the process is killed. The random delay that follows lets the kill fall at
        // different moments of later saves.
        ASSERT_TRUE(p.wait_for_file(game.path() / "save9.dat"));
        ::usleep(static_cast<useconds_t>(random() % 20000));
        // SIGKILL cannot be caught, so no cleanup or shutdown code runs in the process.
        p.signal(SIGKILL);
        p.finish(5000);
        // The slot loads: a fresh run reads it whole.
        auto check = run_game("*define\ngame\n*start\nページ\nend\n");
        std::string bytes = game.read("save1.dat");
        SavedGame g;
        std::string error;
        EXPECT_TRUE(decode_save_file(bytes, saved_shape(check->engine()), g, &error)) << error;
        // Otherwise the next round would find the file at once and kill its process before that
        // had saved anything.
        std::filesystem::remove(game.path() / "save9.dat");
    }
}

} // namespace
} // namespace velmor
