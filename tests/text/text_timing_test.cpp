// Text speed and inline waits, measured on the headless platform's virtual clock.
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

uint32_t engine_time(const std::string& body, const std::string& input = "") {
    auto run = test::run_game("*define\ngame\n*start\n" + body + "\nend\n", input);
    EXPECT_FALSE(run->failed) << body << ": " << run->error_message;
    return run->fixture->platform->now_ms();
}

TEST(TextTiming, SpeedsAndWaits) {
    const uint32_t base = engine_time("textspeed 0");
    struct Case {
        const char* body;
        uint32_t ms;
    };
    const Case cases[] = {
        {"textspeed 0\n!w500", 500},
        {"textspeed 0\nあいう!w500えお", 500},
        {"textspeed 0\n!d300", 300},
        {"textspeed 20\nあいうえお", 100},
        {"textspeed 0\n!s10あいう!s0えお", 30},
        {"textspeed 20\n!w100あ", 120},
        {"textspeed 0\n!x", 0},
        {"textspeed -1\nあいう", 30}, // the menu's normal speed, 10 ms
    };
    for (const auto& c : cases) EXPECT_EQ(engine_time(c.body) - base, c.ms) << c.body;
}

TEST(TextTiming, ClickShowsTheRestOfThePageAtOnce) {
    const uint32_t base = engine_time("textspeed 0");
    // Twenty characters at 50 ms; the click at 100 ms (after the 500 ms start-up pause) cuts it short.
    uint32_t t =
        engine_time("textspeed 50\nあいうえおかきくけこさしすせそたちつてと", "wait 600\nclick 5 5\n");
    EXPECT_LT(t - base, 20u * 50u);
    EXPECT_GE(t - base, 100u);
}

} // namespace
} // namespace velmor
