// Transition effects: frames at chosen virtual times, end states, durations on the virtual clock,
// the effect settings, errors, the plug-in effect, the window effect, the shakes and the blend loops.
#include "graphics/effect_kernels.h"
#include "graphics/effects.h"
#include "graphics/image_fixtures.h"

#include "core/cp932.h"
#include "core/error_report.h"
#include "core/lifecycle.h"
#include "ext/dll_cache.h"
#include "ext/plugins/test_plugin.h"
#include "graphics/composition.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

namespace velmor {
namespace {

using test::Files;
using test::Frame;
using test::Pixels;

Pixels paint(int w, int h, const std::function<uint32_t(int, int)>& f) {
    Pixels p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[static_cast<size_t>(y * w + x)] = f(x, y);
    return p;
}

// The old picture: a smooth two-way gradient. The new one: 40-pixel checks of two colours.
uint32_t old_at(int x, int y, int w = 640, int h = 480) {
    return static_cast<uint32_t>(x * 255 / (w - 1)) << 16 | static_cast<uint32_t>(y * 255 / (h - 1)) << 8 |
           0x40;
}
uint32_t new_at(int x, int y) {
    return (x / 40 + y / 40) % 2 ? 0x2040c0u : 0xe0c020u;
}

const Files& pictures() {
    static const Files files = {
        {"old.bmp", test::make_bmp(640, 480, paint(640, 480, [](int x, int y) { return old_at(x, y); }))},
        {"new.bmp", test::make_bmp(640, 480, paint(640, 480, new_at))},
        {"small_old.bmp",
         test::make_bmp(320, 240, paint(320, 240, [](int x, int y) { return old_at(x, y, 320, 240); }))},
        {"small_new.bmp", test::make_bmp(320, 240, paint(320, 240, new_at))},
        // A diagonal ramp tile: the mask effects sweep from the top-left of every tile.
        {"mask.bmp", test::make_bmp(64, 64,
                                    paint(64, 64,
                                          [](int x, int y) {
                                              return static_cast<uint32_t>((x + y) * 255 / 126) * 0x010101u;
                                          }))},
        {"dot.bmp", test::make_bmp(40, 30, test::solid(40, 30, 0xffffff))},
    };
    return files;
}

std::string game(const std::string& body, const std::string& define = "", const std::string& header = "") {
    return header + "*define\n" + define + "game\n*start\n" + body + "end\n";
}

// The old picture shown at once, then `effect` to the new one (the tail of `bg`).
std::string transition(const std::string& effect) {
    return "bg \"old.bmp\",1\nbg \"new.bmp\"," + effect + "\n";
}

void expect_picture(const Frame& f, const std::function<uint32_t(int, int)>& want, const std::string& what) {
    ASSERT_EQ(f.width, 640) << what;
    int wrong = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) wrong += f.at(x, y) != want(x, y);
    EXPECT_EQ(wrong, 0) << what;
}

// A scripted shot `ms` after the first message the effect pumps (its first step).
Frame shot_at(const std::string& script, int ms) {
    test::TempDir shots;
    const auto file = shots.path() / "frame.png";
    auto run = test::run_pictures(pictures(), script,
                                  "wait " + std::to_string(ms) + "\nshot " + file.string() + "\n");
    EXPECT_FALSE(run->failed) << run->error_message;
    return test::read_png_frame(file);
}

TEST(Effects, FramesAtChosenTimes) {
    struct Case {
        const char* golden;
        const char* effect;
        int ms;
    };
    const Case cases[] = {
        {"effect_blinds_step", "2,1600", 450},  // steps 0..5 shown: columns x % 16 <= 5
        {"effect_wipe_step", "6,4800", 1250},   // 100 ms steps
        {"effect_cross_fade", "10,2560", 1000}, // level 1 + t / 10
        {"effect_mosaic_40", "16,1000", 250},   // blocks 5, 10, 20, then 40 on screen
        {"effect_mask_wipe", "15,2560,\"mask.bmp\"", 1000},
        {"effect_soft_mask", "18,2560,\"mask.bmp\"", 1000},
        {"effect_scroll_left", "12,640", 300}, // 8 ms steps of 8 columns
        {"effect_mosaic_in", "17,1000", 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        test::expect_golden(c.golden, shot_at(game(transition(c.effect)), c.ms));
    }
}

TEST(Effects, StepGeometry) {
    // Blinds: after steps k = 0..5 the columns left + k (mod 16) show the new picture.
    expect_picture(
        shot_at(game(transition("2,1600")), 450),
        [](int x, int y) { return x % 16 <= 5 ? new_at(x, y) : old_at(x, y); }, "blinds");
    // Upward blinds start at row 15 of every 16.
    expect_picture(
        shot_at(game(transition("5,1600")), 50),
        [](int x, int y) { return y % 16 >= 14 ? new_at(x, y) : old_at(x, y); }, "blinds up");
    // Soft wipe: after steps 0..s, block b shows its columns c <= s - b.
    expect_picture(
        shot_at(game(transition("6,4800")), 1250),
        [](int x, int y) { return x % 24 <= 13 - x / 24 ? new_at(x, y) : old_at(x, y); }, "wipe");
    // Mosaic out at 40: every block has the colour of its bottom-left pixel, counted from the bottom.
    expect_picture(
        shot_at(game(transition("16,1000")), 250),
        [](int x, int y) {
            const int from_bottom = 479 - y;
            return old_at(x - x % 40, 479 - (from_bottom - from_bottom % 40));
        },
        "mosaic");
    // Cross-fade: the shot after level v = 101 (t = 1000) was drawn on the odd bytes of an odd
    // frame; every byte holds T[new][u] + T[old][255 - u] for a level u of the last two frames.
    const Frame f = shot_at(game(transition("10,2560")), 1000);
    const MulTable& t = mul_table();
    for (int x : {0, 100, 333, 639}) {
        const uint32_t n = new_at(x, 200), o = old_at(x, 200), got = f.at(x, 200);
        for (int shift : {0, 8, 16}) {
            const uint8_t nb = static_cast<uint8_t>(n >> shift), ob = static_cast<uint8_t>(o >> shift);
            const int g = static_cast<int>((got >> shift) & 0xff);
            const bool at_level = g == t[nb][101] + t[ob][154] || g == t[nb][100] + t[ob][155];
            EXPECT_TRUE(at_level) << "x " << x << " byte " << shift / 8 << ": " << g;
        }
    }
}

TEST(Effects, EveryTypeEndsOnTheNewPicture) {
    const char* const effects[] = {"1",
                                   "2,320",
                                   "3,320",
                                   "4,320",
                                   "5,320",
                                   "6,320",
                                   "7,320",
                                   "8,320",
                                   "9,320",
                                   "10,320",
                                   "11,320",
                                   "12,320",
                                   "13,320",
                                   "14,320",
                                   "17,320",
                                   "15,320,\"mask.bmp\"",
                                   "18,320,\"mask.bmp\"",
                                   "2,0",
                                   "10,0",
                                   "18,0,\"mask.bmp\""};
    for (const char* e : effects) {
        auto run = test::run_pictures(pictures(), game(transition(e)));
        ASSERT_FALSE(run->failed) << e << ": " << run->error_message;
        expect_picture(test::shown_frame(run->engine()), new_at, e);
        EXPECT_TRUE(run->engine().graphics.dirty.empty()) << e;
    }
}

TEST(Effects, MosaicOutAndHoldKeepTheNewPictureWaiting) {
    auto held = test::run_pictures(pictures(), game(transition("90,300")));
    ASSERT_FALSE(held->failed) << held->error_message;
    expect_picture(
        test::shown_frame(held->engine()), [](int x, int y) { return old_at(x, y); }, "hold");
    const Rect all{0, 0, 639, 479};
    EXPECT_EQ(std::tuple(held->engine().graphics.dirty.left, held->engine().graphics.dirty.right,
                         held->engine().graphics.dirty.bottom),
              std::tuple(all.left, all.right, all.bottom));
    // Mosaic out leaves the old picture in 160-pixel blocks; a following mosaic in shows the new one.
    auto out = test::run_pictures(pictures(), game(transition("16,300")));
    ASSERT_FALSE(out->failed) << out->error_message;
    expect_picture(
        test::shown_frame(out->engine()),
        [](int x, int y) { return old_at(x - x % 160, 479 - (479 - y) / 160 * 160); }, "mosaic out");
    auto in = test::run_pictures(pictures(), game(transition("16,300") + "print 17,300\n"));
    ASSERT_FALSE(in->failed) << in->error_message;
    expect_picture(test::shown_frame(in->engine()), new_at, "mosaic in");
}

TEST(Effects, OnlyTheDirtyRectangleChangesButScrollsMoveEverything) {
    // A 40 x 30 picture at the centre position: (300, 450) to (341, 481) becomes dirty.
    const std::string body = "bg \"old.bmp\",1\nld c,\":c;dot.bmp\",";
    auto fade = test::run_pictures(pictures(), game(body + "10,200\n"));
    ASSERT_FALSE(fade->failed) << fade->error_message;
    expect_picture(
        test::shown_frame(fade->engine()),
        [](int x, int y) { return x >= 300 && x < 340 && y >= 450 ? 0xffffffu : old_at(x, y); },
        "cross-fade in the rectangle");
    // Mid-scroll the whole old picture has moved left, not only the changed rectangle.
    const Frame f = shot_at(game(body + "12,640\n"), 300);
    EXPECT_NE(f.at(0, 10), old_at(0, 10));
    bool found = false;
    for (int s = 8; s < 640 && !found; s += 8)
        found = f.at(0, 10) == old_at(s, 10) && f.at(100, 10) == old_at(s + 100, 10);
    EXPECT_TRUE(found);
}

// Engine time of `effect` (the tail of `bg`) after `define` and `setup`, with `input` scripted.
int32_t duration_of(const std::string& effect, const std::string& define = "", const std::string& setup = "",
                    const std::string& input = "", const std::string& header = "") {
    const bool small = !header.empty();
    const std::string body = setup + (small ? "bg \"small_old.bmp\",1\n" : "bg \"old.bmp\",1\n") +
                             "resettimer\nbg \"" + (small ? "small_new.bmp" : "new.bmp") + "\"," + effect +
                             "\ngettimer %1\n";
    auto run = test::run_pictures(pictures(), game(body, define, header), input);
    EXPECT_FALSE(run->failed) << effect << ": " << run->error_message;
    return run->engine().vars.numbers[1];
}

TEST(Effects, DurationsOnTheVirtualClock) {
    struct Case {
        const char* effect;
        const char* define;
        const char* setup;
        const char* input;
        int32_t ms;
    };
    // `wait 10` lets the scripted input in before the effect: the Ctrl key or the skip menu.
    const Case cases[] = {
        {"1", "", "", "", 0},
        {"2,1600", "", "", "", 1600 + 30}, // 16 steps of 100 ms and the blank
        {"2,1600", "", "seteffectspeed 1\n", "", 800 + 30},
        {"2,1600", "", "seteffectspeed 2\n", "", 0},
        {"2,1600", "", "wait 10\n", "keydown CTRL\n", 192 + 30}, // d / 8 = 200: steps of 12
        {"2,1600", "effectcut\n", "wait 10\n", "keydown CTRL\n", 0},
        {"2,1600", "", "wait 10\n", "menu 40006\n", 192 + 30}, // the skip mode of the menu
        {"2,1600", "effectblank 0\n", "", "", 1600},
        {"2,1600", "effectblank 200\n", "", "", 1600 + 200},
        {"6,640", "", "", "", 49 * 13 + 30}, // 49 steps of 640 / 48
        {"8,480", "", "", "", 43 * 11 + 30}, // i = 0..1008 by 24: 43 steps of 480 / 42
        {"10,1000", "", "", "", 993 + 30},   // level 255 at 254 * 1000 / 256
        {"10,255", "", "", "", 254 + 30},    // about one level per millisecond
        {"10,100", "", "", "", 100 + 30},    // shorter than 256 levels still ends at 255
        {"10,0", "", "", "", 30},
        {"11,640", "", "", "", 640 + 30}, // 80 steps of 8 ms
        {"13,960", "", "", "", 960 + 30}, // 80 steps of 12 ms
        {"15,512,\"mask.bmp\"", "", "", "", 508 + 30},
        {"18,512,\"mask.bmp\"", "", "", "", 511 + 30},
        {"16,1000", "", "", "", 600 + 30}, // 5..160: six steps of d / 10
        {"17,1000", "", "", "", 600 + 30},
        {"90,1000", "", "", "", 1000 + 30},
        {"2,-500", "", "", "", 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(duration_of(c.effect, c.define, c.setup, c.input), c.ms)
            << c.effect << " / " << c.define << c.setup << c.input;
    // Below 640 pixels mosaics stop at 80 and take twice d / 10 per step.
    EXPECT_EQ(duration_of("16,1000", "", "", "", ";mode320\n"), 5 * 200 + 30);
    // Table slots carry their duration; `effect n,1` reads nothing more.
    EXPECT_EQ(duration_of("5", "effect 5,4,800\n"), 800 + 30);
    EXPECT_EQ(duration_of("5", "effect 5,1\n"), 0);
}

TEST(Effects, LevelFadesShowNoMoreFramesThanTheDisplayPaints) {
    struct Result {
        uint64_t presents;
        uint32_t end_ms;
    };
    auto fade = [](const char* effect, uint32_t interval) {
        test::TempDir dir;
        dir.write("mask.bmp", test::make_bmp(64, 64, test::solid(64, 64, 0x808080)));
        dir.write("0.txt", std::string("*define\ngame\n*start\nbg \"#ff0000\",") + effect + "\nend\n");
        PlatformOptions o;
        o.headless = true;
        o.frame_interval_ms = interval;
        auto platform = make_platform(o);
        Engine e(*platform, Paths{dir.path(), dir.path(), dir.path()});
        outer_loop(e);
        return Result{e.presented.presents, platform->now_ms()};
    };
    for (const char* effect : {"10,1000", "15,1000,\"mask.bmp\"", "18,1000,\"mask.bmp\""}) {
        const Result every = fade(effect, 0), paced = fade(effect, 16);
        EXPECT_GT(every.presents, 250u) << effect << ": headless keeps a frame per level";
        EXPECT_LE(paced.presents, 1000u / 16 + 4) << effect;
        EXPECT_GE(paced.presents, 1000u / 16 - 4) << effect;
        // The fade takes its time either way, give or take one paint.
        EXPECT_NEAR(static_cast<double>(paced.end_ms), every.end_ms, 16.0) << effect;
    }
}

TEST(Effects, AClickEndsTheEffectWhenClickSkipIsOn) {
    auto clicked = [](const std::string& setup) {
        auto run = test::run_pictures(pictures(),
                                      game(setup + "bg \"old.bmp\",1\nresettimer\nbg \"new.bmp\",10,4000\n"
                                                   "gettimer %1\n"),
                                      "wait 300\nclick 10 10\n");
        EXPECT_FALSE(run->failed) << run->error_message;
        return std::pair(run->engine().vars.numbers[1], test::shown_frame(run->engine()));
    };
    auto [ms, frame] = clicked("");
    EXPECT_LT(ms, 1000);
    expect_picture(frame, new_at, "ended by the click");
    EXPECT_EQ(clicked("effectskip 0\n").first, 3969 + 30); // level 255 at 254 * 4000 / 256
    // A click trap still sees the click that ended the effect.
    auto trapped =
        test::run_pictures(pictures(),
                           "*define\ngame\n*start\ntrap *hit\nbg \"new.bmp\",10,4000\nmov %1,1\nend\n"
                           "*hit\nmov %1,2\nend\n",
                           "wait 300\nclick 10 10\n");
    ASSERT_FALSE(trapped->failed) << trapped->error_message;
    EXPECT_EQ(trapped->engine().vars.numbers[1], 2);
}

TEST(Effects, Settings) {
    auto run =
        test::run_pictures(pictures(), game("seteffectspeed 2\ngeteffectspeed %3\neffectskip 0\n"
                                            "windoweffect 18,300,\"mask.bmp\"\n",
                                            "effect 7,15,500,\"mask.bmp\"\neffect 8,99,200,\"fx.dll/p\"\n"
                                            "effect 9,10,100\neffectblank 5\neffectcut\n"));
    ASSERT_FALSE(run->failed) << run->error_message;
    const GraphicsState& g = run->engine().graphics;
    EXPECT_EQ(run->engine().vars.numbers[3], 2);
    EXPECT_EQ(std::tuple(g.effect.speed, g.effect.click_skip, g.effect.cut, g.effect.blank),
              std::tuple(2, false, true, 5));
    EXPECT_EQ(std::tuple(g.effect.window.type, g.effect.window.duration, g.effect.window.image),
              std::tuple(18, 300, std::string("mask.bmp")));
    EXPECT_EQ(std::tuple(g.effects[7].type, g.effects[7].duration, g.effects[7].image),
              std::tuple(15, 500, std::string("mask.bmp")));
    EXPECT_EQ(g.effects[8].image, "fx.dll/p");
    EXPECT_EQ(std::tuple(g.effects[9].type, g.effects[9].duration, g.effects[9].image),
              std::tuple(10, 100, std::string()));
    EXPECT_EQ(std::tuple(g.effects[0].type, g.effects[1].type, g.effects[2].type), std::tuple(0, 1, -1));
}

TEST(Effects, Errors) {
    struct Case {
        const char* define;
        const char* body;
        const char* title;
        const char* message;
    };
    const char* const range = "effect命令の第一パラメータは2～255です。";
    const char* const image = "エフェクトの三番目の画像指定がありません。";
    const char* const number = "不正なエフェクト番号です。EFFECT命令をチェックしてください。";
    const Case cases[] = {
        {"", "print 7\n", "エラー", "未定義のエフェクトを使いました"},
        {"", "print 256\n", "エラー", "未定義のエフェクトを使いました"},
        {"", "print -1,100\n", "エラー", "未定義のエフェクトを使いました"},
        {"effect 1,2,100\n", "", "パラメータエラー", range},
        {"effect 256,2,100\n", "", "パラメータエラー", range},
        {"", "print 20,100\n", "エラー", number},
        {"", "print 91,100\n", "エラー", number},
        {"", "print 15,100\n", "エラー", image},
        {"effect 5,18,100,\"\"\n", "print 5\n", "エラー", image},
        {"", "seteffectspeed 1\nprint 18,100\n", "エラー", image},
        {"", "print 15,100,\"nothere.bmp\"\n", "ロードエラー", "ファイルnothere.bmpを開けません。"},
        {"", "geteffectspeed 5\n", "構文エラー", "geteffectspeedの第一引数は数字変数です。"},
        {"", "print 99,100,\"nofx.dll/abc\"\n", "エラー", "エフェクトに指定したDLLが不正です"},
    };
    for (const auto& c : cases) {
        auto run = test::run_pictures(pictures(), game(c.body, c.define));
        ASSERT_TRUE(run->failed) << c.define << c.body;
        EXPECT_EQ(run->error_title, c.title) << c.define << c.body;
        EXPECT_EQ(run->error_message, c.message) << c.define << c.body;
    }
    // Instant effects need no mask: speed 2 turns the type into 1 first.
    auto instant = test::run_pictures(pictures(), game("seteffectspeed 2\nprint 15,100\n"));
    EXPECT_FALSE(instant->failed) << instant->error_message;
}

// An engine with 640 x 480 screen surfaces: old picture shown, new one composed.
struct Screen {
    test::TempDir dir;
    test::EngineFixture fixture{dir.path()};
    Engine& engine = *fixture.engine;
    Screen() {
        engine.script.screen_width = 640;
        engine.script.screen_height = 480;
        create_screen_surfaces(engine);
        graphics_load_defaults(engine);
        engine.graphics.display.fill(10, 20, 30);
        engine.graphics.composition.fill(200, 100, 50);
    }
    uint32_t ms(const std::function<void()>& f) {
        const uint32_t start = engine.platform.now_ms();
        f();
        return engine.platform.now_ms() - start;
    }
};

TEST(Effects, AMaskThatLoadsEmptyIsTheMissingImageError) {
    for (int type : {15, 18}) {
        Screen s;
        s.engine.graphics.images.no_load_error = true;
        try {
            run_transition(s.engine, type, 500, "nothere.bmp", std::nullopt);
            ADD_FAILURE() << type << ": no error";
        } catch (const ScriptError& e) {
            EXPECT_EQ(cp932_to_utf8(e.message), "エフェクトの三番目の画像指定がありません。");
        }
    }
}

TEST(Effects, WindowEffectShowsTheAreaAndKeepsWhatElseIsDirty) {
    Screen s;
    GraphicsState& g = s.engine.graphics;
    g.background.surface->fill(0, 0, 255);
    g.dirty = {0, 0, 9, 9};
    g.effect.window = {10, 500, {}};
    EXPECT_EQ(s.ms([&] { run_window_effect(s.engine, {100, 400, 639, 479}); }), 497u + 30u);
    EXPECT_EQ(std::tuple(g.dirty.left, g.dirty.top, g.dirty.right, g.dirty.bottom), std::tuple(0, 0, 9, 9));
    const Frame f = test::shown_frame(s.engine);
    EXPECT_EQ(f.at(200, 450), 0xff0000u); // the refreshed window area
    EXPECT_EQ(f.at(200, 100), 0x1e140au); // the rest still shows the old picture
    // The default window effect is instant.
    Screen plain;
    EXPECT_EQ(plain.ms([&] { run_window_effect(plain.engine, {0, 0, 99, 99}); }), 0u);
}

TEST(Effects, PluginEffect) {
    Files files = pictures();
    {
        std::ifstream in(VELMOR_TEST_PLUGIN, std::ios::binary);
        files.emplace_back("fx.so", std::string(std::istreambuf_iterator<char>(in), {}));
    }
    auto make = [&](const std::string& body) { return test::run_pictures(files, game(body)); };
    auto call_of = [](Engine& e) {
        auto get = reinterpret_cast<EffectCall* (*)()>(dll_function(e, "fx.dll", "velmor_test_effect_call"));
        return get ? *get() : EffectCall{};
    };
    const std::string timed =
        "bg \"old.bmp\",1\nresettimer\nld c,\":c;dot.bmp\",99,400,\"fx.dll/hello world\"\n"
        "gettimer %1\n";
    auto run = make(timed);
    ASSERT_FALSE(run->failed) << run->error_message;
    EffectCall call = call_of(run->engine());
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(std::vector<int>(call.rect, call.rect + 4), (std::vector<int>{300, 450, 341, 479}));
    EXPECT_EQ(std::string(call.parameter), "hello world");
    EXPECT_EQ(call.duration, 400);
    EXPECT_EQ(call.same_bits, 1);
    EXPECT_EQ(run->engine().vars.numbers[1],
              400 + 30); // the plug-in's own time on the engine clock, the blank
    EXPECT_TRUE(run->engine().graphics.dirty.empty());
    // Afterwards the new picture is shown over the rectangle, whatever the plug-in drew.
    EXPECT_EQ(test::shown_frame(run->engine()).at(320, 470), 0xffffffu);
    EXPECT_EQ(test::shown_frame(run->engine()).at(320, 300), old_at(320, 300));

    auto half = make("seteffectspeed 1\n" + timed);
    ASSERT_FALSE(half->failed) << half->error_message;
    EXPECT_EQ(call_of(half->engine()).duration, 200);
    // At speed 2 the plug-in is not called: the effect is instant.
    auto instant = make("seteffectspeed 2\n" + timed);
    ASSERT_FALSE(instant->failed) << instant->error_message;
    EXPECT_EQ(call_of(instant->engine()).calls, 0);
    EXPECT_EQ(instant->engine().vars.numbers[1], 0);
}

TEST(Effects, ShakesAndFlash) {
    struct Case {
        const char* command;
        int32_t ms;
    };
    const Case cases[] = {
        {"quake 5,1000", 1000}, {"quake 5,99", 0},     {"quakex 2,640", 640}, {"quakey 3,960", 960},
        {"quakex 0,1000", 0},   {"quakey -2,1000", 0}, {"flushout 270", 280}, {"yugami 0", 0},
        // Steps under a millisecond: one a millisecond, so a huge amplitude costs no more.
        {"quakey 100,1000", 1000}, {"quakex 2147483647,100", 100}, {"quakex 5,0", 0},
    };
    for (const auto& c : cases) {
        auto run = test::run_pictures(
            pictures(), game(std::string("bg \"old.bmp\",1\nresettimer\n") + c.command + "\ngettimer %1\n"));
        ASSERT_FALSE(run->failed) << c.command << ": " << run->error_message;
        EXPECT_EQ(run->engine().vars.numbers[1], c.ms) << c.command;
        const bool flash = std::string(c.command).rfind("quake", 0) != 0;
        // Shakes end on the unchanged display; the flash leaves everything white.
        expect_picture(
            test::shown_frame(run->engine()), [&](int x, int y) { return flash ? 0xffffffu : old_at(x, y); },
            c.command);
        if (flash) {
            EXPECT_TRUE(run->engine().graphics.background_load.tag.empty()) << "the next bg loads anew";
        }
    }
    // Mid-shake the picture is offset by a multiple of the amplitude, with black where it left.
    const Frame f = shot_at(game("bg \"old.bmp\",1\nquakex 4,1600\n"), 25);
    EXPECT_EQ(f.at(0, 0), 0u); // x = 16 at the second step: a black strip at the left
    EXPECT_EQ(f.at(16, 0), old_at(0, 0));
}

TEST(EffectKernels, MatchTheMultiplicationTable) {
    const MulTable& t = mul_table();
    std::mt19937 random(7);
    std::vector<uint8_t> fresh(100), old(100), mask(100), out(100), want(100);
    for (int round = 0; round < 200; ++round) {
        for (size_t i = 0; i < fresh.size(); ++i) {
            fresh[i] = static_cast<uint8_t>(random());
            old[i] = static_cast<uint8_t>(random());
            mask[i] = static_cast<uint8_t>(random());
            out[i] = want[i] = static_cast<uint8_t>(random());
        }
        const int begin = static_cast<int>(random() % 20), end = begin + static_cast<int>(random() % 80);
        const int v = round < 8 ? std::array{0, 1, 2, 127, 128, 254, 255, 255}[static_cast<size_t>(round)]
                                : static_cast<int>(random() % 256);
        const int parity = round % 2;
        for (int i = begin; i < end; ++i)
            if (i % 2 == parity) want[i] = static_cast<uint8_t>(t[fresh[i]][v] + t[old[i]][255 - v]);
        cross_fade_row(out.data(), fresh.data(), old.data(), begin, end, parity, v);
        ASSERT_EQ(out, want) << "cross-fade v " << v << " [" << begin << ", " << end << ") parity " << parity;
        const int level = static_cast<int>(random() % 520);
        for (int i = begin; i < end; ++i) {
            const int a = std::clamp(level - mask[i], 0, 255);
            want[i] = static_cast<uint8_t>(t[fresh[i]][a] + t[old[i]][255 - a]);
        }
        soft_mask_row(out.data(), fresh.data(), old.data(), mask.data(), begin, end, level);
        ASSERT_EQ(out, want) << "soft mask v " << level << " [" << begin << ", " << end << ")";
    }
}

} // namespace
} // namespace velmor
