// The real GTK window under Xvfb: full screen and a resized window show the screen scaled with its
// aspect ratio kept and black bars, and clicks come back in screen coordinates.
#include "ext/c_boundary.h"
#include "support/test_support.h"
#include "support/xvfb.h"
#include "ui/menu_bar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
// GTK, its font stack, GLib and SDL's D-Bus connection keep process-wide allocations (some made on their own
// threads) until exit. Only the tests here load them into the test process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libpango\nleak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libcairo.so\nleak:libharfbuzz.so\nleak:libdbus-"
           "1.so\n"
           "leak:libSDL2\n";
}
#endif

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

constexpr int monitor_w = 1280, monitor_h = 800;

int run(const std::string& command) {
    return std::system(command.c_str());
}

struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // 'r', 'b', 'k' (black) or '?' for the pixel.
    char at(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        if (p[0] > 200 && p[1] < 50 && p[2] < 50) return 'r';
        if (p[2] > 200 && p[0] < 50 && p[1] < 50) return 'b';
        if (p[0] < 20 && p[1] < 20 && p[2] < 20) return 'k';
        return '?';
    }
};

// One X server and one GTK for the suite: GTK opens its display once per process.
class DesktopWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fs::exists("/usr/bin/xdotool") || !fs::exists("/usr/bin/import")) {
            skip_reason_ = "xdotool and imagemagick's import are needed to drive and see the window";
            return;
        }
        xvfb_ = new Xvfb(monitor_w, monitor_h);
        if (!xvfb_->running()) {
            skip_reason_ = "Xvfb could not be started on a free display";
            return;
        }
        ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        platform_ = make_desktop_platform(PlatformOptions{}).release();
        platform_->create_window(screen_w, screen_h);
        platform_->set_title("velmor-window-test");
        platform_->set_menu(default_menu_bar());
        frame_ = new std::vector<uint8_t>(static_cast<size_t>(screen_w) * 3 * screen_h, 0);
        // Left half red, right half blue, in the engine's blue-green-red layout.
        for (int y = 0; y < screen_h; ++y)
            for (int x = 0; x < screen_w; ++x)
                (*frame_)[(static_cast<size_t>(y) * screen_w + x) * 3 + (x < screen_w / 2 ? 2 : 0)] = 255;
        platform_->show_window();
        platform_->present(FrameView{frame_->data(), screen_w, screen_h, screen_w * 3});
    }

    static void TearDownTestSuite() {
        delete platform_;
        platform_ = nullptr;
        delete frame_;
        delete xvfb_;
        xvfb_ = nullptr;
    }

    void SetUp() override {
        if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
        settle();
    }

    void settle() {
        // The X server and GTK need a few round trips to map, size and paint.
        Event ev;
        for (int i = 0; i < 40; ++i) {
            while (platform_->poll_event(ev)) events_.push_back(ev);
            platform_->sleep_ms(10);
        }
    }

    // The screen once `ready` holds for it; the X server and GTK answer at their own pace, so the
    // picture is taken again (a bounded number of times) until it has settled.
    template <typename Ready> Shot shot_when(const std::string& name, const Ready& ready) {
        Shot s;
        for (int attempt = 0; attempt < 50; ++attempt) {
            s = shot(name);
            if (s.w == monitor_w && ready(s)) break;
            settle();
        }
        return s;
    }

    Shot shot(const std::string& name) {
        Shot s;
        fs::path file = dir_.path() / (name + ".png");
        if (run("DISPLAY=" + xvfb_->display() + " import -window root png24:" + file.string()) != 0) return s;
        read_png(file, s.w, s.h, s.rgb);
        if (const char* keep = std::getenv("VELMOR_KEEP_SHOTS"))
            fs::copy_file(file, fs::path(keep) / file.filename(), fs::copy_options::overwrite_existing);
        return s;
    }

    std::optional<Event> click_at(int x, int y) {
        events_.clear();
        run("DISPLAY=" + xvfb_->display() + " xdotool mousemove " + std::to_string(x) + " " +
            std::to_string(y) + " click 1");
        for (int attempt = 0; attempt < 50; ++attempt) {
            settle();
            for (const auto& ev : events_)
                if (ev.type == EventType::ButtonDown) return ev;
        }
        return std::nullopt;
    }

    static constexpr int screen_w = 320, screen_h = 240;
    static inline Xvfb* xvfb_ = nullptr;
    static inline Platform* platform_ = nullptr;
    static inline std::vector<uint8_t>* frame_ = nullptr;
    static inline std::string skip_reason_;
    TempDir dir_;
    std::vector<Event> events_;
};

TEST_F(DesktopWindow, FullScreenScalesWithBarsAndMapsClicksBack) {
    platform_->set_menu_visible(false);
    platform_->set_fullscreen(true);
    settle();
    // 320 x 240 on 1280 x 800: scale 10/3, a 1067-pixel-wide picture between 106-pixel bars.
    Shot s = shot_when("fullscreen", [](const Shot& t) { return t.at(120, 5) == 'r'; });
    ASSERT_EQ(s.w, monitor_w);
    EXPECT_EQ(s.at(50, 400), 'k') << "left bar";
    EXPECT_EQ(s.at(1230, 400), 'k') << "right bar";
    EXPECT_EQ(s.at(120, 5), 'r') << "the picture reaches the top";
    EXPECT_EQ(s.at(600, 795), 'r');
    EXPECT_EQ(s.at(700, 400), 'b');
    EXPECT_EQ(s.at(1160, 400), 'b');

    auto ev = click_at(106 + 500, 400);
    ASSERT_TRUE(ev) << "no button press reached the engine";
    EXPECT_NEAR(ev->x, 150, 1);
    EXPECT_NEAR(ev->y, 120, 1);
    ev = click_at(5, 5);
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->x, 0) << "a click on a bar is held to the screen's edge";

    // The menu bar lies over the picture, which keeps its place.
    platform_->set_menu_visible(true);
    settle();
    Shot with_menu = shot_when("fullscreen-menu", [](const Shot& t) { return t.at(120, 5) != 'r'; });
    EXPECT_NE(with_menu.at(120, 5), 'r') << "the menu bar covers the top";
    EXPECT_EQ(with_menu.at(50, 400), 'k');
    ev = click_at(106 + 500, 400);
    ASSERT_TRUE(ev);
    EXPECT_NEAR(ev->x, 150, 1);

    platform_->set_fullscreen(false);
    settle();
    Shot windowed = shot_when("windowed", [](const Shot& t) { return t.at(50, 400) == 'k'; });
    EXPECT_EQ(windowed.at(50, 400), 'k') << "back to a window on the black desktop";
    EXPECT_EQ(windowed.at(monitor_w / 2 - 80, monitor_h / 2 + 40), 'r');
    EXPECT_EQ(windowed.at(monitor_w / 2 + 80, monitor_h / 2 + 40), 'b');
}

// Presents after the first paint go onto the window from shared memory: they land where GTK's
// paint puts them, and the menu bar lying over the picture in full screen stays on top.
TEST_F(DesktopWindow, LaterPresentsLandInPlaceAndLeaveTheMenuBarOnTop) {
    std::vector<uint8_t> swapped(frame_->size(), 0);
    for (int y = 0; y < screen_h; ++y)
        for (int x = 0; x < screen_w; ++x)
            swapped[(static_cast<size_t>(y) * screen_w + x) * 3 + (x < screen_w / 2 ? 0 : 2)] = 255;
    platform_->set_menu_visible(true);
    platform_->set_fullscreen(true);
    settle();
    shot_when("before-swap", [](const Shot& t) { return t.at(700, 400) == 'b'; });
    platform_->present(FrameView{swapped.data(), screen_w, screen_h, screen_w * 3});
    Shot s = shot_when("swapped", [](const Shot& t) { return t.at(700, 400) == 'r'; });
    EXPECT_EQ(s.at(700, 400), 'r');
    EXPECT_EQ(s.at(120, 400), 'b');
    EXPECT_EQ(s.at(1160, 795), 'r');
    EXPECT_EQ(s.at(50, 400), 'k') << "left bar";
    EXPECT_EQ(s.at(1230, 400), 'k') << "right bar";
    EXPECT_NE(s.at(120, 5), 'b') << "the menu bar still covers the top";
    EXPECT_NE(s.at(700, 5), 'r');

    // Only a corner changes: the rest stays as it was.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = &swapped[(static_cast<size_t>(screen_h - 1 - y) * screen_w + x) * 3];
            p[0] = 0;
            p[1] = 0;
            p[2] = 255;
        }
    platform_->present(FrameView{swapped.data(), screen_w, screen_h, screen_w * 3, FrameArea{0, 0, 32, 24}});
    s = shot_when("corner", [](const Shot& t) { return t.at(150, 60) == 'r'; });
    EXPECT_EQ(s.at(150, 60), 'r') << "the corner, under the menu bar's height";
    EXPECT_EQ(s.at(150, 200), 'b');
    EXPECT_EQ(s.at(700, 400), 'r');
    EXPECT_NE(s.at(120, 5), 'r') << "the menu bar still covers the top";
    // Under the bar the picture was kept up to date all the same.
    platform_->set_menu_visible(false);
    s = shot_when("corner-without-menu", [](const Shot& t) { return t.at(120, 5) == 'r'; });
    EXPECT_EQ(s.at(120, 5), 'r');
    EXPECT_EQ(s.at(700, 5), 'r');
    EXPECT_EQ(s.at(300, 5), 'b');
    platform_->set_menu_visible(true);

    platform_->present(FrameView{frame_->data(), screen_w, screen_h, screen_w * 3});
    platform_->set_fullscreen(false);
    settle();
    // In a window the menu bar lies above the picture: the whole frame goes straight.
    platform_->present(FrameView{swapped.data(), screen_w, screen_h, screen_w * 3});
    s = shot_when("windowed-swapped",
                  [](const Shot& t) { return t.at(monitor_w / 2 + 80, monitor_h / 2 + 40) == 'r'; });
    EXPECT_EQ(s.at(monitor_w / 2 - 80, monitor_h / 2 + 40), 'b');
    EXPECT_EQ(s.at(monitor_w / 2 + 80, monitor_h / 2 + 40), 'r');
    EXPECT_EQ(s.at(50, 400), 'k') << "the desktop around the window";
    platform_->present(FrameView{frame_->data(), screen_w, screen_h, screen_w * 3});
    settle();
}

TEST_F(DesktopWindow, GdksGlProbeStaysOffSoNoGlLibraryIsLoaded) {
    if (const char* set = std::getenv("GDK_GL"); set && std::string(set) != "disable")
        GTEST_SKIP() << "GDK_GL is set to " << set;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        EXPECT_EQ(line.find("libGLX"), std::string::npos) << line;
        EXPECT_EQ(line.find("libEGL"), std::string::npos) << line;
    }
}

TEST_F(DesktopWindow, BusyPollTakesTheCloseAndLeavesTheRest) {
    // The close button queues a Close behind whatever the player did before.
    Event menu;
    menu.type = EventType::MenuCommand;
    menu.command = 40005;
    Event close;
    close.type = EventType::Close;
    platform_->post_event(menu);
    platform_->post_event(close);
    Event ev;
    ASSERT_TRUE(platform_->take_close_request(ev));
    EXPECT_EQ(ev.type, EventType::Close);
    EXPECT_FALSE(ev.confirmed) << "the close question is still asked";
    EXPECT_FALSE(platform_->take_close_request(ev));
    bool menu_kept = false;
    while (platform_->poll_event(ev))
        menu_kept = menu_kept || (ev.type == EventType::MenuCommand && ev.command == 40005);
    EXPECT_TRUE(menu_kept) << "the earlier event waits for the next pump";
}

TEST_F(DesktopWindow, ResizedWindowScalesTheSameWay) {
    platform_->set_menu_visible(false);
    settle();
    run("DISPLAY=" + xvfb_->display() +
        " sh -c 'w=$(xdotool search --name velmor-window-test | head -1); xdotool windowmove $w 0 0 "
        "windowsize $w 800 400'");
    settle();
    // 320 x 240 in 800 x 400: scale 5/3, a 533-pixel-wide picture centred between 133-pixel bars.
    Shot s =
        shot_when("resized", [](const Shot& t) { return t.at(60, 200) == 'k' && t.at(200, 200) == 'r'; });
    EXPECT_EQ(s.at(60, 200), 'k');
    EXPECT_EQ(s.at(200, 200), 'r');
    EXPECT_EQ(s.at(600, 200), 'b');
    EXPECT_EQ(s.at(740, 200), 'k');
    auto ev = click_at(133 + 400, 200);
    ASSERT_TRUE(ev);
    EXPECT_NEAR(ev->x, 240, 1);
    EXPECT_NEAR(ev->y, 120, 1);
}

TEST_F(DesktopWindow, ADialogBuiltFromItsDescriptionReportsEveryChange) {
    Dialog d;
    d.title = "velmor-dialog-test";
    d.add({.kind = DialogField::Kind::Label, .name = "caption", .label = "Speed"});
    const size_t speed =
        d.add({.kind = DialogField::Kind::Slider, .name = "speed", .min = 0, .max = 100, .value = 50});
    const size_t name = d.add({.kind = DialogField::Kind::Text, .name = "name", .max_length = 8});
    const size_t ok =
        d.add({.kind = DialogField::Kind::Button, .name = "ok", .label = "OK", .is_default = true});
    d.add({.kind = DialogField::Kind::Button, .name = "cancel", .label = "Cancel", .same_row = true});
    std::vector<size_t> changes;
    d.on_change = [&](const Dialog&, size_t index) {
        if (changes.empty() || changes.back() != index) changes.push_back(index);
        return true;
    };
    // The player, from outside: the slider has the focus first; two steps right, Tab to the entry,
    // type, Return for the default button. Escape at the end, so a lost key cannot leave it open.
    const std::string display = xvfb_->display();
    std::thread player([display] {
        run("DISPLAY=" + display +
            " sh -c 'for i in $(seq 100); do w=$(xdotool search --name velmor-dialog-test | head -1); "
            "[ -n \"$w\" ] && break; sleep 0.1; done; xdotool windowfocus --sync $w; sleep 0.5; "
            "xdotool key Right Right Tab; xdotool type hi; xdotool key Return; for i in $(seq 30); do "
            "xdotool search --name velmor-dialog-test || exit 0; sleep 0.1; done; "
            "xdotool key --window $w Escape' >/dev/null 2>&1");
    });
    DialogResult result = platform_->run_dialog(d);
    player.join();
    EXPECT_EQ(result, ok);
    EXPECT_EQ(d.fields[speed].value, 52);
    EXPECT_EQ(d.fields[name].text, "hi");
    EXPECT_EQ(changes, (std::vector<size_t>{speed, name, ok})) << "each change reported as it happened";
}

// The volume dialog's shape: vertical sliders with the minimum at the top (Down raises the value),
// a column that is not shown takes no keys, no default button (Return does nothing), Escape ends
// the dialog keeping what the sliders show, and the timer ticks meanwhile.
TEST_F(DesktopWindow, VerticalSlidersAndAHiddenColumn) {
    Dialog d;
    d.title = "velmor-dialog-test";
    const size_t voice = d.add({.kind = DialogField::Kind::Slider,
                                .name = "voice",
                                .min = 0,
                                .max = 100,
                                .value = 10,
                                .vertical = true});
    DialogField hidden{.kind = DialogField::Kind::Slider,
                       .name = "music",
                       .min = 0,
                       .max = 100,
                       .value = 20,
                       .vertical = true,
                       .enabled = false,
                       .same_row = true};
    hidden.visible = false;
    const size_t music = d.add(std::move(hidden));
    int changes = 0, ticks = 0;
    d.on_change = [&](const Dialog&, size_t) {
        ++changes;
        return true;
    };
    d.tick_ms = 30;
    d.on_tick = [&] { ++ticks; };
    // Escape is typed: one sent to the window (`key --window`, the way out when typing failed)
    // closed this dialog and then the next one too, before its player had typed anything.
    const std::string display = xvfb_->display();
    std::thread player([display] {
        run("DISPLAY=" + display +
            " sh -c 'for i in $(seq 100); do w=$(xdotool search --name velmor-dialog-test | head -1); "
            "[ -n \"$w\" ] && break; sleep 0.1; done; xdotool windowfocus --sync $w; sleep 0.5; "
            "xdotool key Down Down Down Return Tab Down; sleep 0.3; xdotool key Escape; "
            "for i in $(seq 30); do xdotool search --name velmor-dialog-test || exit 0; sleep 0.1; done; "
            "xdotool key --window $w Escape' >/dev/null 2>&1");
    });
    DialogResult result = platform_->run_dialog(d);
    player.join();
    EXPECT_EQ(result, std::nullopt) << "only Escape ends it";
    EXPECT_EQ(d.fields[voice].value, 14) << "Tab finds no other slider: the last Down moves this one";
    EXPECT_EQ(d.fields[music].value, 20);
    EXPECT_GE(changes, 3);
    EXPECT_GT(ticks, 0) << "the timer goes on while the dialog is open";
}

TEST_F(DesktopWindow, AChangeCallbackThatThrowsEndsTheDialogAndThrowsOutsideGtk) {
    Dialog d;
    d.title = "velmor-dialog-test";
    d.add({.kind = DialogField::Kind::Slider, .name = "speed", .min = 0, .max = 100, .value = 50});
    d.on_change = [](const Dialog&, size_t) -> bool { throw std::runtime_error("preview failed"); };
    const std::string display = xvfb_->display();
    std::thread player([display] {
        run("DISPLAY=" + display +
            " sh -c 'for i in $(seq 100); do w=$(xdotool search --name velmor-dialog-test | head -1); "
            "[ -n \"$w\" ] && break; sleep 0.1; done; xdotool windowfocus --sync $w; sleep 0.5; "
            "xdotool key Right; for i in $(seq 30); do "
            "xdotool search --name velmor-dialog-test || exit 0; sleep 0.1; done; "
            "xdotool key --window $w Escape' >/dev/null 2>&1");
    });
    EXPECT_THROW(platform_->run_dialog(d), std::runtime_error);
    player.join();
}

TEST_F(DesktopWindow, ATimerThatThrowsEndsTheDialogAndThrowsOutsideGtk) {
    Dialog d;
    d.title = "velmor-dialog-test";
    d.add({.kind = DialogField::Kind::Slider, .name = "speed", .min = 0, .max = 100, .value = 50});
    d.tick_ms = 30;
    d.on_tick = [] { throw std::runtime_error("housekeeping failed"); };
    // Only if the dialog is still open after three seconds: Escape.
    const std::string display = xvfb_->display();
    std::thread player([display] {
        run("DISPLAY=" + display +
            " sh -c 'for i in $(seq 30); do sleep 0.1; xdotool search --name velmor-dialog-test || exit 0; "
            "done; xdotool key --window $(xdotool search --name velmor-dialog-test | head -1) Escape' "
            ">/dev/null 2>&1");
    });
    EXPECT_THROW(platform_->run_dialog(d), std::runtime_error);
    player.join();
}

TEST_F(DesktopWindow, AFailingPullOnSdlsThreadIsKeptForTheEngine) {
    BoundaryFailures failures;
    std::atomic<int> pulls{0};
    if (!platform_->open_audio(
            22050,
            [&](int16_t*, int) {
                ++pulls;
                throw std::runtime_error("decoder broke");
            },
            failures))
        GTEST_SKIP() << "no audio device, not even SDL's dummy one";
    for (int i = 0; i < 500 && !failures.pending(); ++i) platform_->sleep_ms(10);
    platform_->close_audio();
    ASSERT_TRUE(failures.pending()) << "the exception did not reach the record";
    EXPECT_EQ(pulls.load(), 1) << "the device plays silence after the failure";
}

// With an input script the game sees the script's pointer wherever the real one rests, so one
// script gives the same run in the window as headless.
TEST(DesktopWindowRun, TheGameSeesTheInputScriptsPointer) {
    if (!fs::exists("/usr/bin/xdotool") || !fs::exists("/usr/bin/xprop"))
        GTEST_SKIP() << "xdotool and xprop are needed to place the real pointer";
    Xvfb x(monitor_w, monitor_h);
    if (!x.running()) GTEST_SKIP() << "Xvfb could not be started";
    const std::vector<std::string> env = {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy",
                                          "ASAN_OPTIONS=detect_leaks=0"};
    // The server ends with its last client: one stays connected while xdotool and velmor come and go.
    auto keeper = VelmorProcess::program({"xprop", "-root", "-spy"}, {env[0]});
    // The real pointer in the middle of the screen, where the window's picture will lie.
    run("DISPLAY=" + x.display() + " xdotool mousemove 640 400 >/dev/null 2>&1");
    TempDir game;
    game.write("0.txt", "*define\ngame\n*start\nwait 300\ngetmousepos %0,%1\nitoa $0,%0\nitoa $1,%1\n"
                        "mesbox $0+\",\"+$1,\"pos\"\nend\n");
    auto input = game.write("in.txt", "move 100 50\nwait 500\n");
    auto r = run_velmor({"--input", input.string(), game.path().string()}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("pos: 100,50\n"), std::string::npos) << r.err;
}

} // namespace
} // namespace velmor::test
