// The menu bar: commands and their check groups, fonts, customisation, the version box and the
// debug aids reached from the menu.
#include "core/cp932.h"
#include "core/error_report.h"
#include "core/script_restart.h"
#include "ui/debug_window.h"
#include "ui/menu_bar.h"
#include "ui/window_test_support.h"

namespace velmor::test {
namespace {

using MenuBar = WindowFixture;

// A missing entry reads as unchecked, so a false result does not prove that the entry exists;
// tests that need it to exist look it up themselves.
bool checked(Engine& e, int command) {
    MenuItem* item = find_menu_command(e.window.menu, command);
    return item && item->checked;
}

// The three lists cover the checked entries, those that must carry no mark, and those tested for
// presence alone. The middle list would also pass for an entry that is not in the menu.
TEST_F(MenuBar, StandardMenuStartsWithItsChecks) {
    for (int c : {40003, 40004, 40008, 40015, 40017, 40021}) EXPECT_TRUE(checked(engine, c)) << c;
    for (int c : {40002, 40007, 40014, 40016, 40018, 40022}) EXPECT_FALSE(checked(engine, c)) << c;
    for (int c : {40001, 40005, 40006, 40019, 40020, 40024})
        EXPECT_NE(find_menu_command(engine.window.menu, c), nullptr) << c;
}

struct CheckCase {
    int command;
    std::vector<int> unchecked; // the rest of its group
    // Reads the setting after the command has run; the const engine keeps a case from changing the
    // state that the next one starts from.
    std::function<bool(const Engine&)> effect;
};

TEST_F(MenuBar, CommandsCheckTheirEntryAndSetTheirSetting) {
    // The cases share one engine and run in order. Entries 40008, 40015, 40017 and 40021 start
    // checked, so each group is first moved off its standard entry; putting 40008 before 40007
    // would let the first case pass without any change.
    const std::vector<CheckCase> cases = {
        {40007, {40008}, [](const Engine& e) { return e.settings.page_display; }},
        {40008, {40007}, [](const Engine& e) { return !e.settings.page_display; }},
        {40014, {40015, 40016}, [](const Engine& e) { return e.settings.text_speed == 0; }},
        {40016, {40014, 40015}, [](const Engine& e) { return e.settings.text_speed == 2; }},
        {40018, {40017}, [](const Engine& e) { return !e.settings.sound_on; }},
        {40017, {40018}, [](const Engine& e) { return e.settings.sound_on; }},
        {40022, {40021}, [](const Engine& e) { return !e.settings.cd_on; }},
        {40021, {40022}, [](const Engine& e) { return e.settings.cd_on; }},
    };
    for (const auto& c : cases) {
        command(c.command);
        EXPECT_TRUE(checked(engine, c.command)) << c.command;
        // Checks the other side of the group too: 40016 must clear both 40014, set by the case
        // before it, and 40015.
        for (int other : c.unchecked)
            EXPECT_FALSE(checked(engine, other)) << c.command << " leaves " << other;
        EXPECT_TRUE(c.effect(engine)) << c.command;
    }
}

// On is sent before off, so that the second command has a set flag to clear. Only the setting is
// compared, as no check mark is expected for these two.
TEST_F(MenuBar, ReadSkipCommandsWorkWithoutAnEntry) {
    command(40025);
    EXPECT_TRUE(engine.settings.read_skip_mode);
    command(40026);
    EXPECT_FALSE(engine.settings.read_skip_mode);
}

TEST_F(MenuBar, PageDisplayIsRefusedWhileAutoclickPacesTheText) {
    // Any page display command must now leave both halves alone: the setting stays off and the
    // mark stays on 40008, so the menu and the setting cannot disagree.
    engine.input.auto_click = 1;
    command(40007);
    EXPECT_FALSE(engine.settings.page_display);
    EXPECT_TRUE(checked(engine, 40008));
}

TEST_F(MenuBar, SkipAndAutomaticModeCommands) {
    command(40006);
    EXPECT_EQ(engine.input.skip_mode, 1);
    command(40019);
    EXPECT_EQ(engine.input.auto_mode, 1);
}

TEST_F(MenuBar, ResetQuestionRestartsOnlyOnYes) {
    // A separate rig carries the scripted no; the fixture's own engine, used further down, takes
    // the default yes.
    WindowRig no("answer no\n");
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(no.command(40028));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "リセット確認: リセットしますか？\n");
    // Caught by hand because the kind of restart is compared as well. If the command returns
    // normally, ADD_FAILURE records it, since the catch block would not run.
    try {
        command(40028);
        ADD_FAILURE() << "yes restarts the game";
    } catch (const ScriptRestart& restart) {
        EXPECT_EQ(restart.kind, RestartKind::Start);
    }
}

TEST_F(MenuBar, FontEntriesComeBeforeDefaultAndSelectTheirFace) {
    engine.window.font_faces = {SJ("ＩＰＡゴシック"), "Mono"};
    fill_font_menu(engine);
    const MenuItem& fonts = engine.window.menu[1];
    // Two faces and the default entry make three. A face's command is its index in font_faces, 0
    // and 1 here, while the default keeps 40004 and stays last.
    ASSERT_EQ(fonts.children.size(), 3u);
    EXPECT_EQ(fonts.children[0].command, 0);
    EXPECT_EQ(fonts.children[0].label, "ＩＰＡゴシック");
    EXPECT_EQ(fonts.children[1].command, 1);
    EXPECT_EQ(fonts.children[2].command, 40004);

    // Command 1 selects font_faces[1], \"Mono\". The choice shows in three places that must agree:
    // the setting, the remembered command and the mark, which leaves 40004.
    command(1);
    EXPECT_EQ(engine.settings.font_face, "Mono");
    EXPECT_EQ(engine.window.checked_font_command, 1);
    EXPECT_TRUE(checked(engine, 1));
    EXPECT_FALSE(checked(engine, 40004));
    // With two faces only 0 and 1 are font commands, so 7 must change neither the face nor the
    // mark.
    command(7); // names no entry
    EXPECT_EQ(engine.settings.font_face, "Mono");
    EXPECT_TRUE(checked(engine, 1));
    command(40004);
    EXPECT_EQ(engine.settings.font_face, default_font_face());
    EXPECT_FALSE(checked(engine, 1));
    EXPECT_TRUE(checked(engine, 40004));

    // The three entries from the first call are still there; appending the two faces again would
    // make five.
    fill_font_menu(engine);
    EXPECT_EQ(engine.window.menu[1].children.size(), 3u) << "a reload does not add the faces twice";
}

TEST_F(MenuBar, CustomisedMenuGetsNoFontList) {
    engine.window.font_faces = {"Mono"};
    // The flag has to be set before the fill, which then leaves the submenu with its single entry
    // although a face is available.
    engine.window.menu_customised = true;
    fill_font_menu(engine);
    EXPECT_EQ(engine.window.menu[1].children.size(), 1u);
}

TEST(MenuKeywords, LookupIgnoresCase) {
    EXPECT_EQ(menu_keyword_command("KidokuOn"), 40025);
    EXPECT_EQ(menu_keyword_command("END"), 40001);
    EXPECT_EQ(menu_keyword_command("autospeed"), 40031);
    // This keyword has no command of its own because inserting it builds a whole submenu, so the
    // lookup gives the same empty result as for an unknown word.
    EXPECT_EQ(menu_keyword_command("font"), std::nullopt);
    EXPECT_EQ(menu_keyword_command("skip2"), std::nullopt);
}

TEST_F(MenuBar, FontKeywordMakesAFontSubmenuAndUnknownOnesAnEmptyOne) {
    engine.window.menu.clear();
    engine.window.font_faces = {"Mono"};
    // Each insertion goes to the front of its level, so the entry inserted first ends up at top[1]
    // and the font submenu, inserted second, at top[0].
    ASSERT_TRUE(insert_menu_entry(engine, SJ("システム"), "system", 0));
    ASSERT_TRUE(insert_menu_entry(engine, SJ("文字"), "Font", 0));
    EXPECT_FALSE(insert_menu_entry(engine, "x", "end", 3)) << "no submenu that deep";
    const auto& top = engine.window.menu;
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].label, "文字");
    // One face plus the default entry. The default is the checked one, as no face has been
    // selected.
    ASSERT_EQ(top[0].children.size(), 2u);
    EXPECT_EQ(top[0].children[0].label, "Mono");
    EXPECT_EQ(top[0].children[1].command, 40004);
    EXPECT_TRUE(top[0].children[1].checked);
    EXPECT_EQ(top[1].kind, MenuItem::Kind::Submenu);
    EXPECT_TRUE(top[1].children.empty());
}

TEST_F(MenuBar, InsertedEntriesInTheirOrder) {
    engine.window.menu.clear();
    // The last argument is the depth: 0 adds to the bar, 1 to the submenu at the front of the bar.
    // That submenu must therefore exist before the next three calls.
    insert_menu_entry(engine, SJ("システム"), "system", 0);
    insert_menu_entry(engine, SJ("終了"), "END", 1);
    insert_menu_entry(engine, SJ("リセット"), "reset", 1);
    insert_menu_entry(engine, SJ("全画面"), "FULL", 1);
    const auto& entries = engine.window.menu.at(0).children;
    // Front insertion reverses the calls: END, reset, FULL are read back as FULL, reset, END.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].label, "全画面");
    EXPECT_EQ(entries[0].command, 40002);
    EXPECT_TRUE(entries[0].checkable) << "screen-mode entries carry the mark";
    EXPECT_EQ(entries[1].command, 40028);
    EXPECT_FALSE(entries[1].checkable);
    EXPECT_EQ(entries[2].command, 40001);
}

TEST_F(MenuBar, TextSpeedKeywordTurnsTheSliderOn) {
    engine.window.menu.clear();
    // Inserting the entry is enough to set speed_slider; the command itself is never sent.
    insert_menu_entry(engine, "speed", "TextSpeed", 0);
    EXPECT_TRUE(engine.window.speed_slider);
    EXPECT_EQ(engine.window.menu[0].command, 40030);
}

TEST_F(MenuBar, RemovingAnEntryByCommand) {
    EXPECT_TRUE(remove_menu_command(engine.window.menu, 40024));
    EXPECT_EQ(find_menu_command(engine.window.menu, 40024), nullptr);
    // The first removal takes the entry out and returns true; the repeat finds nothing and returns
    // false.
    EXPECT_TRUE(remove_menu_command(engine.window.menu, 40006));
    EXPECT_FALSE(remove_menu_command(engine.window.menu, 40006));
}

TEST_F(MenuBar, CustomisedMenuAtGameRepostsTheSettings) {
    engine.window.menu.clear();
    engine.window.menu_customised = true;
    insert_menu_entry(engine, "fast", "textfast", 0);
    insert_menu_entry(engine, "slow", "textslow", 0);
    // Written straight into the settings, so no command has moved a check mark yet.
    // apply_settings_at_start has to bring the marks into line: speed 2 checks 40016 and leaves
    // 40014 clear.
    engine.settings.text_speed = 2;
    menus_at_game(engine);
    // This menu has no font entries, and -1 stands for no checked font command; 0 would name the
    // first face.
    EXPECT_EQ(engine.window.checked_font_command, -1);
    apply_settings_at_start(engine);
    EXPECT_TRUE(checked(engine, 40016));
    EXPECT_FALSE(checked(engine, 40014));
    EXPECT_EQ(engine.window.full_screen, 0);
}

TEST_F(MenuBar, ReloadRestoresTheStandardMenu) {
    engine.window.menu.clear();
    // The menu, the reset flag and the question are all changed first, so that each check below
    // can only pass if the defaults were put back.
    engine.window.menu_customised = engine.window.menu_reset_used = true;
    engine.window.close_question = "quit?";
    window_load_defaults(engine);
    EXPECT_FALSE(engine.window.menu_reset_used) << "`resetmenu` is allowed again in the new definition block";
    EXPECT_NE(find_menu_command(engine.window.menu, 40005), nullptr);
    EXPECT_EQ(engine.window.close_question, SJ("終了しますか？"));
}

// --- the version box and the debug aids

TEST_F(MenuBar, VersionBoxShowsTheVersionLines) {
    engine.window.credit_line = "credits";
    testing::internal::CaptureStderr();
    command(40005);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "バージョン情報: Velmor Version 2.93\ncredits\n");
}

TEST(VersionMenu, WithTheDebugMarkerSetsAVariable) {
    // The answers are used in order: the first is the variable number, the second its new value,
    // so variable 12 becomes -5.
    WindowRig rig("answer 12\nanswer -5\n");
    rig.engine.core.debug_marker = true;
    rig.command(40005);
    EXPECT_EQ(rig.engine.vars.numbers[12], -5);

    // 4096 is one past the last variable number, so the command must end in a script error instead
    // of a write.
    WindowRig cancelled("answer 4096\n");
    cancelled.engine.core.debug_marker = true;
    try {
        cancelled.command(40005);
        FAIL() << "a variable past 4095 is an error";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.title, SJ("エラー"));
        EXPECT_EQ(e.message, SJ("変数番号が範囲外をさしています。"));
    }
}

TEST(StepExecution, WaitsForTheBoxOnlyWhileCheckedAndOpen) {
    WindowRig rig;
    testing::internal::CaptureStderr();
    // Neither condition holds for this call, and the next one has the flag without the window; one
    // capture spans both and must stay empty.
    step_execution(rig.engine);
    rig.engine.debug.step_execution = true;
    step_execution(rig.engine);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no window, no box";
    open_debug_window(rig.engine);
    Event box;
    box.type = EventType::DebugStepToggled;
    box.checked = true;
    // With the window open and the box ticked through its event, both conditions hold and the next
    // step shows its message.
    rig.feed(box);
    testing::internal::CaptureStderr();
    step_execution(rig.engine);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ステップ実行: ステップ実行中\n");
}

} // namespace
} // namespace velmor::test
