// `cmake --install` into a fresh prefix: the installed programs run, find the window and media
// modules and come with their manual page, desktop entry, icon, guides and demo.
#include "support/sound_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

TEST(Install, APrefixHoldsAWorkingVelmorWithItsFiles) {
    TempDir prefix, saves;
    const fs::path build = fs::path(VELMOR_BINARY).parent_path();
    auto installed = run_program({"cmake", "--install", build.string(), "--prefix", prefix.path().string()});
    ASSERT_EQ(installed.status, 0) << installed.err;
    const fs::path p = prefix.path();
    for (const char* file :
         {"bin/velmor", "bin/velmor-pack", "lib/velmor/velmor-desktop.so", "lib/velmor/velmor-media.so",
          "share/man/man6/velmor.6", "share/applications/velmor.desktop",
          "share/icons/hicolor/128x128/apps/velmor.png", "share/doc/velmor/authors.md",
          "share/doc/velmor/players.md", "share/doc/velmor/plugins.md", "include/velmor/plugin.h",
          "share/velmor/examples/demo/0.txt"})
        EXPECT_TRUE(fs::exists(p / file)) << file;
    EXPECT_FALSE(fs::exists(p / "share/velmor/examples/demo/.gitignore"));

    // The installed velmor plays the installed demo headless ...
    TempDir io;
    io.write("in.txt", "wait 3000\nclick\nwait 3000\nclick\n");
    auto r =
        run_program({(p / "bin/velmor").string(), "--headless", "--input", (io.path() / "in.txt").string(),
                     "--save-dir", saves.path().string(), (p / "share/velmor/examples/demo").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(saves.path() / "gloval.sav"));
    // ... and finds its window module in PREFIX/lib/velmor: with no display to open, what fails
    // is the display, not the module.
    auto w = run_program({(p / "bin/velmor").string(), (p / "share/velmor/examples/demo").string()},
                         {"DISPLAY=:velmor-none", "WAYLAND_DISPLAY=", "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(w.status, 1);
    EXPECT_NE(w.err.find("cannot open the display"), std::string::npos) << w.err;
    // ... and its media module there: a MIDI file plays without a word about the module.
    TempDir midi;
    midi.write("0.txt", "*define\ngame\n*start\nplay \"a.mid\"\nwait 100\nend\n");
    midi.write("a.mid", midi_file({}));
    auto m = run_program({(p / "bin/velmor").string(), "--headless", midi.path().string()});
    EXPECT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(m.err.find("velmor-media.so"), std::string::npos) << m.err;
    auto help = run_program({(p / "bin/velmor-pack").string(), "--help"});
    EXPECT_EQ(help.status, 0);
}

} // namespace
} // namespace velmor::test
