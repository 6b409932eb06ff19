// Black-box runs through the menu bar: the version box, the close question and full screen by
// the command line, as a player drives them.
#include "support/test_support.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace velmor::test
