// Black-box runs of the ways out: scripts that never wait end at the time bound and on a signal,
// and a machine without a usable font gets a clear error after the normal shutdown.
#include "core/cp932.h"
#include "support/test_support.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace velmor {
namespace {

using test::run_velmor;
using test::TempDir;
using test::VelmorProcess;

// A guard against a run that never ends; far beyond what any of these runs needs.
constexpr int hang_guard_ms = 20000;

struct BusyLoop {
    const char* name;
    std::string script; // after *start; leaves a "ready" file before it loops
};

// %300 is global, so gloval.sav shows whether the run wrote its files on the way out.
const std::string busy_define = "*define\nglobalon\ngame\n*start\nmov %300,7\nfilecreate \"ready\"\n";

const BusyLoop busy_loops[] = {
    {"goto loop", "*l\ngoto *l\n"},
    {"reset loop", "*again\nreset\n"},
    {"for loop that wraps", "for %0=2147483646 to 2147483647\nnext\n"},
};

TEST(Stopping, ScriptsThatNeverWaitEndAtTheTimeBound) {
    for (const auto& loop : busy_loops) {
        TempDir dir;
        dir.write("0.txt", busy_define + loop.script);
        // The load sequence takes 500 ms of engine time; the loops take none at all.
        VelmorProcess run({"--headless", "--timeout-ms", "1500", dir.path().string()});
        auto r = run.finish(hang_guard_ms);
        EXPECT_EQ(r.status, 3) << loop.name << "\n" << r.err;
        EXPECT_NE(r.err.find("time bound of 1500 ms of real time was reached at 0.txt line:"),
                  std::string::npos)
            << loop.name << "\n"
            << r.err;
        EXPECT_EQ(test::read_gloval_sav(dir.path() / "gloval.sav").numbers[300], 7)
            << loop.name << ": the bound ends the run through the shutdown";
    }
}

TEST(Stopping, TerminationSignalsEndScriptsThatNeverWaitCleanly) {
    for (int sig : {SIGTERM, SIGINT}) {
        for (const auto& loop : busy_loops) {
            TempDir dir;
            dir.write("0.txt", busy_define + loop.script);
            VelmorProcess run({"--headless", "--timeout-ms", "600000", dir.path().string()});
            ASSERT_TRUE(run.wait_for_file(dir.path() / "ready")) << loop.name;
            ::usleep(100000); // well inside the loop by now
            run.signal(sig);
            auto r = run.finish(hang_guard_ms);
            EXPECT_EQ(r.status, 0) << loop.name << " " << sig << "\n" << r.err;
            EXPECT_EQ(test::read_gloval_sav(dir.path() / "gloval.sav").numbers[300], 7)
                << loop.name << " " << sig;
        }
    }
}

TEST(Stopping, TerminationSignalEndsABusyLoopInAWindow) {
    test::Xvfb x(800, 600);
    if (!x.running()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    TempDir dir;
    dir.write("0.txt", busy_define + busy_loops[0].script);
    // GTK keeps process-wide allocations until exit; the leak check is for our code.
    VelmorProcess run({dir.path().string()},
                      {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_TRUE(run.wait_for_file(dir.path() / "ready"));
    ::usleep(100000);
    run.signal(SIGTERM);
    auto r = run.finish(hang_guard_ms);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_gloval_sav(dir.path() / "gloval.sav").numbers[300], 7);
}

TEST(Stopping, NoUsableFontIsAClearErrorAfterTheShutdown) {
    TempDir dir, fonts, tmp;
    // A fontconfig that knows one empty font folder: no face at all can be found.
    fonts.write("empty/.keep", "");
    fonts.write("fonts.conf",
                "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>"
                "<dir>" +
                    (fonts.path() / "empty").string() + "</dir><cachedir>" +
                    (fonts.path() / "cache").string() + "</cachedir></fontconfig>\n");
    dir.write("0.txt", utf8_to_cp932("*define\nglobalon\ngame\n*start\nmov %300,7\nあいう\nend\n"));
    auto r = run_velmor(
        {"--headless", dir.path().string()},
        {"FONTCONFIG_FILE=" + (fonts.path() / "fonts.conf").string(), "TMPDIR=" + tmp.path().string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("velmor: no scalable font for \"ＭＳ ゴシック\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("fonts-ipafont-gothic fonts-ipafont-mincho"), std::string::npos) << r.err;
    EXPECT_EQ(test::read_gloval_sav(dir.path() / "gloval.sav").numbers[300], 7) << "the globals were written";
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
        EXPECT_FALSE(entry.is_directory() && entry.path().filename().string().rfind("velmor-", 0) == 0)
            << "the private temporary folder is left behind: " << entry.path();
}

} // namespace
} // namespace velmor
