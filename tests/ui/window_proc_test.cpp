// The window procedure: clicks, wheel and keys recorded for the waits, closing, focus, screen modes.
#include "core/lifecycle.h"
#include "core/script_restart.h"
#include "graphics/surface.h"
#include "ui/menu_bar.h"
#include "ui/window_test_support.h"

namespace velmor::test {
namespace {

using WindowProc = WindowFixture;

TEST_F(WindowProc, PressesRecordPositionAndTheirOwnMouseFlag) {
    feed(mouse(EventType::ButtonDown, MouseButton::Left, 10, 20));
    EXPECT_EQ(engine.input.click_x, 10);
    EXPECT_EQ(engine.input.click_y, 20);
    // A press fills both pairs of fields: the click position and the pointer. Other events reuse
    // pointer_x for their own value, such as the wheel amount or a character code.
    EXPECT_EQ(engine.input.pointer_x, 10);
    EXPECT_EQ(engine.input.mouse_event, 1);
    EXPECT_EQ(engine.input.right_press, 0);
    EXPECT_EQ(engine.input.left_clicked, 0) << "a press is not a click";

    // The second press overwrites the click position of the first, so only the latest press can be
    // read back.
    feed(mouse(EventType::ButtonDown, MouseButton::Right, 30, 40));
    EXPECT_EQ(engine.input.right_press, 1);
    EXPECT_EQ(engine.input.click_x, 30);
    EXPECT_EQ(engine.input.last_message, WindowMessage::RightDown);
}

struct ReleaseCase {
    const char* name;
    MouseButton button;
    // Mode flags before the release; a left or right release that finds one set ends the mode and
    // is not counted as a click.
    int skip, automatic;
    bool armed;
    int left, right; // click flags afterwards
    int variable;    // the armed variable afterwards (starts at 7)
    bool still_armed;
};

// Each case gets a newly built rig, so no click flag, mode or armed variable carries over from the
// case before.
class Releases : public WindowRig, public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(Releases, SetClickFlagsUnlessTheyEndAMode) {
    const ReleaseCase& c = GetParam();
    engine.input.skip_mode = c.skip;
    engine.input.auto_mode = c.automatic;
    // 7 is a marker that no click writes: an armed left click stores 1 and an armed right click
    // -1, so a 7 afterwards means the variable was not touched.
    engine.vars.numbers[5] = 7;
    engine.input.get_click_variable = 5;
    engine.input.get_click_armed = c.armed;
    feed(mouse(EventType::ButtonUp, c.button, 100, 50));
    EXPECT_EQ(engine.input.left_clicked, c.left);
    EXPECT_EQ(engine.input.right_clicked, c.right);
    EXPECT_EQ(engine.vars.numbers[5], c.variable);
    EXPECT_EQ(engine.input.get_click_armed, c.still_armed);
    // Holds for the middle button too, but only because its case starts with both modes off;
    // MiddleButtonLeavesModesAlone covers a running mode.
    EXPECT_EQ(engine.input.skip_mode, 0);
    EXPECT_EQ(engine.input.auto_mode, 0);
    // For \"left\" the flags add up to 1, so the position is 100 and mouse_event 1. For
    // \"left_ends_skip\" they add up to 0, so click_x keeps -1 and mouse_event 0, as they also do
    // for the middle button.
    bool counted = c.left + c.right != 0;
    EXPECT_EQ(engine.input.click_x, counted ? 100 : -1) << "a mode-ending click leaves no position";
    EXPECT_EQ(engine.input.mouse_event, counted ? 1 : 0);
    // The message is recorded even when the release ends a mode or comes from the middle button,
    // so last_message alone does not tell that a click was counted.
    WindowMessage expected = c.button == MouseButton::Left    ? WindowMessage::LeftUp
                             : c.button == MouseButton::Right ? WindowMessage::RightUp
                                                              : WindowMessage::MiddleUp;
    EXPECT_EQ(engine.input.last_message, expected);
}

// In \"left_ends_skip\" the variable stays 7 and armed: the click that ends a mode is used up by
// that and leaves the variable waiting for the next one. The lambda turns the names into test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Releases,
    ::testing::Values(ReleaseCase{"left", MouseButton::Left, 0, 0, false, 1, 0, 7, false},
                      ReleaseCase{"right", MouseButton::Right, 0, 0, false, 0, 1, 7, false},
                      ReleaseCase{"left_armed", MouseButton::Left, 0, 0, true, 1, 0, 1, false},
                      ReleaseCase{"right_armed", MouseButton::Right, 0, 0, true, 0, 1, -1, false},
                      ReleaseCase{"left_ends_skip", MouseButton::Left, 1, 0, true, 0, 0, 7, true},
                      ReleaseCase{"right_ends_auto", MouseButton::Right, 0, 1, false, 0, 0, 7, false},
                      ReleaseCase{"middle_ignored", MouseButton::Middle, 0, 0, true, 0, 0, 7, true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(WindowProc, MiddleButtonLeavesModesAlone) {
    engine.input.auto_mode = 1;
    feed(mouse(EventType::ButtonUp, MouseButton::Middle, 1, 1));
    EXPECT_EQ(engine.input.auto_mode, 1);
}

TEST_F(WindowProc, WheelGoesToPointerXAndTheCounter) {
    Event ev;
    ev.type = EventType::Wheel;
    // One notch towards the user. The signed amount must arrive unchanged in the pointer field,
    // the counter and the message parameter.
    ev.wheel = -120;
    feed(ev);
    EXPECT_EQ(engine.input.pointer_x, -120);
    EXPECT_EQ(engine.input.wheel_count, -120);
    EXPECT_EQ(engine.input.last_message, WindowMessage::Wheel);
    EXPECT_EQ(engine.input.last_wparam, -120);
}

struct CharCase {
    const char* name;
    uint32_t ch;
    // When set, Enter is not counted as a left click, though it still ends skip mode.
    bool get_enter;
    int left;
};

class Chars : public WindowRig, public ::testing::TestWithParam<CharCase> {};

TEST_P(Chars, EndSkipModeAndCountAsClicks) {
    const CharCase& c = GetParam();
    // Every case starts in skip mode. Unlike a mouse release, a space or Enter that ends the mode
    // still counts as a click: skip_mode goes to 0 and left_clicked to 1.
    engine.input.skip_mode = 1;
    engine.input.get_enter = c.get_enter;
    feed(typed(c.ch));
    EXPECT_EQ(engine.input.skip_mode, 0);
    EXPECT_EQ(engine.input.pointer_x, static_cast<int>(c.ch));
    EXPECT_EQ(engine.input.left_clicked, c.left);
    EXPECT_EQ(engine.input.last_wparam, static_cast<int>(c.ch));
}

// The letter case uses x because n and d have actions of their own, tested below.
INSTANTIATE_TEST_SUITE_P(Cases, Chars,
                         ::testing::Values(CharCase{"space", ' ', false, 1},
                                           CharCase{"enter", '\r', false, 1},
                                           CharCase{"enter_with_getenter", '\r', true, 0},
                                           CharCase{"letter", 'x', false, 0}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(WindowProc, LetterNAdvancesToTheNextChoice) {
    engine.input.skip_mode = 1;
    // Only the key itself is handled here. The skip command it posts stays in the queue until
    // drain(), which is why the mode can be seen at 0 first and at 1 afterwards.
    feed(typed('n'));
    EXPECT_EQ(engine.input.skip_mode, 0) << "the key itself ends skip mode first";
    drain();
    EXPECT_EQ(engine.input.skip_mode, 1) << "then the posted skip command starts it";
    EXPECT_EQ(engine.input.left_clicked, 0);
}

TEST_F(WindowProc, LetterDOpensTheDebugWindowOnlyForMultiFileScripts) {
    feed(typed('d'));
    EXPECT_FALSE(engine.debug.window_open);
    // The same key is sent again with only this flag changed, so the flag alone decides whether
    // the window opens.
    engine.script.multi_file = true;
    feed(typed('d'));
    EXPECT_TRUE(engine.debug.window_open);
}

TEST_F(WindowProc, CloseAsksAndANoKeepsTheGameAndItsTimer) {
    // Headless dialogs take the scripted answer; without one a Yes/No box says yes.
    WindowRig with_no("answer no\n");
    with_no.feed(simple(EventType::Close));
    EXPECT_FALSE(with_no.engine.core.closing);
    EXPECT_FALSE(with_no.engine.window.quit_request);
    // One full period has to pass on the platform's clock before a timer event is due; the poll
    // then takes it straight from the queue, without the window procedure.
    with_no.engine.platform.sleep_ms(window_timer_period_ms);
    Event ev;
    ASSERT_TRUE(with_no.engine.platform.poll_event(ev));
    EXPECT_EQ(ev.type, EventType::Timer) << "the timer runs again after a no";

    // The fixture's engine has no scripted answer and so gets a yes. Both modes are switched on
    // first to show that quitting ends them.
    engine.input.auto_mode = engine.input.skip_mode = 1;
    command(menu_command::quit);
    EXPECT_TRUE(engine.core.closing);
    EXPECT_TRUE(engine.window.quit_request);
    EXPECT_EQ(engine.input.auto_mode + engine.input.skip_mode, 0);
}

TEST_F(WindowProc, ConfirmedCloseDoesNotAsk) {
    // The scripted no would keep the game open if the question were asked, so the closing flag
    // confirms what the empty output shows.
    WindowRig with_no("answer no\n");
    Event ev = simple(EventType::Close);
    ev.confirmed = true;
    testing::internal::CaptureStderr();
    with_no.feed(ev);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(with_no.engine.core.closing);
}

TEST_F(WindowProc, EnglishConfirmations) {
    use_english_confirmations(engine);
    // One capture covers both questions, so the expected text also fixes their order. The yes to
    // the first sets the closing flag but does not stop the reset command from asking its own.
    testing::internal::CaptureStderr();
    feed(simple(EventType::Close));
    EXPECT_THROW(command(menu_command::reset), ScriptRestart) << "the default answer is yes";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quit: quit?\nreset: return to main menu?\n");
}

TEST_F(WindowProc, DefaultCloseQuestionIsJapanese) {
    testing::internal::CaptureStderr();
    feed(simple(EventType::Close));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "終了確認: 終了しますか？\n");
}

TEST_F(WindowProc, FocusAndMinimising) {
    feed(simple(EventType::FocusOut));
    EXPECT_FALSE(engine.window.foreground);
    feed(simple(EventType::FocusIn));
    EXPECT_TRUE(engine.window.foreground);
    feed(simple(EventType::Minimized));
    EXPECT_TRUE(engine.window.minimized);
    feed(simple(EventType::Restored));
    EXPECT_FALSE(engine.window.minimized);
    EXPECT_EQ(engine.window.full_screen, 0) << "a windowed game stays windowed";
}

TEST_F(WindowProc, RestoringAMinimisedFullScreenReturnsToFullScreen) {
    command(menu_command::full_screen);
    feed(simple(EventType::Minimized));
    feed(simple(EventType::Restored));
    // Lets anything the restore posted take effect before the mode is read.
    drain();
    EXPECT_EQ(engine.window.full_screen, 1);
}

// --- screen modes and the menu bar in full screen

TEST_F(WindowProc, AltEnterTwiceComesBackWindowedWithTheMenu) {
    // Posts the whole key sequence before any of it is handled, including the character that
    // follows the Return press. On its own that character counts as a left click, so it has to be
    // swallowed when Alt+Enter switches the mode.
    auto alt_enter = [&] {
        engine.platform.post_event(key(EventType::KeyDown, Key::Alt));
        engine.platform.post_event(key(EventType::KeyDown, Key::Return));
        engine.platform.post_event(typed('\r'));
        engine.platform.post_event(key(EventType::KeyUp, Key::Return));
        engine.platform.post_event(key(EventType::KeyUp, Key::Alt));
        drain();
    };
    alt_enter();
    EXPECT_EQ(engine.window.full_screen, 1);
    EXPECT_EQ(engine.input.left_clicked, 0) << "the accelerator's Enter is no click";
    EXPECT_TRUE(find_menu_command(engine.window.menu, menu_command::full_screen)->checked);
    EXPECT_FALSE(find_menu_command(engine.window.menu, menu_command::window_mode)->checked);
    alt_enter();
    EXPECT_EQ(engine.window.full_screen, 0);
    // Going back to a window must also put the menu bar back, since full screen detaches it when
    // the pointer is away from the top.
    EXPECT_TRUE(engine.window.menu_attached);
    EXPECT_TRUE(find_menu_command(engine.window.menu, menu_command::window_mode)->checked);
}

TEST_F(WindowProc, FullScreenMenuFollowsThePointer) {
    command(menu_command::full_screen);
    feed(move(300, 200));
    EXPECT_FALSE(engine.window.menu_attached);
    EXPECT_EQ(engine.window.menu_hidden, 1);
    // Row 19 is the last that attaches the bar and row 20 the first that detaches it, so the two
    // moves pin the limit from both sides.
    feed(move(300, 19));
    EXPECT_TRUE(engine.window.menu_attached) << "the top 19 pixels bring the menu bar";
    feed(move(300, 20));
    EXPECT_FALSE(engine.window.menu_attached);
    // The pointer is still on row 20, where a move has just detached the bar, so only the key
    // release can bring it back.
    feed(key(EventType::KeyUp, Key::Alt));
    EXPECT_TRUE(engine.window.menu_attached) << "releasing Alt brings it for the keyboard";
}

TEST_F(WindowProc, DeletedMenuNeverShows) {
    // Both flags must be set before menus_at_game, which takes the bar down because of them.
    engine.window.menu_deleted = engine.window.menu_customised = true;
    menus_at_game(engine);
    EXPECT_FALSE(engine.window.menu_attached);
    command(menu_command::toggle_screen);
    // Row 0 and the release of Alt are the two ways to bring the bar up in full screen; neither
    // may work for a deleted menu, and nor may the return to a window below.
    feed(move(0, 0));
    feed(key(EventType::KeyUp, Key::Alt));
    EXPECT_FALSE(engine.window.menu_attached);
    command(menu_command::toggle_screen);
    EXPECT_EQ(engine.window.full_screen, 0);
    EXPECT_FALSE(engine.window.menu_attached);
}

TEST_F(WindowProc, CommandLineFullScreenGoesThroughTheMenuCommand) {
    TempDir other;
    PlatformOptions o;
    o.headless = true;
    auto platform = make_platform(o);
    // The engine refers to the platform and is declared after it, so it is destroyed first. The
    // test builds its own engine because the flag has to be set before the window is first shown.
    Engine e(*platform, Paths{other.path(), other.path(), other.path()});
    e.window.start_full_screen = true; // --fullscreen
    create_main_window(e);
    show_main_window(e);
    // Showing the window does not finish the switch; the mode is read only after the queue has
    // been pumped empty.
    while (pump_once(e)) {
    }
    EXPECT_EQ(e.window.full_screen, 1);
    enter_window_mode(e);
    show_main_window(e); // a reload shows the window again
    while (pump_once(e)) {
    }
    EXPECT_EQ(e.window.full_screen, 0) << "--fullscreen applies to the first show only";
}

TEST_F(WindowProc, AScriptedShotWritesTheShownFrameAndIsNoWindowMessage) {
    // The size has to be set before the surfaces are created from it; 8 x 4 is also the size
    // expected of the picture.
    engine.script.screen_width = 8;
    engine.script.screen_height = 4;
    create_screen_surfaces(engine);
    engine.graphics.display.fill(0, 0, 255); // red in blue-green-red
    present_display(engine);
    // Leaves a known last message behind, so a shot that recorded itself would be noticed.
    feed(move(1, 1));
    Event shot = simple(EventType::Screenshot);
    shot.path = (dir.path() / "shot.png").string();
    feed(shot);
    EXPECT_EQ(engine.input.last_message, WindowMessage::MouseMove) << "the waits do not see a shot";
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // Stops the test if the picture cannot be read, because the next line indexes its first pixel.
    ASSERT_TRUE(read_png(dir.path() / "shot.png", w, h, rgb));
    // The surface was filled in blue-green-red order with 0, 0, 255, and the file is read back as
    // red-green-blue, so the first pixel is 255, 0, 0.
    EXPECT_EQ(std::tuple(w, h, rgb[0], rgb[1], rgb[2]), std::tuple(8, 4, 255, 0, 0));
}

// --- the timer and the debug window

TEST_F(WindowProc, TimerShowsTheDebugTextAndTheBoxFollowsTheCheck) {
    engine.script.multi_file = true;
    feed(typed('d'));
    // Setting the text does not reach the platform's window by itself; the timer event passes it
    // on.
    engine.debug.text = "0.txt line:3";
    feed(simple(EventType::Timer));
    EXPECT_EQ(engine.platform.debug_text(), "0.txt line:3");

    Event box;
    box.type = EventType::DebugStepToggled;
    box.checked = true;
    feed(box);
    EXPECT_TRUE(engine.debug.step_execution);
    feed(simple(EventType::DebugClosed));
    EXPECT_FALSE(engine.debug.window_open);
    EXPECT_FALSE(engine.debug.step_execution) << "a closed window steps no more";
    // The same tick event that worked above is ignored now that the window is closed, so stepping
    // cannot be switched on without it.
    feed(box);
    EXPECT_FALSE(engine.debug.step_execution);
}

} // namespace
} // namespace velmor::test
