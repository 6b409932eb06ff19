// Read flags: the array's size and bits, kidoku.dat across runs, and read-skip mode.
#include "core/engine.h"
#include "save/persistence_test_support.h"
#include "save/read_flags.h"
#include "save/settings.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::run_once;
using test::TempDir;

// Follows the read flags from single bits to their effect on skipping. Position p is bit p % 8,
// lowest first, of byte p / 8, and the array has length / 8 bytes, rounded down. enable_read_flags
// must come after the script is loaded, because it takes the size from the script and fills the
// array from kidoku.dat. mark_read_position then sets bits and tells its caller whether skipping
// has to stop, and shutdown writes the array back.
TEST(ReadFlags, OneBitPerPositionOfTheWholeBytes) {
    ReadFlags flags;
    flags.bits.assign(2, 0); // a script of 16..23 bytes
    for (int32_t p : {0, 9, 15}) flags.mark(p);
    // Position 0 is bit 0 of the first byte. Positions 9 and 15 are bits 1 and 7 of the second:
    // 0x02 + 0x80 = 0x82.
    EXPECT_EQ(flags.bits, (std::vector<uint8_t>{0x01, 0x82}));
    for (int32_t p : {16, 23, -1, 1 << 30}) {
        flags.mark(p); // no bit: cannot be marked, counts as unread
        EXPECT_FALSE(flags.is_read(p));
    }
    // Marking out of range neither grew the array nor touched a neighbouring bit.
    EXPECT_EQ(flags.bits, (std::vector<uint8_t>{0x01, 0x82}));
    EXPECT_TRUE(flags.is_read(9));
    EXPECT_FALSE(flags.is_read(8));
}

TEST(ReadFlags, ReadInTheNextRun) {
    TempDir game;
    // 20 + 7 bytes and the 100 LFs of the file numbers: 127, so the last 7 positions have no bit.
    game.write("0.txt", std::string(test::minimal_script) + ";commen");
    int32_t length = 0;
    run_once(game.path(), [&](Engine& e) {
        length = e.script.length;
        enable_read_flags(e); // `kidokuskip`
        // False although the text is unread: read-skip mode is not on, so skipping has no reason
        // to stop.
        EXPECT_FALSE(mark_read_position(e, 8));
        mark_read_position(e, length - 1); // past the last whole byte when length % 8 != 0
    });
    // 127 / 8 gives 15 bytes for positions 0 to 119. Position 126, marked above, is therefore one
    // without a bit, and the checks on it would mean nothing with a length divisible by 8.
    ASSERT_EQ(length % 8, 7) << "the script is meant to leave positions without a bit";
    const std::string stored = game.read("kidoku.dat");
    ASSERT_EQ(stored.size(), static_cast<size_t>(length / 8));
    // Position 8 is the lowest bit of the second byte.
    EXPECT_EQ(stored[1], '\x01');

    run_once(game.path(), [&](Engine& e) {
        EXPECT_FALSE(e.read_flags.is_read(8)) << "nothing before `kidokuskip`";
        enable_read_flags(e);
        EXPECT_TRUE(e.read_flags.is_read(8));
        EXPECT_FALSE(e.read_flags.is_read(length - 1));
    });
}

TEST(ReadFlags, FileShorterOrLongerThanTheArray) {
    TempDir game;
    game.write("0.txt", test::minimal_script);
    test::EngineFixture f(game.path());
    load_script(*f.engine);
    const size_t size = static_cast<size_t>(f.engine->script.length / 8);
    // One file has a single byte, the other 40 bytes more than the array.
    for (const std::string& file : {std::string("\xff"), std::string(size + 40, '\xff')}) {
        game.write("kidoku.dat", file);
        // Empties the flags so that the bits checked below come from this file and not from the
        // previous one.
        f.engine->read_flags = {};
        enable_read_flags(*f.engine);
        ASSERT_EQ(f.engine->read_flags.bits.size(), size);
        // The array keeps the script's size: bytes missing from a short file are zero, and the
        // surplus of a long one is ignored.
        for (size_t i = 0; i < size; ++i)
            EXPECT_EQ(f.engine->read_flags.bits[i], i < file.size() ? 0xff : 0) << i;
    }
}

TEST(ReadFlags, WithoutKidokuskipNothingIsKeptOrSkipped) {
    TempDir game;
    game.write("0.txt", test::minimal_script);
    run_once(game.path(), [](Engine& e) {
        e.settings.read_skip_mode = 1; // `kidokumode 1`
        // Mode 1 would stop at unread text, but without enabled flags nothing counts as a reason
        // to stop.
        EXPECT_FALSE(mark_read_position(e, 0));
        EXPECT_TRUE(skip_allowed_at(e, 0));
    });
    EXPECT_FALSE(std::filesystem::exists(game.path() / "kidoku.dat"));
}

TEST(ReadFlags, ReadSkipModeStopsSkippingAtUnreadText) {
    struct Case {
        int32_t read_skip_mode;
        bool already_read;
        bool stop_skipping;
        bool skip_allowed;
    };
    const Case cases[] = {
        {1, false, true, false},
        {1, true, false, true},
        {0, false, false, true},
        {0, true, false, true},
    };
    TempDir game;
    game.write("0.txt", test::minimal_script);
    for (const auto& c : cases) {
        // A new engine for each case, since the marks of the last one would make position 3 read.
        test::EngineFixture f(game.path());
        Engine& e = *f.engine;
        load_script(e);
        enable_read_flags(e);
        e.settings.read_skip_mode = c.read_skip_mode;
        if (c.already_read) e.read_flags.mark(3);
        // Has to be asked before mark_read_position, which marks the position and so changes the
        // answer in mode 1.
        EXPECT_EQ(skip_allowed_at(e, 3), c.skip_allowed);
        EXPECT_EQ(mark_read_position(e, 3), c.stop_skipping);
        EXPECT_TRUE(e.read_flags.is_read(3));
        EXPECT_FALSE(mark_read_position(e, 3)) << "marked now";
    }
}

TEST(ReadFlags, MarksSurviveAReload) {
    TempDir game;
    game.write("0.txt", test::minimal_script);
    test::EngineFixture f(game.path());
    Engine& e = *f.engine;
    load_sequence(e);
    enable_read_flags(e);
    mark_read_position(e, 5);
    // `definereset`: the definition block gives `kidokuskip` again, before kidoku.dat was written.
    e.script.clear();
    load_sequence(e);
    // Loading again switches the flags off until the definition block enables them, yet the mark
    // made before is still there afterwards.
    EXPECT_FALSE(e.read_flags.enabled);
    enable_read_flags(e);
    EXPECT_TRUE(e.read_flags.is_read(5));
}

} // namespace
} // namespace velmor
