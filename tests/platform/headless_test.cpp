// The headless backend's virtual clock, timer, end of input, and the message pumps over it.
#include "core/pump.h"
#include "platform/input_script.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

std::unique_ptr<Platform> headless(const std::string& input = "", uint32_t bound = 600000) {
    PlatformOptions o;
    o.headless = true;
    o.timeout_ms = bound;
    if (!input.empty()) o.input = std::make_shared<InputScript>(InputScript::parse(input, "in"));
    return make_platform(o);
}

TEST(Headless, VirtualClockJumpsAndBoundStops) {
    auto p = headless("", 1000);
    EXPECT_EQ(p->now_ms(), 0u);
    p->sleep_ms(10000 / 20);
    EXPECT_EQ(p->now_ms(), 500u);
    p->sleep_ms(500);
    EXPECT_THROW(p->sleep_ms(1), TimeBoundReached);
}

TEST(Headless, TimerTicksDoNotQueueUp) {
    auto p = headless();
    p->set_timer(30);
    Event ev;
    EXPECT_FALSE(p->poll_event(ev));
    p->sleep_ms(200);
    ASSERT_TRUE(p->poll_event(ev));
    EXPECT_EQ(ev.type, EventType::Timer);
    EXPECT_FALSE(p->poll_event(ev)) << "one tick however long the engine was away";
    p->set_timer(0);
    p->sleep_ms(200);
    EXPECT_FALSE(p->poll_event(ev));
}

TEST(Headless, EndOfInputClosesWithoutAsking) {
    auto p = headless("click\n");
    Event ev;
    p->awaiting_player();
    ASSERT_TRUE(p->poll_event(ev));
    EXPECT_EQ(ev.type, EventType::MouseMove) << "scripted input comes first";
    while (p->poll_event(ev)) {}
    p->awaiting_player();
    ASSERT_TRUE(p->poll_event(ev));
    EXPECT_EQ(ev.type, EventType::Close);
    EXPECT_TRUE(ev.confirmed);
}

TEST(Headless, MessageBoxesTakeScriptedAnswers) {
    auto p = headless("answer no\n");
    EXPECT_EQ(p->message_box("t", "q", MessageBoxButtons::YesNo, MessageBoxIcon::Question), MessageBoxResult::No);
    EXPECT_EQ(p->message_box("t", "q", MessageBoxButtons::YesNo, MessageBoxIcon::Question), MessageBoxResult::Yes);
    EXPECT_EQ(p->message_box("t", "i", MessageBoxButtons::Ok, MessageBoxIcon::None), MessageBoxResult::Ok);
}

TEST(Pumps, SleepingRules) {
    test::TempDir dir;
    test::EngineFixture f(dir.path(), "click\n");
    Engine& e = *f.engine;
    e.platform.start_scripted_input();
    uint32_t t = e.platform.now_ms();
    EXPECT_TRUE(pump_a(e)) << "A sleeps 2 ms, then takes the waiting message";
    EXPECT_EQ(e.platform.now_ms() - t, 2u);
    t = e.platform.now_ms();
    EXPECT_TRUE(pump_b(e)) << "B takes a waiting message without sleeping";
    EXPECT_EQ(e.platform.now_ms() - t, 0u);
    EXPECT_TRUE(pump_c(e));
    t = e.platform.now_ms();
    EXPECT_FALSE(pump_b(e)) << "B sleeps 5 ms when nothing waits";
    EXPECT_EQ(e.platform.now_ms() - t, 5u);
    t = e.platform.now_ms();
    EXPECT_FALSE(pump_c(e)) << "C never sleeps";
    EXPECT_EQ(e.platform.now_ms() - t, 0u);
}

TEST(WindowProcedure, CloseAsksAndNoKeepsRunning) {
    test::TempDir dir;
    test::EngineFixture f(dir.path(), "close\nanswer no\nclose\nanswer yes\n");
    Engine& e = *f.engine;
    e.platform.start_scripted_input();
    EXPECT_TRUE(pump_c(e));
    EXPECT_FALSE(e.core.closing) << "the player said no";
    EXPECT_TRUE(pump_c(e));
    EXPECT_TRUE(e.core.closing);
}

} // namespace
} // namespace velmor
