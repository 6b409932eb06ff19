// Restarts: the menu-bar reset and `reset` leave any depth of waits, effects and subroutines, and
// the game goes on from *start exactly once.
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::run_game;

struct WaitCase {
    const char* name;
    std::string body; // stands where the reset arrives; every wait here outlasts the run's bound
};

// %300 (a global) counts the starts; %301 is set only if the statement after the wait runs.
std::string counted_game(const std::string& body) {
    return "*define\ngame\n*start\nadd %300,1\nif %300 == 2 goto *again\n" + body +
           "\nmov %301,1\n*again\nend\n*deep\ngosub *deeper\nreturn\n*deeper\nclick\nreturn\n";
}

TEST(Restart, MenuResetLeavesEveryKindOfWait) {
    const WaitCase cases[] = {
        {"click wait", "click"},
        {"click or right click", "lrclick"},
        {"page wait of a text line", "あ\\"},
        {"timed wait", "wait 1000000"},
        {"interruptible timed wait", "delay 1000000"},
        {"timer wait", "resettimer\nwaittimer 1000000"},
        {"inline wait of a text line", "あ!w1000000い"},
        {"text speed between characters", "!s1000000あいう"},
        {"transition effect", "bg white,10,1000000"},
        {"click wait two subroutines deep", "gosub *deep"},
    };
    for (const auto& c : cases) {
        // The menu event reaches the engine in the first pump, inside the wait.
        auto run = run_game(counted_game(c.body), "menu 40028\nanswer yes\n");
        ASSERT_FALSE(run->failed) << c.name << ": " << run->error_message;
        EXPECT_EQ(run->num(300), 2) << c.name << ": the game started again once";
        EXPECT_EQ(run->num(301), 0) << c.name << ": the wait was left, nothing after it ran";
        EXPECT_EQ(run->engine().script_state.gosub.depth, 0) << c.name;
        EXPECT_FALSE(run->engine().waits.right_click_off) << c.name << ": `click` left no switch behind";
    }
}

TEST(Restart, MenuResetAnsweredNoKeepsWaiting) {
    auto run = run_game(counted_game("click"), "menu 40028\nanswer no\nclick\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->num(300), 1);
    EXPECT_EQ(run->num(301), 1) << "the click ended the wait as usual";
}

TEST(Restart, ResetFromDeepInSubroutinesStartsOverOnce) {
    auto run = run_game("*define\ngame\n*start\nadd %300,1\nif %300 == 3 goto *done\n"
                        "gosub *a\nmov %301,1\n*done\nend\n"
                        "*a\ngosub *b\nreturn\n*b\nreset\nmov %302,1\nreturn\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->num(300), 3);
    EXPECT_EQ(run->num(301), 0);
    EXPECT_EQ(run->num(302), 0) << "nothing after `reset` runs";
    EXPECT_EQ(run->engine().script_state.gosub.depth, 0);
}

} // namespace
} // namespace velmor
