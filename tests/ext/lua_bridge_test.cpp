// The Lua bridge: `luasub` commands, the callbacks, "system.lua", source preparation, errors,
// the registered functions with bad arguments, the sandbox, and a game scored in Lua.
#include "core/cp932.h"
#include "ext/lua_bridge.h"
#include "graphics/image_fixtures.h"
#include "support/archive_writer.h"
#include "support/test_support.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace velmor {
namespace {

// Wraps commands into a whole script: `define` lands before the `game` line, `body` after
// `*start`, and `end` closes it. Both pieces must bring their own line ends, so game("go\n",
// "luasub go\n") gives "*define\nluasub go\ngame\n*start\ngo\nend\n". Text a test appends to the
// result lies behind `end` and is reached only by a jump or gosub.
std::string game(const std::string& body, const std::string& define = "") {
    return "*define\n" + define + "game\n*start\n" + body + "end\n";
}

// A game with the bridge marker and `system.lua` (UTF-8, stored as cp932), run in the process.
std::unique_ptr<test::GameRun> run_lua(const std::string& script, const std::string& lua,
                                       const std::string& input = "", bool allow_programs = false,
                                       test::FileList files = {}) {
    // The list is taken by value, so these files join the caller's own without changing it. The
    // empty dedir.dll is the marker that turns Lua on. two.bmp is 40 by 30 in two colours, which
    // the sprite tests cut into two cells 20 wide.
    files.insert(files.end(),
                 {{"dedir.dll", ""},
                  {"system.lua", utf8_to_cp932(lua)},
                  {"two.bmp", test::make_bmp(40, 30, test::strip(40, 30, {0x00ff00, 0x0000ff}))}});
    // The hook gets the engine to set up. The permission is stored before the bridge is bound, so
    // whatever the binding looks at is already in place.
    return test::run_game(script, input, files, [&](Engine& e) {
        e.data.programs.allowed_by_option = allow_programs;
        bind_lua_bridge(e);
    });
}

// The same through the velmor binary, for the ways a run ends.
test::RunResult run_binary(const test::TempDir& dir, const std::string& script, const std::string& lua,
                           const std::string& input = "", std::vector<std::string> args = {}) {
    // Files are written raw here, so the Lua source and the script are turned into cp932 first;
    // callers pass both as UTF-8.
    dir.write("dedir.dll", "");
    dir.write("system.lua", utf8_to_cp932(lua));
    dir.write("0.txt", utf8_to_cp932(script));
    args.push_back("--headless");
    // Empty input means no `--input` option at all, rather than an empty input file. The game
    // folder goes last, after the options.
    if (!input.empty()) args.insert(args.end(), {"--input", dir.write("input.txt", input).string()});
    args.push_back(dir.path().string());
    return test::run_velmor(args);
}

// Each command takes its arguments off the script line in order: the variable, the comma, the
// value. In the second line VLPopInt has to evaluate the whole of `-4 + 1`, giving -3 and so -6;
// stopping at the first term would give -8.
TEST(LuaBridge, LuaSubDoublesItsArgumentIntoAVariable) {
    const auto r = run_lua(game("double %1, 21\ndouble %2, -4 + 1\n", "luasub double\n"),
                           "function VLCOM_double()\n"
                           "  local v = VLPopIntRef()\n"
                           "  VLPopComma()\n"
                           "  VLSetIntValue(v, VLPopInt() * 2)\n"
                           "end\n");
    ASSERT_FALSE(r->failed) << r->error_message;
    EXPECT_EQ(r->num(1), 42);
    EXPECT_EQ(r->num(2), -6);
}

// Calls run_game directly, so there is neither a dedir.dll nor a bound bridge. The three scripts
// cover luasub and luacall in the define block and luastr in the body. The system.lua raises an
// error if it is ever run, so getting exactly the message about the missing DLL also shows that it
// was not.
TEST(LuaBridge, WithoutTheMarkerLuaIsOff) {
    for (const auto& script : {game("", "luasub double\n"), game("", "luacall save\n"), game("luastr x\n")}) {
        const auto r = test::run_game(script, "", {{"system.lua", "error('never run')\n"}});
        ASSERT_TRUE(r->failed) << script;
        EXPECT_EQ(r->error_message, "dedir.dllがありません。");
    }
}

// The path is: `sp` sets the save point, the two saves add "s3 " and "s7 " to the log, and the
// load adds "l7". Execution then resumes at the save point, where the 9 set by the load callback
// sends the script to *done. Without that 9 the script would save and load for ever.
TEST(LuaBridge, SaveLoadAndSavePointCallbacks) {
    const auto r = run_lua(game("sp\nif %1 == 9 goto *done\nsavegame 3\nsavegame 7\nloadgame 7\n*done\n",
                                "luasub sp\nluacall save\n"
                                "luacall load\nluacall savepoint\n"),
                           "points, log = 0, ''\n"
                           "function VLCOM_sp() VLSavePoint() end\n"
                           "function VLCALL_savepoint() points = points + 1 end\n"
                           "function VLCALL_save(slot) log = log .. 's' .. slot .. ' ' end\n"
                           "function VLCALL_load(slot)\n"
                           "  log = log .. 'l' .. slot\n"
                           "  VLSetStrValue(1, log)\n"
                           "  VLSetIntValue(2, points)\n"
                           "  VLSetIntValue(1, 9)\n"
                           "end\n");
    ASSERT_FALSE(r->failed) << r->error_message;
    // The log is a Lua global, and loading does not roll Lua's state back: the entries made after
    // the save point are still there when the load callback reads them.
    EXPECT_EQ(r->str(1), "s3 s7 l7");
    // One from the command, one at the end of the load.
    EXPECT_EQ(r->num(2), 2);
    // The load went back to the save point, where %1 was 0; the callback ran after the restore.
    EXPECT_EQ(r->num(1), 9);
}

// The first `count` makes %2 1, so definereset starts the script again; the second makes it 2 and
// the script ends. The `(x or 0) + 1` form would show system.lua being run twice in one Lua state
// as runs == 2. A fresh Lua state would put calls back to 1, and the script would never get past
// the reset.
TEST(LuaBridge, SystemLuaRunsOnceAcrossDefinereset) {
    const auto r = run_lua(game("count\nif %2 == 1 definereset\n", "luasub count\nluacall reset\n"),
                           "runs = (runs or 0) + 1\n"
                           "function VLCALL_reset() resets = (resets or 0) + 1 end\n"
                           "function VLCOM_count()\n"
                           "  calls = (calls or 0) + 1\n"
                           "  VLSetIntValue(1, runs)\n"
                           "  VLSetIntValue(2, calls)\n"
                           "  VLSetIntValue(3, resets)\n"
                           "end\n");
    ASSERT_FALSE(r->failed) << r->error_message;
    EXPECT_EQ(r->num(1), 1);
    EXPECT_EQ(r->num(2), 2);
    EXPECT_EQ(r->num(3), 2); // ":reset" on both starts
}

TEST(LuaBridge, Cp932WithABackslashSecondBytePassesUnchanged) {
    // 表 is 0x95 0x5C, ソ is 0x83 0x5C: Lua would read a lone 0x5C as an escape.
    const auto r =
        run_lua(game("take \"表示ソフト\"\n", "luasub take\n"), "-- 表 outside a string stays as it is\n"
                                                                "function VLCOM_take()\n"
                                                                "  VLSetStrValue(1, \"表示ソフト\")\n"
                                                                "  VLSetStrValue(2, VLPopStr())\n"
                                                                "  VLSetIntValue(3, #\"表\")\n"
                                                                "end\n");
    ASSERT_FALSE(r->failed) << r->error_message;
    // The literal in system.lua, which goes through source preparation.
    EXPECT_EQ(r->str(1), "表示ソフト");
    // The same text from the script line, which reaches Lua as a value through VLPopStr and needs
    // no escaping.
    EXPECT_EQ(r->str(2), "表示ソフト");
    // Two bytes is the cp932 length; UTF-8 would give 3. It also shows that the backslash added to
    // the source is used up by Lua's own reading of the literal and does not end up in the value.
    EXPECT_EQ(r->num(3), 2);
}

// Checks the text transformation by itself, without an engine. A second backslash is added only
// inside double-quoted strings; comments, single-quoted strings and code outside strings keep
// their bytes. Carriage returns are dropped everywhere, even inside a string.
TEST(LuaBridge, SourcePreparation) {
    struct Case {
        std::string in, out;
    };
    // 表 in cp932, whose second byte is a backslash. In the first case the bytes 22 95 5C 22 become
    // 22 95 5C 5C 22: Lua reads the pair as one backslash, and the quote after it closes the
    // string again.
    const std::string hyo = "\x95\x5c";
    // The last case ends on a lead byte with nothing behind it, inside an open string: it must be
    // copied as it is, without looking for a second byte.
    const Case cases[] = {
        {"a = \"" + hyo + "\"", "a = \"" + hyo + "\\\""},
        {"-- " + hyo + "\n", "-- " + hyo + "\n"},
        {"a = '" + hyo + "'", "a = '" + hyo + "'"},
        // After \" the string is still open: the quote did not close it.
        {"a = \"\\\"" + hyo + "\"", "a = \"\\\"" + hyo + "\\\""},
        // \\ then " closes the string.
        {"a = \"\\\\\" " + hyo, "a = \"\\\\\" " + hyo},
        {"a = 1\r\nb = \"x\r\"", "a = 1\nb = \"x\""},
        // A line end closes a string left open.
        {"a = \"x\n" + hyo, "a = \"x\n" + hyo},
        {"\"\x95", "\"\x95"},
    };
    for (const auto& c : cases) EXPECT_EQ(prepare_lua_source(c.in), c.out) << c.in;
}

// Each event has its own fixed message, and the comparison is exact, so Lua's own text such as
// 'boom' must not leak into error_message. The binary's error output, tested below, is where that
// detail appears.
TEST(LuaBridge, LuaErrorsAreReportedWithTheirEventsMessages) {
    struct Case {
        std::string body, define, lua, message;
    };
    // In the animation cases `go` only switches the mode on; the `wait 100` gives the run time in
    // which the callback can fall due. The cases using pcall show that Lua cannot catch an engine
    // error: if it could, the command would return normally and the run would not fail.
    const Case cases[] = {
        {"sp\nsavegame 1\n", "luasub sp\nluacall save\n",
         "function VLCOM_sp() VLSavePoint() end\nfunction VLCALL_save(n) error('boom') end\n",
         "セーブのコールバック関数でエラーが出ました。"},
        {"", "luacall reset\n", "function VLCALL_reset() local t = nil; return t.x end\n",
         "resetのコールバック関数中でエラーが発生しました。"},
        {"あ\n", "luacall text\n", "function VLCALL_text(s) error(s) end\n",
         "textのコールバックでエラーが発生しました。"},
        {"[名前]あ\n", "luacall tag\n", "function VLCALL_tag(s) error(s) end\n",
         "タグ処理コールバックでエラーになりました。"},
        {"あ\n", "luacall text0\n", "function VLCALL_text0(s) error(s) end\n",
         "text0のコールバックでエラーが発生しました。"},
        {"luastr not_defined\n", "", "", "luastrが呼び出したLuaスクリプト内でエラーが発生しました。"},
        {"go\nwait 100\n", "luasub go\n", "function VLCOM_go() DEDirAnimationMode(true) end\n",
         "luacall animationを実行していません。"},
        {"go\nwait 100\n", "luasub go\nluacall animation\n",
         "function VLCOM_go() DEDirAnimationMode(true) end\nfunction VLCALL_animation() error('x') end\n",
         "Luaアニメーション割り込みでエラーが発生しました。"},
        // An Error report inside Lua ends the engine with its own message, never unwinding Lua.
        {"bad\n", "luasub bad\n", "function VLCOM_bad() pcall(VLSetStrValue, 4096, 'x') end\n",
         "文字列変数番号が範囲外です。"},
        {"bad\n", "luasub bad\n", "function VLCOM_bad() pcall(VLGoto, '*nowhere') end\n",
         "ラベル*nowhereは存在しません"},
        {"bad\n", "luasub bad\n", "function VLCOM_bad() VLReturn() end\n",
         "returnとgosub文が正しく対応していません。"},
        {"bad\n", "luasub bad\n", "function VLCOM_bad() VLPopIntRef() end\n",
         "数値変数が来るべきところに数値変数が来ませんでした。"},
        {"bad\n", "luasub bad\n",
         "function VLCOM_bad() VLSavePoint() end\nfunction VLCALL_savepoint() VLSavePoint() end\n"
         "",
         "Luaの呼び出しが深すぎます。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::string define = c.define;
        // The last case defines a savepoint callback that sets a save point itself, so it calls
        // itself again until the depth limit stops it. The callback has to be registered for that,
        // and its row leaves this line out of `define`, so it is added here.
        if (c.lua.find("VLCALL_savepoint") != std::string::npos) define += "luacall savepoint\n";
        const auto r = run_lua(game(c.body, define), c.lua);
        ASSERT_TRUE(r->failed);
        EXPECT_EQ(r->error_message, c.message);
    }
}

TEST(LuaBridge, TheBinaryShowsTheTitleAndTheLuaTraceback) {
    test::TempDir dir;
    const auto r = run_binary(dir, game("sp\nsavegame 1\n", "luasub sp\nluacall save\n"),
                              "function VLCOM_sp() VLSavePoint() end\n"
                              "function inner() error('boom from lua') end\n"
                              "function VLCALL_save(n) inner() end\n");
    // A failing callback is reported as an engine error and ends with 1. Lua errors in commands
    // and source files end with 255 instead, as the next test checks.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("エラー: セーブのコールバック関数でエラーが出ました。"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("boom from lua"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("stack traceback"), std::string::npos) << r.err;
    // The error text itself does not contain this name, so it can only come from the traceback.
    EXPECT_NE(r.err.find("inner"), std::string::npos) << r.err;
    // The file and line of the error, as an author looks them up.
    EXPECT_NE(r.err.find("system.lua:2: boom from lua"), std::string::npos) << r.err;
}

// Covers an error raised in a command, a command registered without its function, a syntax error
// in system.lua, and one in a file loaded by VLU_dofile. The third case uses no Lua command at
// all: a system.lua that does not parse is enough to end the run.
TEST(LuaBridge, FailingCommandsAndSourceFilesEndTheProcess) {
    // `why` only labels the case in the test output; it is not compared with anything.
    struct Case {
        std::string body, define, lua, why;
    };
    const Case cases[] = {
        {"bad\n", "luasub bad\n", "function VLCOM_bad() error('command failed') end\n", "command failed"},
        {"bad\n", "luasub bad\n", "", "VLCOM_bad"}, // the function does not exist
        {"", "", "function (\n", "system.lua"},
        {"load\n", "luasub load\n", "function VLCOM_load() VLU_dofile('more.lua') end\n", "more.lua"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::TempDir dir;
        // Written for every case but read only by the one that calls VLU_dofile. The doubled `=`
        // is a deliberate syntax error.
        dir.write("more.lua", "x = = 1\n");
        const auto r = run_binary(dir, game(c.body, c.define), c.lua);
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find("lua:"), std::string::npos) << r.err;
    }
}

// Lua code calling f(...) through pcall: the message it got, or "ok".
std::string attempt(const std::string& call) {
    // `call` is what pcall takes, the function and then its arguments: "VLSpMove, 1, 2, 3", not
    // "VLSpMove(1, 2, 3)". The Lua source around it must define a global `note`, which receives
    // the result. The do block keeps `ok` and `m` local to each attempt, so many can follow one
    // another in a function.
    return "do local ok, m = pcall(" + call + "); note(ok and 'ok' or m) end\n";
}

// Wrong counts and wrong types get the same usage message: VLSpMove is one argument short, while
// VLSpVisible has the right number but gets 1 where a boolean belongs, and 1 is not taken as true.
TEST(LuaBridge, ArgumentFormErrors) {
    const std::string lua = "out = ''\n"
                            "function note(m) out = out .. m .. '|' end\n"
                            "function VLCOM_go()\n" +
                            attempt("VLSpMove, 1, 2, 3") + attempt("VLSpVisible, 3, 1") +
                            attempt("VLSp2Move, 1, 2") + attempt("RADada, {}") + attempt("VLOggVolume, 'a'") +
                            attempt("VLSetIntValue, 'x', 1") + attempt("VLU_bind, 'a', 'b'") +
                            "  VLSetStrValue(1, out)\nend\n";
    const auto r = run_lua(game("go\n", "luasub go\n"), lua);
    ASSERT_FALSE(r->failed) << r->error_message;
    // The messages are joined in call order with a '|' after each. Since the whole string is
    // compared, a file and line put in front of a message would fail the test, as would an 'ok'
    // from a call that should be refused.
    EXPECT_EQ(r->str(1), "VLSpMoveの引数が間違っています。VLSpMove(num,lx,ly,alpha)|"
                         "VLSpVisibleの引数が間違っています。VLSpVisible(num,isvisible)|"
                         "VLSp2Moveの引数が間違っています。VLSp2Move(num,cx,cy,xs,ys,rot,alpha,ope)\n"
                         "ope:0普通1加算2減算|"
                         "RADadaの引数が間違っています。RADada(script) scriptには一命令だけ与えてください。|"
                         "VLOggVolumeの引数が間違っています。|"
                         "VLSetIntValueの引数が間違っています。VLSetIntValue(valuenum,value)|"
                         "VLU_bindの引数が間違っています。VLU_bind(dllname,dllfuncname,luafuncname)|");
}

// Every call must fail with a Lua error and leave the engine as it was; ASan watches the rest.
TEST(LuaBridge, BadArgumentsToTheRegisteredFunctions) {
    // Each entry is pasted into pcall(...), so it is a function name and its arguments. The
    // numbers sit just past a limit (2^31 is one above the largest 32-bit integer) or are no
    // usable number (0/0, math.huge). VLSpGetInfo with 5 is different: the number is fine, but no
    // sprite is loaded there. Only errors that Lua can catch belong here; VLSetStrValue with
    // variable 4096 ends the engine instead and would stop the whole run.
    const char* const calls[] = {
        "VLSetIntValue, 4096, 1",
        "VLSetIntValue, -1, 1",
        "VLSetIntValue, 1, 2^31",
        "VLSetIntValue, 1, -2^31 - 1",
        "VLSetIntValue, 1, 0/0",
        "VLSetIntValue, 1, math.huge",
        "VLSetIntValue, 2^40, 1",
        "VLGetIntValue, 4096",
        "VLGetIntValue, -2^31",
        "VLSetStrValue, 1, string.rep('x', 9000)",
        "VLSpLoad, 1000, 'a.bmp'",
        "VLSpLoad, -1, 'a.bmp'",
        "VLSpLoad, 1, string.rep('a', 300)",
        "VLSpMove, 1000, 0, 0, 0",
        "VLSpMove, 0, 2^33, 0, 0",
        "VLSpMove, 0, 0, -1e300, 0",
        "VLSpClear, 0/0",
        "VLSpVisible, 1e10, true",
        "VLSp2Load, 256, 'a.bmp'",
        "VLSp2Move, 256, 0, 0, 0, 0, 0, 0, 0",
        "VLSp2Move, 0, 0, 0, 0, 0, math.huge, 0, 0",
        "VLSp2Clear, -1",
        "VLSp2Visible, 300, false",
        "VLSpGetInfo, 5",
        "VLSpGetInfo, 1000",
        "VLSp2GetInfo, 5",
        "VLSpGetPos, 5",
        "VLSp2GetPos, -5",
        "VLSpCell, 1000, 0",
        "VLSpCell, 0, 2^32",
        "VLSleep, -1",
        "VLSleep, 2^31",
        "DEDirAnimationInterval, -5",
        "RADada, string.rep('x', 1501)",
        "VLOggLoad, 0, 'a.ogg'",
        "VLU_bind, 'nothere.dll', 'f', 'g'",
        "VLU_bind, '../outside.dll', 'f', 'g'",
        "VLGetKey, string.rep('k', 300)",
        "VLSystemCall, string.rep('s', 300)",
        "VLGetFileInfo, string.rep('f', 9000)",
        "VLSpMove",
        "VLGetIntValue, nil",
    };
    std::string lua = "failed, out = 0, ''\n"
                      "function VLCOM_go()\n";
    // Every call becomes its own guarded block that either counts a failure or notes the call's
    // text. The [[ ]] quoting lets that text contain single quotes without escaping.
    for (const char* c : calls)
        lua += "  do local ok, m = pcall(" + std::string(c) +
               ")\n"
               "    if ok then out = out .. [[" +
               c + "; ]] else failed = failed + 1 end end\n";
    lua += "  VLSetIntValue(1, failed)\n  VLSetStrValue(2, out)\nend\n";
    const auto r = run_lua(game("go\n", "luasub go\n"), lua);
    ASSERT_FALSE(r->failed) << r->error_message;
    // Taken from the array, so new entries are counted without changing a number here.
    EXPECT_EQ(r->num(1), static_cast<int32_t>(std::size(calls)));
    // Holds the text of each call that went through, so a failure here names the culprits.
    EXPECT_EQ(r->str(2), "") << "these did not fail";
    // %1 is left out because it holds the count of failures. Sprites 0 and 1 below are the ones
    // that the refused calls with an otherwise usable number aimed at.
    for (int v : {0, 2, 3}) EXPECT_EQ(r->num(v), 0);
    EXPECT_FALSE(r->engine().sprites.table[0].defined());
    EXPECT_FALSE(r->engine().sprites.table[1].defined());
}

// One command exercises many functions and packs several results into one number, such as width *
// 10000 + height. The script line `go , 7 Word *There` supplies the comma, the integer, the word
// and the label that the Pop functions take off in that order; VLCheckComma looks at the comma
// without taking it, since VLPopComma still finds it.
TEST(LuaBridge, RegisteredFunctionsDoWhatTheySay) {
    const std::string lua = "function VLCOM_go()\n"
                            "  local w, h = VLGetWindowSize()\n"
                            "  VLSetIntValue(1, w * 10000 + h)\n"
                            "  VLSp2Load(3, ':c;two.bmp')\n"
                            "  VLSp2Move(3, 10, 20, 100, 100, -30, 255, 0)\n"
                            "  local _, _, _, _, a = VLSp2GetPos(3)\n"
                            "  VLSp2Move(3, 10, 20, 100, 100, 725, 255, 0)\n"
                            "  local _, _, _, _, b = VLSp2GetPos(3)\n"
                            "  VLSetIntValue(2, a * 1000 + b)\n"
                            "  VLSpLoad(4, ':c/2,100,0;two.bmp')\n"
                            "  local x, y, alpha = VLSpGetPos(4)\n"
                            "  VLSetIntValue(3, x)\n"
                            "  local cw, ch, cells = VLSpGetInfo(4)\n"
                            "  VLSetIntValue(4, cw * 10000 + ch * 10 + cells)\n"
                            "  VLSpCell(4, 9); VLSetIntValue(5, 0)\n"
                            "  VLSetIntValue(6, 2.9); VLSetIntValue(7, -2.9)\n"
                            "  local f, o, s = VLGetFileInfo('two.bmp')\n"
                            "  VLSetStrValue(8, f .. ',' .. o .. ',' .. s)\n"
                            "  VLSetIntValue(9, VLCheckComma() and 1 or 0)\n"
                            "  VLPopComma()\n"
                            "  VLSetIntValue(10, VLPopInt())\n"
                            "  VLSetStrValue(11, VLPopID() .. '/' .. VLPopLabel())\n"
                            "  VLGosub('*sub')\n"
                            "end\n"
                            "function VLCOM_back() VLReturn() end\n";
    // The *sub part stands after the `end` that game() adds, so only VLGosub can reach it. `back`
    // then returns through VLReturn, and %13 is set only if that leads to the line after `go`.
    const auto r = run_lua(game("go , 7 Word *There\nmov %13, 1\n", "luasub go\nluasub back\n") +
                               "*sub\nmov %12, 1\nback\n",
                           lua, "", false);
    ASSERT_FALSE(r->failed) << r->error_message;
    // 640 * 10000 + 480.
    EXPECT_EQ(r->num(1), 6400480);
    // Angles come back brought into one full turn: -30 as 330 and 725 as 5, packed as 330 * 1000 +
    // 5.
    EXPECT_EQ(r->num(2), 330005);
    EXPECT_EQ(r->num(3), 641); // outside the screen until moved
    // The 40 wide image split in two gives cells of 20 by 30: 20 * 10000 + 30 * 10 + 2.
    EXPECT_EQ(r->num(4), 200302);
    // Cell 9 was asked for on a sprite with two cells; the number is accepted and the sprite ends
    // on index 1 rather than out of range.
    EXPECT_EQ(r->engine().sprites.table[4].image.current_cell, 1);
    // Fractions are cut towards zero: 2.9 gives 2 and -2.9 gives -2, where rounding down would
    // give -3.
    EXPECT_EQ(r->num(6), 2);
    EXPECT_EQ(r->num(7), -2);
    EXPECT_EQ(r->str(8), "two.bmp,0,0");
    EXPECT_EQ(r->num(9), 1);
    EXPECT_EQ(r->num(10), 7);
    // Both come back in lower case, and the label without its star.
    EXPECT_EQ(r->str(11), "word/there");
    EXPECT_EQ(r->num(12), 1);
    EXPECT_EQ(r->num(13), 1); // returned after the command
}

// Numbers that pass the checks but lie far off the screen: drawn without a fault.
TEST(LuaBridge, SpritesAtTheExtremesAreDrawnSafely) {
    // Each round puts the same extreme value into position, size, angle and alpha at once, then
    // keeps the sprite on screen with only one or two extreme values, so that drawing is not
    // skipped just because it lies outside. The VLUpdate after each step draws that state before
    // the next one replaces it. No picture is compared; the run only has to finish without an
    // error.
    const auto r = run_lua(game("go\nprint 1\n", "luasub go\n"),
                           "function VLCOM_go()\n"
                           "  local big, small = 2^31 - 1, -2^31\n"
                           "  VLSpLoad(0, ':c;two.bmp'); VLSp2Load(0, ':c;two.bmp'); VLSpLoad(1, '*3')\n"
                           "  for _, v in ipairs({big, small, 0}) do\n"
                           "    VLSpMove(0, v, v, v); VLSp2Move(0, v, v, v, v, v, v, v); VLUpdate()\n"
                           "    VLSpMove(0, 10, 10, v); VLSp2Move(0, 10, 10, 100, v, 0, 128, 1); VLUpdate()\n"
                           "    VLSpCell(0, v); VLSpVisible(1, false); VLUpdate()\n"
                           "  end\n"
                           "  VLSpClear(0); VLSp2Clear(0); VLSpClear(1); VLUpdate(); RADadaAnimation()\n"
                           "end\n");
    ASSERT_FALSE(r->failed) << r->error_message;
}

// A library function bound from Lua runs; one that claims results it did not push is refused.
TEST(LuaBridge, BindTakesALibraryFunction) {
    // Read as binary so that no byte of the library is altered.
    std::ifstream in(VELMOR_TEST_PLUGIN, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them C++ would take this
    // line for a function declaration.
    const std::string plugin((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The library is stored as tools.so while Lua asks for 'tools.dll', so the bridge has to map
    // the Windows name to the one used here. allow_programs is false, so this binding does not
    // depend on that permission.
    const auto r = run_lua(game("go\n", "luasub go\n"),
                           "function VLCOM_go()\n"
                           "  VLU_bind('tools.dll', 'velmor_test_answer', 'answer')\n"
                           "  local ok, m = pcall(answer)\n"
                           "  VLSetStrValue(1, tostring(ok) .. ' ' .. m)\n"
                           "  ok, m = pcall(VLU_bind, 'tools.dll', 'no_such_function', 'f')\n"
                           "  VLSetStrValue(2, m)\n"
                           "end\n",
                           "", false, {{"tools.so", plugin}});
    ASSERT_FALSE(r->failed) << r->error_message;
    // The bound function claims more results than it pushed. The call must come back as an
    // ordinary Lua error, which pcall catches, and the command goes on to its next line.
    EXPECT_EQ(r->str(1), "false a registered function returned more results than it pushed");
    EXPECT_EQ(r->str(2), "DLL関数のバインドに失敗しました。f <- tools.dll::no_such_function");
}

// The binary, whose working folder is the game's: one digit per check, 1 where it held.
TEST(LuaBridge, NoProgramsNativeCodeOrOutsideFilesUnlessThePlayerAllowsThem) {
    // `refused` takes both ways of failing, nil with a message from io.open and false with a
    // message from pcall, and insists on the folder rule's wording, so a file that merely does not
    // exist does not count. The order matters when programs are allowed: 'r+' leaves secret.txt
    // uncut, so it can still be read afterwards, and os.remove, which then really deletes it,
    // comes last. The velmor-no-such-dir paths point to a folder that should not exist, so even a
    // permitted call writes nothing there.
    const std::string lua = "local out = ''\n"
                            "local function check(c) out = out .. (c and '1' or '0') end\n"
                            "local function refused(ok, m) return not ok and m ~= nil and m:find('inside its "
                            "folder') ~= nil end\n"
                            "function VLCOM_go()\n"
                            "  check(os.execute == nil)\n"
                            "  check(io.popen == nil)\n"
                            "  check(package.loadlib == nil)\n"
                            "  check(not pcall(require, 'ffi'))\n"
                            "  check(loadstring(string.dump(function() end)) == nil)\n"
                            "  check(load(string.dump(function() end)) == nil)\n"
                            "  check(loadstring('return 1') ~= nil)\n"
                            "  check(refused(io.open('../velmor-no-such-dir/x', 'w')))\n"
                            "  check(refused(io.open('/tmp/velmor-no-such-dir/x', 'a')))\n"
                            "  check(refused(pcall(io.output, '../velmor-no-such-dir/x')))\n"
                            "  check(refused(os.remove('../velmor-no-such-dir/x')))\n"
                            "  check(refused(os.rename('inside.txt', '/tmp/velmor-no-such-dir/x')))\n"
                            "  check(debug.getupvalue == nil)\n"
                            "  local f = io.open('inside.txt', 'w'); f:write('in'); f:close()\n"
                            "  check(io.open('inside.txt'):read('*a') == 'in')\n"
                            "  check(refused(io.open('/etc/passwd')))\n"
                            "  check(refused(pcall(io.lines, '/etc/passwd')))\n"
                            "  check(refused(pcall(io.input, '../velmor-no-such-dir/x')))\n"
                            "  check(refused(loadfile('/etc/passwd')))\n"
                            "  check(refused(pcall(dofile, '/etc/passwd')))\n"
                            "  package.path = '/etc/?'\n"
                            "  check(refused(pcall(require, 'passwd')))\n"
                            // Writes through links in the game folder would land outside it;
                            // reads may follow them, as the engine's own do.
                            "  check(refused(io.open('outside/x', 'w')))\n"
                            "  check(refused(io.open('secret.txt', 'r+')))\n"
                            "  check(io.open('secret.txt'):read('*a') == \"the player's\")\n"
                            "  check(refused(io.open('dangling.txt', 'w')))\n"
                            "  check(refused(pcall(io.output, 'outside/z')))\n"
                            "  check(refused(os.rename('inside.txt', 'outside/y')))\n"
                            "  check(refused(os.remove('outside/secret.txt')))\n"
                            "  local r = io.open('result.txt', 'w'); r:write(out); r:close()\n"
                            "end\n";
    struct Case {
        // The extra options for the binary; `checks` has one digit for each check() call in the
        // Lua source, in the same order, so adding or moving a check means changing both strings.
        std::vector<std::string> args;
        const char* checks;
    };
    // With programs allowed, the 1s left are the 7th, 14th and 23rd: compiling plain source,
    // reading back inside.txt and reading through the link. Those hold either way; the rest test
    // restrictions, which the option lifts.
    const Case cases[] = {
        {{}, "111111111111111111111111111"},
        {{"--allow-programs"}, "000000100000010000000010000"},
    };
    for (const auto& c : cases) {
        // New folders for each case, because the run with permission really changes them: it
        // renames a file into `elsewhere` and deletes the secret there.
        test::TempDir dir, elsewhere;
        elsewhere.write("secret.txt", "the player's");
        std::filesystem::create_directory_symlink(elsewhere.path(), dir.path() / "outside");
        std::filesystem::create_symlink(elsewhere.path() / "secret.txt", dir.path() / "secret.txt");
        // The target does not exist, so opening this link for writing would create new.txt outside
        // the game folder.
        std::filesystem::create_symlink(elsewhere.path() / "new.txt", dir.path() / "dangling.txt");
        const auto r = run_binary(dir, game("go\n", "luasub go\n"), lua, "", c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(dir.read("result.txt"), c.checks);
    }
}

TEST(LuaBridge, CloseAndEndCallbacks) {
    // The first close is refused by Lua, the second allowed; ":end" runs as the window goes.
    test::TempDir dir;
    // The first `quit` makes asked 1 and the callback returns false, so the script goes on and
    // sets %1 to 1. The second returns true and the run ends before `mov %1, 2`. Hence "2 1",
    // which also shows that script variables can still be read in the end callback.
    const auto r = run_binary(
        dir, game("quit\nmov %1, 1\nquit\nmov %1, 2\n", "luasub quit\nluacall close\nluacall end\n"),
        "asked = 0\n"
        "function VLCOM_quit() VLSystemCall('close') end\n"
        "function VLCALL_close() asked = asked + 1; return asked == 2 end\n"
        "function VLCALL_end()\n"
        "  local f = io.open('end.txt', 'w')\n"
        "  f:write(asked, ' ', VLGetIntValue(1))\n"
        "  f:close()\n"
        "end\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("end.txt"), "2 1");
}

// The `wait 500` lets the input lines be taken in before `go` asks about them. Flags are packed
// into numbers: 11 means that both l and m were set by the one click, and 100200 is x * 1000 + y.
TEST(LuaBridge, InputQueries) {
    const auto r = run_lua(game("wait 500\ngo\n", "luasub go\n"),
                           "function VLCOM_go()\n"
                           "  local l, r, w, m, p = VLGetClick()\n"
                           "  local l2, r2, w2, m2, p2 = VLGetClick()\n"
                           "  VLSetIntValue(1, (l and 1 or 0) + (m and 10 or 0))\n"
                           "  VLSetIntValue(2, (l2 or r2 or m2 or p2) and 1 or w2)\n"
                           "  local x, y = VLGetMouse()\n"
                           "  VLSetIntValue(3, x * 1000 + y)\n"
                           "  VLSetIntValue(4, VLGetSkip())\n"
                           "  VLSetIntValue(5, VLGetKey('SPACE') and 1 or 0)\n"
                           "  VLDoEvents()\n"
                           "  RADada('mov %6, 66')\n"
                           "end\n",
                           "move 100 200\nclick 100 200\n");
    ASSERT_FALSE(r->failed) << r->error_message;
    EXPECT_EQ(r->num(1), 11);
    EXPECT_EQ(r->num(3), 100200);
    // The Lua code stores 1 if any flag is still set and otherwise the second wheel value w2, so 0
    // covers all five results: the first VLGetClick used the click up.
    EXPECT_EQ(r->num(2), 0); // the second look finds nothing
    EXPECT_EQ(r->num(4), 0);
    EXPECT_EQ(r->num(5), 0);
    // RADada ran a script command given as text from inside Lua.
    EXPECT_EQ(r->num(6), 66);
}

// The one script line reaches two callbacks, the tag first and without its brackets, then the rest
// of the line. The variable has already been replaced by then: %1 is 0 and arrives as a full-width
// ０.
TEST(LuaBridge, TextAndTagCallbacksTakeTheLine) {
    const auto r =
        run_lua(game("[名前]こんにちは%1です\n", "luacall text\nluacall tag\n"),
                "seen = ''\n"
                "function VLCALL_tag(t) seen = seen .. 'tag:' .. t .. ' ' end\n"
                "function VLCALL_text(t) seen = seen .. 'text:' .. t; VLSetStrValue(1, seen) end\n");
    ASSERT_FALSE(r->failed) << r->error_message;
    EXPECT_EQ(r->str(1), "tag:名前 text:こんにちは０です");
}

// Two choices, each scored by Lua; the ending depends on the total.
const std::string scored_script = game("select \"優しく\",*kind,\"冷たく\",*cold\n"
                                       "*kind\nscore 10\ngoto *second\n*cold\nscore -5\n"
                                       "*second\nselect \"手伝う\",*help,\"帰る\",*leave\n"
                                       "*help\nscore 7\ngoto *ending\n*leave\nscore 0\n"
                                       "*ending\ntotal %1\nif %1 >= 15 mov $1, \"良い結末\"\n"
                                       "if %1 < 15 mov $1, \"普通の結末\"\n"
                                       "$1\\\nending $1\n",
                                       "luasub score\nluasub total\nluasub ending\n");
// `score` is local to the file but shared by the three functions, so it lasts from command to
// command. `total` hands it to the script, which picks the ending; `ending` writes both to a file,
// since a test of the binary cannot read its variables.
const std::string scored_lua = "local score = 0\n"
                               "function VLCOM_score() score = score + VLPopInt() end\n"
                               "function VLCOM_total() VLSetIntValue(VLPopIntRef(), score) end\n"
                               "function VLCOM_ending()\n"
                               "  local f = io.open('ending.txt', 'w')\n"
                               "  f:write(score, ' ', VLPopStr())\n"
                               "  f:close()\n"
                               "end\n";
struct ScoredCase {
    const char* input;
    std::string ending;
};
// With nothing selected, DOWN reaches the first choice and UP the last. The sums are 10 + 7 = 17,
// -5 + 0 = -5 and 10 + 0 = 10, and only 17 reaches the limit of 15. The final click gets past the
// page wait after `$1\`.
const ScoredCase scored_cases[] = {
    {"key DOWN\nkey RETURN\nwait 100\nkey DOWN\nkey RETURN\nwait 100\nclick 10 10\n", "17 良い結末"},
    {"key UP\nkey RETURN\nwait 100\nkey UP\nkey RETURN\nwait 100\nclick 10 10\n", "-5 普通の結末"},
    {"key DOWN\nkey RETURN\nwait 100\nkey UP\nkey RETURN\nwait 100\nclick 10 10\n", "10 普通の結末"},
};

TEST(LuaBridge, AGameScoredInLuaPlaysThrough) {
    for (const auto& c : scored_cases) {
        test::TempDir dir;
        const auto r = run_binary(dir, scored_script, scored_lua, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        // The script's text stays cp932 on its way through Lua into the file, so it is converted
        // before the comparison.
        EXPECT_EQ(cp932_to_utf8(dir.read("ending.txt")), c.ending);
    }
}

// The same in the real window, under an X server of the test's own.
TEST(LuaBridge, AGameScoredInLuaPlaysThroughInTheWindow) {
    for (const auto& c : scored_cases) {
        // The server ends with its last client: one for each run.
        test::Xvfb x;
        // Leaves the whole test as skipped, not failed, on a machine without a usable X server.
        if (!x.running()) GTEST_SKIP() << "Xvfb could not be started";
        test::TempDir dir;
        // The folder is filled by hand because run_binary always adds --headless, and this run
        // needs the window.
        dir.write("dedir.dll", "");
        dir.write("system.lua", utf8_to_cp932(scored_lua));
        dir.write("0.txt", utf8_to_cp932(scored_script));
        // Each step after a pause, as a player in front of the window gives them.
        std::string paced;
        for (std::string_view rest = c.input; !rest.empty();) {
            // Takes one line with its line end: "key DOWN\n" gives 9 and becomes "wait 300\nkey
            // DOWN\n". Every input must end in a line end; otherwise find returns npos, the + 1
            // wraps round to 0 and the loop never advances.
            const size_t end = rest.find('\n') + 1;
            paced += "wait 300\n" + std::string(rest.substr(0, end));
            rest.remove_prefix(end);
        }
        const auto input = dir.write("input.txt", paced);
        // The window goes to this test's own display, the dummy driver removes the need for a
        // sound device, and leak detection is switched off for this process.
        test::VelmorProcess v(
            {"--input", input.string(), dir.path().string()},
            {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
        const auto r = v.finish(60000);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(cp932_to_utf8(dir.read("ending.txt")), c.ending);
    }
}

// `vla` in the define block opens the archive, and more.lua exists only in there. The missing file
// before it must be passed over quietly, or the second VLU_dofile would not be reached.
TEST(LuaBridge, LuaFilesComeFromTheArchivesToo) {
    // cp932 with CRLF line ends and a 表 right before the closing quote, so the file only works if
    // archived sources get the same preparation as system.lua.
    const std::string more = utf8_to_cp932("VLSetStrValue(1, \"表\")\r\nVLSetIntValue(2, 3)\r\n");
    const auto r = run_lua(game("go\n", "vla\nluasub go\n"),
                           "function VLCOM_go() VLU_dofile('missing.lua'); VLU_dofile('more.lua') end\n", "",
                           false, {{"arc.vla", make_vla({{"more.lua", more}})}});
    ASSERT_FALSE(r->failed) << r->error_message;
    EXPECT_EQ(r->str(1), "表");
    EXPECT_EQ(r->num(2), 3);
}

} // namespace
} // namespace velmor
