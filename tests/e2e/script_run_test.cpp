// Black-box runs of whole scripts: control flow to `end`, error positions, globals across runs.
#include "core/cp932.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::run_velmor;
using test::TempDir;

// Each loop in the subs starts above its end value of 0, so it leaves its variable at the start
// value: three calls of *count give %total 3, and `twice 5` gives %301 5*2 = 10. If either were
// wrong, the run would reach `wrong_total`, which is no command, and fail.
TEST(ScriptRun, ControlFlowRunsToEnd) {
    TempDir dir;
    dir.write("0.txt", utf8_to_cp932("*define\ndefsub twice\nnumalias total,300\ngame\n*start\n"
                                     "for %1=1 to 3 : gosub *count : next\n"
                                     "twice 5\n"
                                     "if %total == 3 && %301 == 10 goto *done\n"
                                     "wrong_total\n"
                                     "*count\nfor %total=%total+1 to 0 : next\nreturn\n"
                                     "*twice\ngetparam %301\nfor %301=%301*2 to 0 : next : return\n"));
    // The label sits in a second script file, so the `goto` also has to cross from 0.txt to 1.txt.
    dir.write("1.txt", utf8_to_cp932("*done\nend\n"));
    auto r = run_velmor({"--headless", dir.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(ScriptRun, ErrorNamesFileLineAndExcerpt) {
    TempDir dir;
    dir.write("0.txt", "*define\ngame\n*start\ngoto *later\n");
    // The tab after `goto` is deliberate: the excerpt must give the source line back unchanged.
    // The expected line number, 3, counts within 03.txt, comment line included.
    dir.write("03.txt", "; three\n*later\ngoto\t*nowhere\n");
    auto r = run_velmor({"--headless", dir.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ラベルエラー: ラベル*nowhereは存在しません\n\n03.txt line:3\n\n|; three\n|*later\n>goto\t*nowhere"),
              std::string::npos)
        << r.err;
}

// Both runs share one folder. The first loop ends with %200 one past its limit, at 3, so the
// second run jumps to an unknown command, whose error proves the value was kept.
TEST(ScriptRun, GlobalsOutliveTheRun) {
    TempDir dir;
    dir.write("0.txt", "*define\nglobalon\ngame\n*start\n"
                       "if %200 == 3 goto *second_run\n"
                       "for %200 = 1 to 2 : next\n"
                       "end\n"
                       "*second_run\n"
                       "seen_in_the_second_run\n");
    auto first = run_velmor({"--headless", dir.path().string()});
    ASSERT_EQ(first.status, 0) << first.err;
    auto second = run_velmor({"--headless", dir.path().string()});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("不正な命令\"seen_in_the_second_run\"です。"), std::string::npos) << second.err;
}

} // namespace
} // namespace velmor
