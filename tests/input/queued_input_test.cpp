// The waits' rules over events not yet handled: which ones a new wait drops, and the release a
// click trap takes.
#include "input/queued_input.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

// Sets only the type and the button; the other fields keep Event's defaults. Key and character
// events carry the left button too, so a filter has to check the type before the button.
Event event(EventType type, MouseButton button = MouseButton::Left) {
    Event ev;
    ev.type = type;
    ev.button = button;
    return ev;
}

// Empties the queue as it reads, so each test calls it last. It returns types alone: a left and a
// right release look the same in the list.
std::vector<EventType> drain(Platform& p) {
    std::vector<EventType> left;
    Event ev;
    while (p.poll_event(ev)) left.push_back(ev.type);
    return left;
}

TEST(QueuedInput, AWaitDropsLeftReleasesAndTypedCharactersOnly) {
    test::TempDir dir;
    test::EngineFixture f(dir.path());
    Platform& p = *f.platform;
    for (const Event& ev : {event(EventType::ButtonDown), event(EventType::ButtonUp), event(EventType::Char),
                            event(EventType::ButtonUp, MouseButton::Right), event(EventType::KeyDown),
                            event(EventType::ButtonUp)})
        p.post_event(ev);
    // Of the six events, the two left releases and the character go. The ButtonUp still expected
    // below is the right button's.
    discard_pending_clicks(*f.engine);
    EXPECT_EQ(drain(p),
              (std::vector<EventType>{EventType::ButtonDown, EventType::ButtonUp, EventType::KeyDown}));
}

TEST(QueuedInput, ATrapTakesTheFirstLeftReleaseAlone) {
    test::TempDir dir;
    test::EngineFixture f(dir.path());
    Platform& p = *f.platform;
    p.post_event(event(EventType::ButtonUp, MouseButton::Right));
    // A right release does not satisfy the trap and stays queued, so it heads the list checked at
    // the end.
    EXPECT_FALSE(take_pending_left_release(*f.engine));
    p.post_event(event(EventType::ButtonUp));
    p.post_event(event(EventType::Char));
    p.post_event(event(EventType::ButtonUp));
    EXPECT_TRUE(take_pending_left_release(*f.engine));
    EXPECT_EQ(drain(p), (std::vector<EventType>{EventType::ButtonUp, EventType::Char, EventType::ButtonUp}));
}

} // namespace
} // namespace velmor
