// Saved games: the round trip of the state and the screen, identical saves, descriptions, damaged
// files, and saves cut short by a killed process.
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "graphics/bmp_writer.h"
#include "graphics/image_fixtures.h"
#include "input/waits.h"
#include "save/save_point.h"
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
    const std::string one = run->dir.read("save1.dat"), two = run->dir.read("save2.dat");
    ASSERT_GT(one.size(), 1000u);
    EXPECT_TRUE(one == two);
    // What a load reads back it writes again the same.
    SavedGame g;
    std::string error;
    ASSERT_TRUE(decode_save_file(one, saved_shape(run->engine()), g, &error)) << error;
    SavedShape shape = saved_shape(run->engine());
    EXPECT_TRUE(encode_snapshot(g, shape) + encode_tail(g.tail) == one);
    EXPECT_EQ(g.control.gosub.size(), 1u);
    EXPECT_TRUE(g.tail.page_lines.empty()) << "no page was read before the save point";
    // The thumbnail beside the data: the save point's screen, 160 pixels wide.
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(test::read_png(run->dir.path() / "save1.png", w, h, rgb));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(rgb[0], 0x66) << "the background's red, monochrome-tinted as shown";
}

// A thumbnail counts for its slot only while the slot's data is the data it was made with: a
// save cut short after its data file leaves the older thumbnail, which then does not match.
TEST(SavedGame, AThumbnailNamesTheDataItWasMadeWith) {
    auto run = run_game("*define\ngame\n*start\nbg \"#ff0000\",1\n一\nsavegame 1\n"
                        "bg \"#0000ff\",1\n二\\\n三\nsavegame 2\nend\n",
                        "wait 300\nclick\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    Engine& e = run->engine();
    EXPECT_TRUE(slot_thumbnail_is_current(e, 1));
    EXPECT_TRUE(slot_thumbnail_is_current(e, 2));
    EXPECT_FALSE(slot_thumbnail_is_current(e, 3)) << "no slot";
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(test::read_png(run->dir.path() / "save2.png", w, h, rgb));
    EXPECT_TRUE(rgb[0] < 0x40 && rgb[2] > 0x80) << "the blue background of the second save point";
    std::filesystem::copy_file(run->dir.path() / "save2.dat", run->dir.path() / "save1.dat",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_FALSE(slot_thumbnail_is_current(e, 1));
    std::filesystem::remove(run->dir.path() / "save2.png");
    EXPECT_FALSE(slot_thumbnail_is_current(e, 2));
}

// The restart of `reset` (the folder is looked at anew after it), a load and the end of the game
// each leave the pending thumbnails written.
TEST(SavedGame, RestartsAndTheEndWriteThePendingThumbnails) {
    auto run = run_game("*define\ngame\n*start\n"
                        "if %200 == 1 fileexist %3,\"save2.png\"\n"
                        "bg \"#ff0000\",1\n一\n"
                        "if %200 >= 1 goto *again\n"
                        "savegame 1\nwait 10\n"
                        "savegame 2\nmov %200,1\nreset\n"
                        "*again\n"
                        "if %200 == 2 goto *done\n"
                        "mov %200,2\nsavegame 4\nloadgame 4\n"
                        "*done\nsavegame 3\nend\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->num(3), 1) << "the restart wrote the pending thumbnail";
    for (const char* name : {"save3.png", "save4.png"})
        EXPECT_TRUE(std::filesystem::exists(run->dir.path() / name))
            << name << ": written by the end of the run";
    for (int slot : {1, 2, 3, 4}) EXPECT_TRUE(slot_thumbnail_is_current(run->engine(), slot)) << slot;
}

// A save returns once its data files are written; the next wait writes the thumbnail. A save of
// a slot whose thumbnail is still to be written replaces it: the one written is the newer save's
// picture, naming the newer data. Saves of many slots without a wait keep only a few pictures
// pending.
TEST(SavedGame, ANewerSaveReplacesThePendingThumbnail) {
    auto run = run_game("*define\ngame\n*start\nbg \"#ff0000\",1\n一\nend\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    Engine& e = run->engine();
    const auto png = run->dir.path() / "save1.png";
    take_save_point(e);
    ASSERT_TRUE(save_game(e, 1));
    EXPECT_FALSE(std::filesystem::exists(png));
    e.core.closing = false;
    timed_wait(e, 10, false);
    EXPECT_TRUE(std::filesystem::exists(png)) << "the wait wrote it";
    EXPECT_TRUE(slot_thumbnail_is_current(e, 1));
    e.graphics.display.fill(255, 0, 0);
    take_save_point(e);
    const std::string second = "second";
    ASSERT_TRUE(save_game(e, 1, &second));
    EXPECT_EQ(e.save_point.pending_thumbnails.size(), 1u);
    EXPECT_TRUE(write_one_pending_thumbnail(e));
    EXPECT_FALSE(write_one_pending_thumbnail(e)) << "one write for the two saves";
    EXPECT_TRUE(slot_thumbnail_is_current(e, 1));
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(test::read_png(png, w, h, rgb));
    EXPECT_TRUE(rgb[0] < 0x40 && rgb[2] > 0x80) << "the newer save's blue picture";

    for (int slot = 10; slot < 20; ++slot) ASSERT_TRUE(save_game(e, slot));
    EXPECT_EQ(e.save_point.pending_thumbnails.size(), max_pending_thumbnails);
    EXPECT_TRUE(std::filesystem::exists(run->dir.path() / "save10.png")) << "the oldest written by the save";
    for (int slot = 10; slot < 20; ++slot) EXPECT_TRUE(slot_thumbnail_is_current(e, slot)) << slot;
    EXPECT_TRUE(e.save_point.pending_thumbnails.empty());
}

// The real binary: a game stopped by an error still writes the thumbnails of its last save and
// of its error save, whole.
TEST(SavedGame, AnErrorWritesThePendingThumbnails) {
    TempDir game;
    game.write("0.txt",
               SJ("*define\nerrorsave\ngame\n*start\nbg \"#00ff00\",1\n一\nsavegame 1\ngoto *nowhere\n"));
    auto r = test::run_velmor({"--headless", game.path().string()});
    EXPECT_EQ(r.status, 1) << r.err;
    test::EngineFixture fixture(game.path());
    for (int slot : {1, 999}) {
        EXPECT_TRUE(std::filesystem::exists(game.path() / slot_file_name(slot, ".png"))) << slot;
        EXPECT_TRUE(slot_thumbnail_is_current(*fixture.engine, slot)) << slot;
    }
    for (const auto& entry : std::filesystem::directory_iterator(game.path()))
        EXPECT_FALSE(is_atomic_temporary_name(entry.path().filename().string())) << entry.path();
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

// The backlog as it stood at the save point comes back with its tags: the pages read after it
// are gone, and a page cut by a save point at a name tag is kept as a page of its own.
TEST(SavedGame, TheBacklogComesBackWithItsTags) {
    auto run = run_game("*define\npretextgosub *tag\ngame\n*start\ntextspeed 0\n"
                        "[太郎]一\\\n[花子]二\\\n[次郎]三@\n[三郎]四@\n"
                        "if %200 == 1 goto *after\n"
                        "mov %200,1\nsavegame 1\n五\\\n六\\\nloadgame 1\n"
                        "*after\n"
                        "getlog $1,1\ngetlog $2,2\ngetlog $3,3\ngetlog $0,0\n"
                        "gettaglog $4,1\ngettaglog $5,2\ngettaglog $6,3\ncheckpage %1,4\nend\n"
                        "*tag\ngettag $9\nsaveon\nreturn\n",
                        "click\nclick\nclick\nclick\nclick\nclick\nclick\n");
    ASSERT_FALSE(run->failed) << run->error_title << ": " << run->error_message;
    EXPECT_EQ(run->str(1), "三\n") << "the page before the name tag's save point";
    EXPECT_EQ(run->str(2), "二");
    EXPECT_EQ(run->str(3), "一");
    EXPECT_EQ(run->str(0), "四\n") << "the page goes on from the save point";
    EXPECT_EQ(run->str(4), "次郎");
    EXPECT_EQ(run->str(5), "花子");
    EXPECT_EQ(run->str(6), "太郎");
    EXPECT_EQ(run->num(1), 0) << "three pages only";
    SavedGame g;
    std::string error;
    ASSERT_TRUE(decode_save_file(run->dir.read("save1.dat"), saved_shape(run->engine()), g, &error)) << error;
    EXPECT_EQ(g.tail.page_lines, (std::vector<std::string>{SJ("一"), SJ("二"), SJ("三\n")}));
    EXPECT_EQ(g.tail.page_tags, (std::vector<std::string>{SJ("太郎"), SJ("花子"), SJ("次郎")}));
}

// The real binary: the viewer opened by the wheel after a load in a fresh run shows the pages read
// before the save as the saving run showed them, and saving again writes the same file.
TEST(SavedGame, AFreshRunLoadsTheBacklogTheViewerShows) {
    TempDir game, io;
    game.write("0.txt", SJ("*define\nmaxkaisoupage 3\ngame\n*start\ntextspeed 0\n"
                           "savefileexist %0,1\nif %0 == 1 loadgame 1\n"
                           "一頁目\\\n二頁目の文\\\n三頁目\\\n四頁@\nsavegame 1\nend\n"));
    auto shot = [&](const std::string& name) { return (io.path() / (name + ".png")).string(); };
    auto viewer = [&](const std::string& run) {
        return "wheel up\nshot " + shot(run + "1") + "\nwheel up\nshot " + shot(run + "2") +
               "\nwheel up\nwheel up\nshot " + shot(run + "3") + "\nclick 5 5\nclick\n";
    };
    io.write("first.txt", "click\nclick\nclick\n" + viewer("a"));
    io.write("second.txt", viewer("b"));
    auto first =
        test::run_velmor({"--headless", "--input", (io.path() / "first.txt").string(), game.path().string()});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string saved = game.read("save1.dat");
    auto second = test::run_velmor(
        {"--headless", "--input", (io.path() / "second.txt").string(), game.path().string()});
    ASSERT_EQ(second.status, 0) << second.err;
    for (const char* n : {"1", "2", "3"}) {
        SCOPED_TRACE(n);
        const test::Frame a = test::read_png_frame(shot(std::string("a") + n));
        const test::Frame b = test::read_png_frame(shot(std::string("b") + n));
        ASSERT_GT(a.width, 0);
        EXPECT_TRUE(a.rgb == b.rgb) << "the viewer shows another page after the load";
    }
    EXPECT_FALSE(test::read_png_frame(shot("a1")).rgb == test::read_png_frame(shot("a2")).rgb);
    EXPECT_FALSE(test::read_png_frame(shot("a2")).rgb == test::read_png_frame(shot("a3")).rgb)
        << "three pages to page through";
    EXPECT_TRUE(game.read("save1.dat") == saved);
}

// A file holds no times: a fresh run that loads it shows the saved cell, and the cell animation
// goes on one cell wait after the load (the picture is loaded anew then), not at once.
TEST(SavedGame, CellAnimationGoesOnFromTheSavedCellAfterALoad) {
    TempDir game, io;
    game.write("cells.bmp", test::make_bmp(60, 20, test::strip(60, 20, {0xff0000, 0x00ff00, 0x0000ff})));
    game.write("0.txt", SJ("*define\ngame\n*start\ntextspeed 0\n"
                           "savefileexist %0,1\nif %0 == 1 goto *load\n"
                           "lsp 5,\":c/3,1000,0;cells.bmp\",300,200\nprint 1\nwait 1500\n"
                           "頁@\nsavegame 1\nend\n"
                           "*load\nwait 2000\nloadgame 1\n"));
    auto shot = [&](const std::string& name) { return (io.path() / (name + ".png")).string(); };
    io.write("first.txt", "wait 1600\nshot " + shot("saved") + "\nclick\n");
    // The load comes 2 s into the run; a picture that kept the time of its file (none) or of the
    // run's start would step at once.
    io.write("second.txt", "wait 2100\nshot " + shot("at0") + "\nwait 700\nshot " + shot("at700") +
                               "\nwait 600\nshot " + shot("at1300") + "\nclick\n");
    auto first =
        test::run_velmor({"--headless", "--input", (io.path() / "first.txt").string(), game.path().string()});
    ASSERT_EQ(first.status, 0) << first.err;
    auto second = test::run_velmor(
        {"--headless", "--input", (io.path() / "second.txt").string(), game.path().string()});
    ASSERT_EQ(second.status, 0) << second.err;
    // The cell under the message window's shade: which of red, green, blue is lit.
    auto cell_colour = [&](const std::string& name) {
        const uint32_t rgb = test::read_png_frame(shot(name)).at(310, 210);
        return ((rgb >> 16 & 0xff) > 0x40 ? 0xff0000u : 0) | ((rgb >> 8 & 0xff) > 0x40 ? 0x00ff00u : 0) |
               ((rgb & 0xff) > 0x40 ? 0x0000ffu : 0);
    };
    EXPECT_EQ(cell_colour("saved"), 0x00ff00u) << "the cell at the save point";
    EXPECT_EQ(cell_colour("at0"), 0x00ff00u) << "the saved cell";
    EXPECT_EQ(cell_colour("at700"), 0x00ff00u) << "the cell holds its wait from the load on";
    EXPECT_EQ(cell_colour("at1300"), 0x0000ffu) << "then the next cell";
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
