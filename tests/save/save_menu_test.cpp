// The save and load menus' slot lines, and `savetime` on them, with a fixed time zone.
#include "core/cp932.h"
#include "core/engine.h"
#include "save/save_menu.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <utime.h>

namespace velmor {
namespace {

// Local times are read in UTC here, whatever zone the machine has.
class SlotTimes : public ::testing::Test {
protected:
    test::UtcTimeZone utc_;
};

// The slot count fixes how wide the number is. With 12 slots, slot 3 gets a full-width blank in
// front to line up with slot 12; with 9 slots one digit is enough and no blank is added. The label
// is cut back out of the finished entry, so it has to be given the same word and count that built
// it.
TEST_F(SlotTimes, SlotLines) {
    std::tm t{};
    // tm_mon counts from 0, so 2 prints as 3月.
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 5;
    t.tm_min = 6;
    const std::string word = SJ("しおり");
    struct Case {
        int32_t slot, count;
        bool written;
        const char* text;
        const char* label;
    };
    const Case cases[] = {
        {3, 12, true, "しおり　３　　３月　４日　５時０６分", "しおり　３"},
        {12, 12, false, "しおり１２　－－－－－－－－－－－－", "しおり１２"},
        {1, 9, true, "しおり１　　３月　４日　５時０６分", "しおり１"},
        {9, 9, false, "しおり９　－－－－－－－－－－－－", "しおり９"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A null time stands for an unwritten slot and gives the row of dashes.
        const std::string entry = slot_entry_text(word, c.slot, c.count, c.written ? &t : nullptr);
        EXPECT_EQ(cp932_to_utf8(entry), c.text);
        EXPECT_EQ(cp932_to_utf8(slot_entry_label(entry, word, c.count)), c.label);
    }
}

TEST_F(SlotTimes, SaveTimeReadsTheSlotFile) {
    // %13 gets 77 first so that the last `savetime`, on a slot with no file, can be seen to leave
    // its later arguments alone.
    auto run = test::run_game("*define\ngame\n*start\n"
                              "mov %13,77\n"
                              "savetime 2,%1,%2,%3,%4\n"
                              "savetime2 2,%5,%6,%7,%8,%9\n"
                              "savetime 3,%10,%11,%12,%13\n"
                              "end\n",
                              "", {{"save2.dat", "x"}}, [](Engine& e) {
                                  // 2026-03-04 05:06 UTC.
                                  utimbuf when{1772600760, 1772600760};
                                  ::utime((e.paths.save_dir / "save2.dat").c_str(), &when);
                              });
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->num(1), 3);
    EXPECT_EQ(run->num(2), 4);
    EXPECT_EQ(run->num(3), 5);
    EXPECT_EQ(run->num(4), 6);
    // `savetime2` puts the year first, counted from 1900: 2026 - 1900 = 126. The other values move
    // along by one, so the minute lands in %9.
    EXPECT_EQ(run->num(5), 126);
    EXPECT_EQ(run->num(9), 6);
    EXPECT_EQ(run->num(10), 0) << "a missing slot sets the month to 0";
    EXPECT_EQ(run->num(13), 77) << "and leaves the rest";
}

} // namespace
} // namespace velmor
