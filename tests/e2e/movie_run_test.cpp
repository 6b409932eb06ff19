// Movies in a running game: frames shown at their times where the command places them, the
// window restored after them, sound in --audio-out, click-to-skip, async loops, archives, damaged
// files, and the AVI recording of the screen.
#include "core/cp932.h"
#include "sound/avi_writer.h"
#include "sound/movie_decoder.h"
#include "support/archive_writer.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace velmor {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Red comes first here, as in the pixels read_png gives; movie frames hold blue first, so the code
// that fills or reads them swaps the order.
struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb red{255, 0, 0}, blue{0, 0, 255}, black{0, 0, 0}, green{0, 255, 0};

// An uncompressed movie of w x h at `fps`: `frames[i]` is the colour of frame i.
std::string colour_movie(int w, int h, int fps, const std::vector<Rgb>& frames) {
    // The writer works on a path, so the movie goes through a temporary file and comes back as
    // bytes, which the tests then put into a game folder or an archive.
    TempDir dir;
    AviWriter writer;
    EXPECT_TRUE(writer.open(dir.path() / "m.avi", w, h, fps, static_cast<int32_t>(frames.size())));
    std::vector<uint8_t> px(writer.frame_bytes());
    // A row may be longer than w * 3 bytes, so its real length is the whole buffer divided by the
    // number of rows. Bytes after the last pixel of a row stay 0.
    const size_t stride = px.size() / static_cast<size_t>(h);
    for (size_t n = 0; n < frames.size(); ++n) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = px.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
                // Blue, green, red: the order of uncompressed AVI pixels.
                p[0] = frames[n].b;
                p[1] = frames[n].g;
                p[2] = frames[n].r;
            }
        EXPECT_TRUE(writer.write(static_cast<int32_t>(n), px.data()));
    }
    EXPECT_TRUE(writer.close());
    return dir.read("m.avi");
}

// One second of red, then one of blue, 10 frames a second.
std::string red_then_blue(int w = 160, int h = 120) {
    // resize keeps the ten red frames and appends blue ones up to 20. Frames 0 to 9 cover 0 to 999
    // ms and frames 10 to 19 cover 1000 to 1999 ms, so a shot at 500 is red, one at 1500 is blue,
    // and the movie lasts 2000 ms. The times in the tests below build on this.
    std::vector<Rgb> f(10, red);
    f.resize(20, blue);
    return colour_movie(w, h, 10, f);
}

// The pixel of a screenshot, with a tolerance for the colour conversions of coded movies.
::testing::AssertionResult pixel_is(const fs::path& png, int x, int y, Rgb want, int tolerance = 0) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // A missing picture or a point outside it becomes a failed assertion with its reason, so the
    // pointer below is formed only for a pixel that exists. Only the upper bounds are tested: x
    // and y must not be negative.
    if (!test::read_png(png, w, h, rgb)) return ::testing::AssertionFailure() << "no picture " << png;
    if (x >= w || y >= h) return ::testing::AssertionFailure() << "outside the picture";
    // Rows are packed, three bytes to a pixel: in a picture 640 wide, (10, 20) starts at byte (20
    // * 640 + 10) * 3 = 38430.
    const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
    // Each channel has to be within the tolerance by itself; with the default of 0 the match is
    // exact.
    if (std::abs(p[0] - want.r) > tolerance || std::abs(p[1] - want.g) > tolerance ||
        std::abs(p[2] - want.b) > tolerance)
        return ::testing::AssertionFailure() << png.filename() << " (" << x << "," << y << ") is "
                                             << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
    return ::testing::AssertionSuccess();
}

// `shot` lines at the given times after the start, into `dir` as shot0.png, shot1.png, ...
std::string shots_at(const TempDir& dir, const std::vector<int>& times) {
    std::string input;
    int last = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        // `wait` counts from the line before it, so the times become differences: {500, 1500,
        // 2500} gives waits of 500, 1000 and 1000. The times must ascend, or a wait would be
        // negative.
        input += "wait " + std::to_string(times[i] - last) + "\n";
        input += "shot " + (dir.path() / ("shot" + std::to_string(i) + ".png")).string() + "\n";
        last = times[i];
    }
    return input;
}

// Has to build the same name that shots_at wrote for entry i.
fs::path shot(const TempDir& dir, int i) {
    return dir.path() / ("shot" + std::to_string(i) + ".png");
}

TEST(MovieRun, FramesShowAtTheirTimesAndTheWindowComesBack) {
    TempDir shots;
    // The movie holds the script for its 2000 ms, so the shots at 500 and 1500 fall into the red
    // and the blue second. The one at 2500 falls into the `wait 1000` behind it, which keeps the
    // run alive from 2000 to 3000.
    auto run = test::run_game("*define\ngame\n*start\nbg #00ff00,1\nmpegplay \"m.avi\",0\nwait 1000\nend\n",
                              shots_at(shots, {500, 1500, 2500}), {{"m.avi", red_then_blue()}});
    ASSERT_FALSE(run->failed) << run->error_message;
    // Whole screen: the 160 x 120 movie is scaled to 640 x 480.
    EXPECT_TRUE(pixel_is(shot(shots, 0), 320, 240, red));
    // The last pixel of the window: a movie shown unscaled in a corner, or scaled one pixel short,
    // would miss it.
    EXPECT_TRUE(pixel_is(shot(shots, 0), 639, 479, red));
    EXPECT_TRUE(pixel_is(shot(shots, 1), 10, 10, blue));
    EXPECT_TRUE(pixel_is(shot(shots, 2), 320, 240, green)) << "the screen under the movie is shown again";
}

TEST(MovieRun, PositionPlacesAndClipsTheMovie) {
    TempDir shots;
    // The first movie covers x 600 to 679 and y -20 to 39, of which the window shows 600 to 639
    // and 0 to 39. The second starts when the first ends at 2000, so the shot at 2500 is 500 ms
    // into it: red again, at x 10 to 89 and y 20 to 79. The points checked lie on these edges or
    // one pixel beyond them.
    auto run = test::run_game("*define\ngame\n*start\nmovie \"m.avi\",position,600,-20,80,60\nmovie "
                              "\"m.avi\",position,10,20,80,60\nend\n",
                              shots_at(shots, {500, 2500}), {{"m.avi", red_then_blue()}});
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_TRUE(pixel_is(shot(shots, 0), 639, 0, red));
    EXPECT_TRUE(pixel_is(shot(shots, 0), 599, 0, black));
    EXPECT_TRUE(pixel_is(shot(shots, 0), 639, 40, black));
    EXPECT_TRUE(pixel_is(shot(shots, 1), 10, 20, red));
    EXPECT_TRUE(pixel_is(shot(shots, 1), 89, 79, red));
    EXPECT_TRUE(pixel_is(shot(shots, 1), 90, 79, black));
    EXPECT_TRUE(pixel_is(shot(shots, 1), 9, 20, black));
}

TEST(MovieRun, AClickEndsTheMovieOnlyWhenAllowed) {
    struct Case {
        std::string command;
        bool ends_early;
    };
    const Case cases[] = {{"mpegplay \"m.avi\",1", true},
                          {"mpegplay \"m.avi\",0", false},
                          {"avi \"m.avi\",1", true},
                          {"movie \"m.avi\",click", true},
                          {"movie \"m.avi\"", false}};
    for (const auto& c : cases) {
        // The script's own timer measures the command: reset before it, read into %1 after it. The
        // click comes at 300, so a movie that obeys it leaves less than 600, and one that ignores
        // it leaves at least its full 2000.
        auto run = test::run_game("*define\ngame\n*start\nresettimer\n" + c.command + "\ngettimer %1\nend\n",
                                  "wait 300\nclick 5 5\n", {{"m.avi", red_then_blue()}});
        ASSERT_FALSE(run->failed) << c.command << ": " << run->error_message;
        if (c.ends_early)
            EXPECT_LT(run->num(1), 600) << c.command;
        else
            EXPECT_GE(run->num(1), 2000) << c.command;
    }
}

TEST(MovieRun, AsyncLoopRunsOnUntilStopped) {
    TempDir shots;
    // The shot at 2500 is 500 ms into the second pass. At 2700 the background changes under the
    // playing movie and the stop uncovers it; the last wait runs to 3200, so the shot at 3000 is
    // still taken. The second `movie stop` finds nothing playing and must not be an error.
    auto run = test::run_game("*define\ngame\n*start\nmovie \"m.avi\",async,loop\nwait 2700\nbg #00ff00,1\n"
                              "movie stop\nwait 500\n"
                              "movie stop\nend\n",
                              shots_at(shots, {500, 1500, 2500, 3000}), {{"m.avi", red_then_blue()}});
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_TRUE(pixel_is(shot(shots, 0), 320, 240, red));
    EXPECT_TRUE(pixel_is(shot(shots, 1), 320, 240, blue));
    EXPECT_TRUE(pixel_is(shot(shots, 2), 320, 240, red)) << "the second pass";
    EXPECT_TRUE(pixel_is(shot(shots, 3), 320, 240, green)) << "stopped: the screen as it is now";
}

// Stored entries are read in place from the archive, compressed ones unpacked into memory.
TEST(MovieRun, MoviesComeFromArchivesToo) {
    const std::string movie = red_then_blue();
    struct Case {
        // An extra line for the *define section: the .vla cases need `vla` there, the .vl2 case
        // runs without one.
        std::string define;
        test::FileList files;
    };
    // x.txt is listed before the movie, so playing it takes the right entry and not just the first
    // data in the archive. The middle case holds encoded bytes and gives the unpacked size beside
    // them.
    const Case cases[] = {
        {"vla\n", {{"arc.vla", test::make_vla({{"x.txt", "padding"}, {"mov\\m.avi", movie}})}}},
        {"vla\n",
         {{"arc.vla", test::make_vla({{"mov\\m.avi", test::lzss_encode(movie), 2,
                                       static_cast<int64_t>(movie.size())}})}}},
        {"", {{"00.vl2", test::make_vl2({{"x.txt", "padding"}, {"mov\\m.avi", movie}})}}},
    };
    for (const auto& c : cases) {
        TempDir shots;
        auto run =
            test::run_game("*define\n" + c.define + "game\n*start\nmpegplay2 %1,\"mov\\m.avi\",0\nend\n",
                           shots_at(shots, {500, 1500}), c.files);
        ASSERT_FALSE(run->failed) << c.files[0].first << ": " << run->error_message;
        // mpegplay2 reports in its variable: 1 for a movie that played, 0 for one that could not
        // be decoded.
        EXPECT_EQ(run->num(1), 1) << c.files[0].first;
        EXPECT_TRUE(pixel_is(shot(shots, 0), 320, 240, red)) << c.files[0].first;
        EXPECT_TRUE(pixel_is(shot(shots, 1), 320, 240, blue)) << c.files[0].first;
    }
}

TEST(MovieRun, DamagedAndMissingFiles) {
    const std::string good = red_then_blue();
    // half.avi still holds whole frames, while the 200 bytes of head.avi are far less than one
    // frame of 160 * 120 * 3 = 57600 bytes. Neither none.avi nor m.avi is among the files.
    const test::FileList files{{"junk.avi", std::string(5000, '\x5a')},
                               {"empty.avi", ""},
                               {"half.avi", good.substr(0, good.size() / 2)},
                               {"head.avi", good.substr(0, 200)}};
    struct Case {
        std::string script;
        int32_t result; // %1 after the script; -1: an error
        // An empty title is not compared, only the message is.
        std::string title, message;
    };
    // A file that is there but cannot be decoded does not stop mpegplay2, mpegplay or movie: the
    // script goes on, which %1 becoming 7 shows. `avi` makes it an error. The `sideways` case
    // names a file that is not there and still expects the message about parameters, so the
    // options are checked before the file is opened.
    const Case cases[] = {
        {"mpegplay2 %1,\"junk.avi\",0", 0, "", ""},
        {"mpegplay2 %1,\"empty.avi\",0", 0, "", ""},
        {"mpegplay2 %1,\"head.avi\",0", 0, "", ""},
        {"mpegplay2 %1,\"half.avi\",0", 1, "", ""}, // what is there plays
        {"mpegplay \"junk.avi\",0 : mov %1,7", 7, "", ""},
        {"movie \"junk.avi\" : mov %1,7", 7, "", ""},
        {"avi \"junk.avi\",0", -1, "", "AVI Error 1"},
        {"mpegplay2 %1,\"none.avi\",0", -1, "ロードエラー", "ファイルnone.aviを開けません。"},
        {"movie \"m.avi\",sideways", -1, "エラー", "movie命令に与えるパラメータが間違っています。"},
        {"movie go", -1, "エラー", "movie命令への指定が間違っています。"},
        {"mpegplay2 1,\"junk.avi\",0", -1, "構文エラー", "mpegplay2の第一引数は数字変数です。"},
        {"swf", -1, "エラー", "swf命令には対応していません（Flashプレーヤーがありません）。"},
    };
    for (const auto& c : cases) {
        // %1 starts at -5, which no case expects, so a 0 found afterwards was written by the
        // command.
        auto run = test::run_game("*define\ngame\n*start\nmov %1,-5\n" + c.script + "\nend\n", "", files);
        if (c.result >= 0) {
            ASSERT_FALSE(run->failed) << c.script << ": " << run->error_message;
            EXPECT_EQ(run->num(1), c.result) << c.script;
        } else {
            ASSERT_TRUE(run->failed) << c.script;
            if (!c.title.empty()) {
                EXPECT_EQ(run->error_title, c.title) << c.script;
            }
            EXPECT_EQ(run->error_message, c.message) << c.script;
        }
    }
    // Without load errors a missing movie is passed over.
    auto quiet = test::run_game("*define\nnoloaderror\ngame\n*start\nmpegplay2 %1,\"none.avi\",0\nend\n");
    ASSERT_FALSE(quiet->failed) << quiet->error_message;
    EXPECT_EQ(quiet->num(1), 0);
}

// The real binary with a coded movie made by the ffmpeg program: its picture where `movie`
// puts it and its sound in the mix.
TEST(MovieRun, CodedMovieWithSound) {
    TempDir dir;
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=green:s=320x240:r=30:d=2 "
        "-f lavfi -i sine=frequency=1000:sample_rate=44100:d=2 -c:v libx264 -pix_fmt yuv420p "
        "-c:a aac -shortest " +
        (dir.path() / "m.mp4").string() + " >/dev/null 2>&1";
    // A missing program and a missing encoder both give a status other than 0, and then the test
    // is skipped instead of failing.
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no ffmpeg program with libx264 and aac";
    dir.write("0.txt",
              "*define\ngame\n*start\nwait 500\nmovie \"m.mp4\",position,100,100,320,240\nwait 500\nend\n");
    dir.write("input.txt", shots_at(dir, {1500}));
    const auto result =
        test::run_velmor({"--headless", "--audio-out", (dir.path() / "out.wav").string(), "--input",
                          (dir.path() / "input.txt").string(), dir.path().string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // The movie covers x 100 to 419 and y 100 to 339. This point is its centre, reached 1000 ms
    // after its start at 500; the next two lie one pixel left of it and one pixel above it.
    EXPECT_TRUE(pixel_is(shot(dir, 0), 260, 220, {0, 128, 0}, 8)) << "lavfi's green is 0,128,0";
    EXPECT_TRUE(pixel_is(shot(dir, 0), 99, 220, black));
    EXPECT_TRUE(pixel_is(shot(dir, 0), 260, 99, black));
    test::Recording out;
    ASSERT_TRUE(test::read_recording(dir.path() / "out.wav", out));
    // 44100 frames a second are 44.1 a millisecond. Counting back from the end keeps the windows
    // right however much was recorded before the script began. Each stays clear of the movie's
    // edges: the tone is measured from 300 ms after its start to 300 ms before its end.
    const double end = out.frames() / 44.1; // ms; the movie ran from end - 2500 to end - 500
    EXPECT_LT(out.rms(end - 2900, end - 2600), 0.0001) << "silent before the movie";
    EXPECT_GT(out.tone(1000, end - 2200, end - 800), 0.05) << "the movie's sound";
    EXPECT_LT(out.rms(end - 350, end - 50), 0.0001) << "silent after it";
}

TEST(MovieRun, AviwriteRecordsTheScreen) {
    // One plain background for each recorded frame, so the colour of a decoded frame tells which
    // one it is.
    auto run = test::run_game("*define\ngame\n*start\naviwriteopen \"rec.avi\",15,3\n"
                              "bg #ff0000,1\naviwrite 0\nbg #00ff00,1\naviwrite 1\nbg #0000ff,1\naviwrite 2\n"
                              "aviwriteclose\nend\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    std::string error;
    auto dec = MovieDecoder::open_file(run->dir.path() / "rec.avi", error);
    ASSERT_TRUE(dec) << error;
    EXPECT_EQ(dec->width(), 640);
    EXPECT_EQ(dec->height(), 480);
    MovieFrame f;
    const Rgb want[] = {red, green, blue};
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(dec->next_frame(f)) << n;
        // Times are rounded to whole milliseconds: at 15 frames a second they are 0, 67 and 133.
        EXPECT_EQ(f.time_ms, std::lround(n * 1000.0 / 15));
        const uint8_t* p = f.pixels.data() + static_cast<size_t>(f.stride) * 100 + 100 * 3;
        EXPECT_EQ(p[2], want[n].r) << n;
        EXPECT_EQ(p[1], want[n].g) << n;
        EXPECT_EQ(p[0], want[n].b) << n;
    }
    EXPECT_FALSE(dec->next_frame(f));

    struct Case {
        std::string script, message;
    };
    const std::string open_failed = "書き込み先AVIファイルを開けませんでした。";
    const std::string write_failed = "AVIファイルへの書き込みに失敗しました。";
    // Opening fails for a rate of 0 or below and for a folder that does not exist. Writing fails
    // with no recording open, for a negative frame number, and when the number goes back from 2 to
    // 1.
    const Case cases[] = {
        {"aviwriteopen \"rec.avi\",0,3", open_failed},
        {"aviwriteopen \"rec.avi\",-1,3", open_failed},
        {"aviwriteopen \"nofolder/rec.avi\",10,3", open_failed},
        {"aviwrite 0", write_failed},
        {"aviwriteopen \"rec.avi\",10,3\naviwrite -1", write_failed},
        {"aviwriteopen \"rec.avi\",10,3\naviwrite 2\naviwrite 1", write_failed},
    };
    for (const auto& c : cases) {
        auto bad = test::run_game("*define\ngame\n*start\n" + c.script + "\nend\n");
        ASSERT_TRUE(bad->failed) << c.script;
        EXPECT_EQ(bad->error_message, c.message) << c.script;
    }
}

} // namespace
} // namespace velmor
