// The plug-in interface: the sample plug-ins from scripts, the layers' life cycle, the exports
// with bad arguments, and the executable's dynamic symbols.
#include "core/cp932.h"
#include "graphics/image_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace velmor {
namespace {

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string sample(const char* name) {
    return file_bytes(std::string(VELMOR_SAMPLE_PLUGINS) + "/" + name + ".so");
}

// Left half grey 0x404040, right half 0x808080: the old picture. New: blue.
uint32_t old_at(int x, int) {
    return x < 320 ? 0x404040u : 0x808080u;
}
constexpr uint32_t new_colour = 0x2040c0u;
constexpr uint32_t box_colour = 0xff0000u; // the layer sample's rectangle as the scripts set it

const test::Files& files() {
    static const test::Files f = [] {
        test::Pixels old(640 * 480);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) old[static_cast<size_t>(y * 640 + x)] = old_at(x, y);
        return test::Files{
            {"command_sample.so", sample("command_sample")},
            {"layer_sample.so", sample("layer_sample")},
            {"effect_sample.so", sample("effect_sample")},
            {"probe.so", file_bytes(VELMOR_EXPORT_PROBE)},
            {"old.bmp", test::make_bmp(640, 480, old)},
            {"new.bmp", test::make_bmp(640, 480, test::solid(640, 480, new_colour))},
            {"two.bmp", test::make_bmp(40, 30, test::strip(40, 30, {0x00ff00, 0x0000ff}))},
        };
    }();
    return f;
}

std::string game(const std::string& body, const std::string& define = "") {
    return "*define\n" + define + "game\n*start\n" + body + "end\n";
}

std::unique_ptr<test::GameRun> run(const std::string& script, const std::string& input = "") {
    return test::run_pictures(files(), script, input);
}

TEST(CommandPlugins, ResultsReachGetret) {
    auto r = run(game("exec_dll \"command_sample.dll/20\"\ngetret %1\ngetret $1\n"
                      "exec_dll \"COMMAND_SAMPLE.DLL/a/b\"\ngetret $2\n"
                      "exec_dll \"command_sample.dll\"\ngetret %3\ngetret $3\n"));
    ASSERT_FALSE(r->failed) << r->error_message;
    EXPECT_EQ(r->num(1), 21);
    EXPECT_EQ(r->str(1), "got 20");
    EXPECT_EQ(r->str(2), "got a/b"); // everything after the first slash
    EXPECT_EQ(r->num(3), 1);         // no slash: an empty parameter
    EXPECT_EQ(r->str(3), "got ");
}

TEST(CommandPlugins, Errors) {
    struct Case {
        const char* body;
        const char* define;
        const char* message; // the start of it
    };
    const std::string long_name(256, 'a');
    const Case cases[] = {
        {"exec_dll \"missing.dll/1\"\n", "", "exec_dllへのDLL指定が不正です: missing.dll"},
        {"exec_dll \"old.bmp\"\n", "", "exec_dllへのDLL指定が不正です: old.bmp"},
        {"exec_dll \"layer_sample.dll\"\n", "", "exec_dllへのDLL指定が不正です: layer_sample.dll"},
        // The path ends at the first slash; a game names subfolders with backslashes.
        {"exec_dll \"../probe.dll\"\n", "", "exec_dllへのDLL指定が不正です: .."},
        {"exec_dll \"..\\probe.dll\"\n", "", "exec_dllへのDLL指定が不正です: ..\\probe.dll"},
        {"exec_dll \"/usr/lib/x86_64-linux-gnu/libc.so.6\"\n", "", "exec_dllへのDLL指定が不正です"},
        {"", "setlayer 32,0,\"layer_sample.dll\"\n", "レイヤ番号が不正です"},
        {"", "setlayer -1,0,\"layer_sample.dll\"\n", "レイヤ番号が不正です"},
        {"layermessage 4,\"x\"\n", "", "そのレイヤにはメッセージ関数がありません。"},
        {"layermessage 40,\"x\"\n", "", "レイヤ番号が不正です"},
        {"exec_dll \"probe.dll/syscall:bogus\"\n", "", "システムコールの文字列が不正です。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = run(game(c.body, c.define));
        ASSERT_TRUE(r->failed);
        EXPECT_EQ(r->error_title, "エラー");
        EXPECT_EQ(r->error_message.rfind(c.message, 0), 0u) << r->error_message;
    }
    for (const std::string& text :
         {"exec_dll \"" + long_name + "\"\n", "exec_dll \"x.dll/" + long_name + "\"\n"}) {
        auto r = run(game(text));
        ASSERT_TRUE(r->failed);
        EXPECT_EQ(r->error_message.rfind("DLL名が長すぎます", 0), 0u) << r->error_message;
    }
    auto r = run(game("", "setlayer 0,0,\"" + long_name + ".dll\"\n"));
    ASSERT_TRUE(r->failed);
    EXPECT_EQ(r->error_message.rfind("DLL名が長すぎます", 0), 0u) << r->error_message;
    // A missing layer library is no error: the layer does nothing.
    auto quiet = run(game("lsp 1,\"*0\"\nprint 1\nwait 300\n", "setlayer 0,50,\"missing.dll\"\n"));
    EXPECT_FALSE(quiet->failed) << quiet->error_message;
}

TEST(CommandPlugins, ExecWordRunsOneCommand) {
    auto r = run(game("exec_dll \"probe.dll/exec:mov %5,7 : mov %6,8\"\nmov %7,9\n"
                      "exec_dll \"probe.dll/exec:goto *there\"\nmov %8,1\n*there\n"
                      "exec_dll \"probe.dll/exec:bg white,1\"\nmov %10,2\n"));
    ASSERT_FALSE(r->failed) << r->error_message;
    EXPECT_EQ(r->num(5), 7);
    EXPECT_EQ(r->num(6), 0); // only the first command runs
    EXPECT_EQ(r->num(7), 9); // and the script goes on where it was
    EXPECT_EQ(r->num(8), 0); // a jump stands
    EXPECT_EQ(r->num(10), 2);
    EXPECT_EQ(test::shown_frame(r->engine()).at(5, 5), 0xffffffu);
}

TEST(CommandPlugins, ExportsRefuseBadArguments) {
    // Sprite 2 with a picture, sprite 3 a layer sprite without one; every bad call is a no-op.
    auto r = run(game("lsp 2,\"two.bmp\",10,10\nlsp 3,\"*5\"\nprint 1\nmov %9,0\n"
                      "exec_dll \"probe.dll/bad\"\ngetret %1\n"
                      "exec_dll \"probe.dll/window\"\ngetret %2\n"
                      "exec_dll \"probe.dll/dib\"\ngetret %3\ngetret $3\n"));
    ASSERT_FALSE(r->failed) << r->error_message;
    EXPECT_EQ(r->num(1), 4 * 4 + 2 + 4 + 3 + 1);
    EXPECT_EQ(r->num(9), 0); // the over-long statement did not run
    // Each refusal leaves a line for the debug log.
    const std::string& log = r->engine().debug.text;
    EXPECT_NE(log.find("plug-in: VlmrExecWord ignored: the text is longer than the scratch zone"),
              std::string::npos)
        << log;
    EXPECT_EQ(r->num(2), 1);
    EXPECT_EQ(r->num(3), 40 * 1000 + 30);
    EXPECT_EQ(r->str(3), "120 0"); // 40 * 3 bytes a row; bottom-left pixel blue 0
}

TEST(CommandPlugins, KeysAndThePointerAsThePlayerLeavesThem) {
    auto r = run(game("lrclick\nexec_dll \"probe.dll/key:shift\"\ngetret %1\n"
                      "exec_dll \"probe.dll/key:NOSUCHKEY\"\ngetret %2\n"
                      "exec_dll \"probe.dll/mouse\"\ngetret %3\ngetret $3\n"
                      "lrclick\nexec_dll \"probe.dll/mouse\"\ngetret %4\ngetret $4\n"),
                 "keydown SHIFT\nmove 123 45\nclick\nmove 700 10\nrclick\n");
    ASSERT_FALSE(r->failed) << r->error_message;
    EXPECT_EQ(r->num(1), 1) << "Shift is held";
    EXPECT_EQ(r->num(2), 0);
    EXPECT_EQ(r->num(3), 123);
    EXPECT_EQ(r->str(3), "45");
    EXPECT_EQ(r->num(4), -1) << "past the screen's right edge";
    EXPECT_EQ(r->str(4), "-1");
}

TEST(CommandPlugins, ExportsEndTheGame) {
    // "end" from inside a plug-in: the engine stops once the call has returned.
    auto r = run(game("exec_dll \"probe.dll/syscall:end\"\nmov %1,5\nunreachable\n"));
    EXPECT_FALSE(r->failed) << r->error_message;
    auto off = run(game("exec_dll \"probe.dll/syscall:skipoff\"\ngetret %1\n"));
    ASSERT_FALSE(off->failed) << off->error_message;
    EXPECT_EQ(off->num(1), 2);
}

// Where the layer sample's rectangle (rows 40..87) stands in a frame: its left column on row 45,
// or -1.
int box_left(const test::Frame& f) {
    for (int x = 0; x < f.width; ++x)
        if (f.at(x, 45) == box_colour) return x;
    return -1;
}

TEST(LayerPlugins, RectangleMovesWithTheTimer) {
    test::TempDir shots;
    const auto first = shots.path() / "first.png", second = shots.path() / "second.png";
    // Sprite 1 lies on top of the layer sprite 9 and covers the rectangle's rows 50..79 at its
    // start; sprite 20 lies behind it.
    auto r = run(game("bg \"old.bmp\",1\nlsp 9,\"*0\"\nlsp 1,\":c;two.bmp\",20,50\n"
                      "lsp 20,\":c;two.bmp\",40,20\nprint 1\nwait 2000\n"
                      "layermessage 0,\"where\"\ngetret %1\ngetret $1\n",
                      "setlayer 0,100,\"layer_sample.dll/ff0000\"\n"),
                 "wait 250\nshot " + first.string() + "\nwait 300\nshot " + second.string() + "\n");
    ASSERT_FALSE(r->failed) << r->error_message;
    const test::Frame a = test::read_png_frame(first), b = test::read_png_frame(second);
    test::expect_golden("layer_timer_first", a, "tests/ext/golden");
    test::expect_golden("layer_timer_second", b, "tests/ext/golden");
    const int x1 = box_left(a), x2 = box_left(b);
    ASSERT_GT(x1, 0);
    EXPECT_EQ(x1 % 8, 0);
    EXPECT_EQ(x2 - x1, 24); // three timer steps of 100 ms, 8 pixels each
    // Left of the rectangle the background; sprite 1 over it, the rectangle over sprite 20.
    EXPECT_EQ(a.at(x1 - 1, 45), old_at(x1 - 1, 45));
    EXPECT_EQ(a.at(x1 + 5, 60), 0x00ff00u);
    EXPECT_EQ(a.at(x1 + 50, 60), box_colour);
    EXPECT_EQ(a.at(x1 + 30, 45), box_colour);
    EXPECT_EQ(a.at(x1 + 30, 39), 0x00ff00u);
    EXPECT_EQ(r->num(1) % 8, 0);
    EXPECT_EQ(r->str(1), "at " + std::to_string(r->num(1)));
}

TEST(LayerPlugins, TwoSpritesOfOneLayerShareItsTimer) {
    auto where = [](const std::string& sprites) {
        auto r = run(game(sprites + "print 1\nwait 1000\nlayermessage 0,\"where\"\ngetret %1\n",
                          "setlayer 0,100,\"layer_sample.dll/ff0000\"\n"));
        EXPECT_FALSE(r->failed) << r->error_message;
        return r->num(1);
    };
    const int32_t one = where("lsp 9,\"*0\"\n");
    EXPECT_GT(one, 0);
    EXPECT_EQ(where("lsp 9,\"*0\"\nlsp 12,\"*0\"\n"), one);
}

TEST(LayerPlugins, HiddenOrUntimedLayersGetNoTimer) {
    const std::pair<const char*, const char*> cases[] = {
        {"setlayer 0,0,\"layer_sample.dll/ff0000\"\n", "lsp 9,\"*0\"\n"}, // interval 0
        {"setlayer 0,100,\"layer_sample.dll/ff0000\"\n", "lsph 9,\"*0\"\n"},
    };
    for (const auto& [define, body] : cases) {
        SCOPED_TRACE(body);
        auto r = run(
            game(std::string(body) + "print 1\nwait 1000\nlayermessage 0,\"where\"\ngetret %1\n", define));
        ASSERT_FALSE(r->failed) << r->error_message;
        EXPECT_EQ(r->num(1), 0);
    }
}

// The velmor binary on a game folder with the fixtures: what a player's run does.
test::RunResult run_binary(const test::TempDir& dir, const std::string& script,
                           const std::string& input = "") {
    for (const auto& [name, bytes] : files()) dir.write(name, bytes);
    dir.write("0.txt", utf8_to_cp932(script));
    std::vector<std::string> args = {"--headless"};
    if (!input.empty()) args.insert(args.end(), {"--input", dir.write("input.txt", input).string()});
    args.push_back(dir.path().string());
    return test::run_velmor(args);
}

TEST(LayerPlugins, FinalizedOnEveryWayOut) {
    struct Case {
        const char* body;
        const char* input;
        int status;
    };
    const Case cases[] = {
        {"end\n", "", 0},
        {"not_a_command\n", "", 1},
        {"exec_dll \"probe.dll/exec:goto *nowhere\"\n", "", 1},
        {"exec_dll \"probe.dll/syscall:end\"\n", "", 0},
        {"click\n", "close\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        test::TempDir dir;
        const auto r = run_binary(dir, game(c.body, "setlayer 3,0,\"probe.dll/finalized.txt\"\n"), c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(dir.read("finalized.txt"), "finalized\n");
    }
    // An error inside a plug-in's statement is told as an external call's.
    test::TempDir dir;
    const auto r = run_binary(dir, game("exec_dll \"probe.dll/exec:goto *nowhere\"\n"));
    EXPECT_NE(r.err.find("RADada呼び出し:goto *nowhere"), std::string::npos) << r.err;
}

TEST(EffectPlugins, SampleWipeAtItsMiddle) {
    test::TempDir shots;
    const auto file = shots.path() / "middle.png";
    auto r = run(game("bg \"old.bmp\",1\nbg \"new.bmp\",99,1000,\"effect_sample.dll\"\n"),
                 "wait 550\nshot " + file.string() + "\n");
    ASSERT_FALSE(r->failed) << r->error_message;
    const test::Frame f = test::read_png_frame(file);
    test::expect_golden("effect_sample_middle", f, "tests/ext/golden");
    // Whole steps of 64 columns: the left part new, the right part old, on every row.
    int edge = 0;
    while (edge < 640 && f.at(edge, 0) == new_colour) ++edge;
    EXPECT_EQ(edge % 64, 0);
    EXPECT_GE(edge, 256);
    EXPECT_LE(edge, 384);
    for (int y : {0, 239, 479}) {
        EXPECT_EQ(f.at(edge - 1, y), new_colour);
        EXPECT_EQ(f.at(edge, y), old_at(edge, y));
    }
    EXPECT_EQ(test::shown_frame(r->engine()).at(639, 479), new_colour);
}

// The executable's dynamic symbols: the 28 exports are its only functions besides `main`; the
// rest are C++ library symbols the linker must keep visible to the shared libraries.
TEST(PluginExports, DynamicSymbolsAreTheExports) {
    FILE* p = popen(("nm -D --defined-only " + std::string(VELMOR_BINARY)).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> functions;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream in(line);
        std::string address, type, name;
        if (!(in >> address >> type >> name) || type != "T") continue;
        if (name.rfind("__", 0) == 0) continue; // a sanitizer's runtime
        functions.insert(name);
    }
    ASSERT_EQ(pclose(p), 0);
    const std::set<std::string> expected = {"AllocDIB",
                                            "BltBGTo",
                                            "BltSpriteTo",
                                            "DrawBG",
                                            "DrawBG2",
                                            "DrawClear",
                                            "DrawFill",
                                            "DrawSP",
                                            "DrawSP2",
                                            "FreeDIB",
                                            "GetSpriteCellNum",
                                            "GetSpriteDIB",
                                            "GetSpriteData",
                                            "VL2GetFile",
                                            "VLAGetFile",
                                            "VlmrDoEvents",
                                            "VlmrExecWord",
                                            "VlmrGetDestDC",
                                            "VlmrGetFontType",
                                            "VlmrGetKey",
                                            "VlmrGetMouse",
                                            "VlmrGetSrcDC",
                                            "VlmrGetWindow",
                                            "VlmrGetWindowSize",
                                            "VlmrRefreshWindow",
                                            "VlmrSystemCall",
                                            "VlmrUpdateSrcDC",
                                            "RenderSprite",
                                            "main"};
    EXPECT_EQ(expected.size(), 29u);
    EXPECT_EQ(functions, expected);
}

} // namespace
} // namespace velmor
