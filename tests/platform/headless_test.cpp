// The headless backend's virtual clock, timer, end of input, and the message pumps over it.
#include "core/pump.h"
#include "ext/c_boundary.h"
#include "platform/input_script.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace velmor {
namespace {

// Checks a platform without a window, whose sleeps move a virtual clock and whose time bound ends
// a run by throwing TimeBoundReached. The helper builds a fresh platform for a test and attaches a
// script only when the text is not empty. Scripted events, timer ticks and closes then come out
// through poll_event, while message boxes take their answers from the same script. The last two
// tests run a whole engine from a fixture, so the same clock and script are seen through the
// message pumps.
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
    // The bound itself is still allowed: 500 + 500 lands on exactly 1000, and one more millisecond
    // throws.
    p->sleep_ms(500);
    EXPECT_THROW(p->sleep_ms(1), TimeBoundReached);
}

TEST(Headless, TimerTicksDoNotQueueUp) {
    auto p = headless();
    p->set_timer(30);
    Event ev;
    EXPECT_FALSE(p->poll_event(ev));
    // 200 ms spans six full periods of 30 ms, yet a single tick may come out.
    p->sleep_ms(200);
    ASSERT_TRUE(p->poll_event(ev));
    EXPECT_EQ(ev.type, EventType::Timer);
    EXPECT_FALSE(p->poll_event(ev)) << "one tick however long the engine was away";
    // A period of 0 stops the timer, so the same sleep yields no tick.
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
    // The click gives several events. All must be taken before the next awaiting_player, which can
    // then find the input at its end and bring the close.
    while (p->poll_event(ev)) {
    }
    p->awaiting_player();
    ASSERT_TRUE(p->poll_event(ev));
    EXPECT_EQ(ev.type, EventType::Close);
    EXPECT_TRUE(ev.confirmed);
}

TEST(Headless, BusyPollTakesOnlyASignalAndNeverMovesTheClock) {
    auto p = headless();
    Event close;
    close.type = EventType::Close;
    p->post_event(close);
    Event ev;
    EXPECT_FALSE(p->take_close_request(ev)) << "a queued close stays in line for the next wait";
    // raise returns only after a handler has run in this thread, so the very next call can already
    // see the signal.
    std::raise(SIGTERM);
    ASSERT_TRUE(p->take_close_request(ev));
    EXPECT_EQ(ev.type, EventType::Close);
    EXPECT_TRUE(ev.confirmed) << "a signal closes without asking";
    EXPECT_FALSE(p->take_close_request(ev)) << "one signal, one close";
    EXPECT_EQ(p->now_ms(), 0u);
    ASSERT_TRUE(p->poll_event(ev));
    EXPECT_EQ(ev.type, EventType::Close) << "the queued close is still there";
    EXPECT_FALSE(ev.confirmed);
}

TEST(Headless, BoundHoldsForRealTimeToo) {
    auto p = headless("", 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Event ev;
    EXPECT_THROW(p->take_close_request(ev), TimeBoundReached);
    // One millisecond is far within the bound of 20 on the engine's clock, so this throw comes
    // from the 50 ms of real time.
    EXPECT_THROW(p->sleep_ms(1), TimeBoundReached) << "though little engine time has passed";
}

TEST(Headless, ASleepPastTheBoundMixesOnlyUpToIt) {
    auto p = headless("", 1000);
    BoundaryFailures failures;
    int64_t frames = 0;
    ASSERT_TRUE(p->open_audio(1000, [&](int16_t*, int n) { frames += n; }, failures));
    EXPECT_THROW(p->sleep_ms(2000000000), TimeBoundReached);
    // A sleep past the bound is cut at the first millisecond beyond it, 1000 + 1, and the mixer is
    // asked for exactly that much sound.
    EXPECT_EQ(p->now_ms(), 1001u);
    EXPECT_EQ(frames, 1001) << "one frame a millisecond, for the time the run had";
    // The callback refers to frames, which is destroyed before p because it is declared after it,
    // so the audio is closed while both exist.
    p->close_audio();
}

TEST(Headless, RealTimeBoundMayBeTighter) {
    PlatformOptions o;
    o.headless = true;
    o.timeout_ms = 600000;
    o.real_timeout_ms = 20;
    auto p = make_platform(o);
    p->sleep_ms(100000); // engine time is bounded by the larger bound alone
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Event ev;
    try {
        p->take_close_request(ev);
        ADD_FAILURE() << "the real-time bound did not hold";
    } catch (const TimeBoundReached& e) {
        EXPECT_NE(e.message.find("20 ms of real time"), std::string::npos) << e.message;
    }
}

TEST(Headless, MessageBoxesTakeScriptedAnswers) {
    auto p = headless("answer no\n");
    EXPECT_EQ(p->message_box("t", "q", MessageBoxButtons::YesNo, MessageBoxIcon::Question),
              MessageBoxResult::No);
    // The one scripted answer is used up by now; without one, a yes/no box gives Yes.
    EXPECT_EQ(p->message_box("t", "q", MessageBoxButtons::YesNo, MessageBoxIcon::Question),
              MessageBoxResult::Yes);
    EXPECT_EQ(p->message_box("t", "i", MessageBoxButtons::Ok, MessageBoxIcon::None), MessageBoxResult::Ok);
}

// An idle wait moves the virtual clock as a loop polling every step would: it stops at the first
// step at which something is there, so every headless run keeps its times.
TEST(Headless, IdleWaitsStopAtTheFirstStepWithSomethingThere) {
    // stops_at is a whole number of steps: a click due at 12 is met at 15 with steps of 5 and at
    // 20 with steps of 10. A script that ends in the same wait stops at 20 with steps of 5, one
    // step later than with the click.
    struct Case {
        const char* name;
        std::string input;
        uint32_t timer, until, step;
        uint32_t stops_at;
    };
    const Case cases[] = {
        {"nothing until the deadline", "wait 1000\nclick\n", 0, 23, 5, 25},
        {"a deadline passed still takes a step", "wait 1000\nclick\n", 0, 0, 5, 5},
        {"scripted input", "wait 12\nclick\n", 0, 100, 5, 15},
        {"scripted input, longer steps", "wait 12\nclick\n", 0, 100, 10, 20},
        {"a timer tick", "wait 1000\nclick\n", 30, 100, 10, 30},
        {"the input has run out", "wait 12\n", 0, 100, 5, 20},
        {"no input at all", "", 0, 100, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = headless(c.input);
        p->start_scripted_input();
        if (c.timer) p->set_timer(c.timer);
        p->wait_for_event(c.until, c.step, false);
        EXPECT_EQ(p->now_ms(), c.stops_at);
    }
}

TEST(Pumps, SleepingRules) {
    test::TempDir dir;
    test::EngineFixture f(dir.path(), "click\n");
    Engine& e = *f.engine;
    e.platform.start_scripted_input();
    uint32_t t = e.platform.now_ms();
    EXPECT_TRUE(pump_after_pause(e)) << "sleeps 2 ms, then takes the waiting message";
    EXPECT_EQ(e.platform.now_ms() - t, 2u);
    t = e.platform.now_ms();
    EXPECT_TRUE(pump_or_idle(e)) << "takes a waiting message without sleeping";
    EXPECT_EQ(e.platform.now_ms() - t, 0u);
    // A click is three events: move, press and release. This takes the third, so the pumps below
    // find nothing waiting.
    EXPECT_TRUE(pump_once(e));
    t = e.platform.now_ms();
    EXPECT_FALSE(pump_or_idle(e)) << "sleeps 5 ms when nothing waits";
    EXPECT_EQ(e.platform.now_ms() - t, 5u);
    t = e.platform.now_ms();
    EXPECT_FALSE(pump_once(e)) << "never sleeps";
    EXPECT_EQ(e.platform.now_ms() - t, 0u);
}

TEST(WindowProcedure, CloseAsksAndNoKeepsRunning) {
    test::TempDir dir;
    // Each answer stands after the close it belongs to, because the dialog takes the next script
    // entry when it asks.
    test::EngineFixture f(dir.path(), "close\nanswer no\nclose\nanswer yes\n");
    Engine& e = *f.engine;
    e.platform.start_scripted_input();
    EXPECT_TRUE(pump_once(e));
    EXPECT_FALSE(e.core.closing) << "the player said no";
    EXPECT_TRUE(pump_once(e));
    EXPECT_TRUE(e.core.closing);
}

} // namespace
} // namespace velmor
