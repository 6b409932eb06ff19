// The input-script grammar and the order in which its events reach the engine.
#include "platform/input_script.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(InputScript, AcceptsEveryForm) {
    const char* text = "# comment\n"
                       "click\nclick 10 20\nrclick 1 2\nmove 3 4\nwheel up\nwheel DOWN\n"
                       "key RETURN\nkey a\nkey F12\nkeydown CTRL\nkeyup ctrl\nwait 100\n"
                       "shot out/a b.png\nanswer some text\nmenu 40001\nclose\n\n   \n";
    EXPECT_NO_THROW(InputScript::parse(text, "in.txt"));
}

TEST(InputScript, RejectsMalformedLinesNamingFileAndLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"jump", "unknown event"}, {"click 1", "X Y"},         {"move 1", "argument"},
        {"wheel left", "up"},      {"key F13", "unknown key"}, {"key", "argument"},
        {"wait -5", "number"},     {"wait soon", "number"},    {"shot", "file name"},
        {"menu x", "number"},      {"close now", "argument"},  {"keydown HYPER", "unknown key"},
    };
    for (const auto& [line, why] : cases) {
        try {
            InputScript::parse(std::string("click\n") + line + "\n", "in.txt");
            ADD_FAILURE() << line;
        } catch (const InputScriptError& e) {
            std::string msg = e.what();
            EXPECT_EQ(msg.rfind("in.txt:2: ", 0), 0u) << msg;
            EXPECT_NE(msg.find(why), std::string::npos) << msg;
        }
    }
}

TEST(InputScript, FeedsOneEntryAtATimeAndHonoursWaits) {
    auto s = InputScript::parse("click 5 6\nwait 100\nkey a\nshot x.png\nshot /abs/y.png\nclick\n", "in");
    std::deque<Event> q;
    const std::string dir = "/start";

    s.feed(0, q, dir);
    ASSERT_EQ(q.size(), 3u); // move, press, release at (5, 6)
    EXPECT_EQ(q[0].type, EventType::MouseMove);
    EXPECT_EQ(q[1].type, EventType::ButtonDown);
    EXPECT_EQ(q[2].type, EventType::ButtonUp);
    EXPECT_EQ(q[2].x, 5);
    EXPECT_EQ(q[2].y, 6);
    q.clear();

    s.feed(50, q, dir);
    EXPECT_TRUE(q.empty()) << "the wait started at 50 has not run out";
    s.feed(149, q, dir);
    EXPECT_TRUE(q.empty());
    s.feed(150, q, dir);
    ASSERT_EQ(q.size(), 3u) << "a shot waits until the key was handled"; // key down, 'a', key up
    EXPECT_EQ(q[1].type, EventType::Char);
    EXPECT_EQ(q[1].ch, static_cast<uint32_t>('a'));
    q.clear();

    // A shot is an event of its own for the engine, which keeps the shown frame and writes it.
    s.feed(151, q, dir);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].type, EventType::Screenshot);
    EXPECT_EQ(q[0].path, "/start/x.png") << "relative names are taken from the start folder";
    q.clear();
    s.feed(151, q, dir);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].path, "/abs/y.png");
    q.clear();
    s.feed(151, q, dir);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].x, 5) << "a click without a position uses the last one";
    q.clear();
    EXPECT_TRUE(s.exhausted());
}

TEST(InputScript, TimeCountsFromTheStartPoint) {
    auto s = InputScript::parse("wait 100\nshot a.png\nwait 50\nclick\nwait 30\nshot b.png\n", "in");
    std::deque<Event> q;
    auto shot_taken = [&q](const char* name) {
        bool taken = q.size() == 1 && q[0].type == EventType::Screenshot && q[0].path == name;
        q.clear();
        return taken;
    };
    s.start(1000);
    s.start(5000); // only the first start counts
    // The engine first looks long after the start: the waits keep the script's own schedule.
    s.feed(1120, q, "");
    EXPECT_TRUE(shot_taken("a.png"));
    s.feed(1120, q, "");
    EXPECT_TRUE(q.empty()) << "the second wait ends at 1150, not at 1170";
    s.feed(1150, q, "");
    ASSERT_EQ(q.size(), 3u);
    q.clear();
    // After an event, the next wait counts from when the engine has handled it.
    s.feed(1160, q, "");
    s.feed(1189, q, "");
    EXPECT_TRUE(q.empty());
    s.feed(1190, q, "");
    EXPECT_TRUE(shot_taken("b.png"));
}

TEST(InputScript, AnswersGoToTheNextDialog) {
    auto s = InputScript::parse("answer no\nclose\nanswer yes\n", "in");
    std::deque<Event> q;
    s.feed(0, q, ""); // the pending answer is kept, then close is queued
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(s.take_answer(), std::optional<std::string>("no"));
    EXPECT_EQ(s.take_answer(), std::optional<std::string>("yes")) << "the next entry is an answer";
    EXPECT_EQ(s.take_answer(), std::nullopt);
}

} // namespace
} // namespace velmor
