// The settings dialogs answered from the input script: what each sets, the ranges their sliders
// take, live previews, envdata on the next run, and the clamping of a hand-written envdata.
#include "core/engine.h"
#include "core/lifecycle.h"
#include "save/persistence_test_support.h"
#include "save/settings.h"
#include "ui/menu_bar.h"
#include "ui/settings_dialogs.h"
#include "ui/window_test_support.h"

#include <gtest/gtest.h>

#include <climits>

namespace velmor::test {
namespace {

std::string le32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
    return s;
}

// The game: `define` in the definition block, `before` at the start, then a wait during which
// the input opens the dialog of `command` and gives `answer` (none when empty), then `after`.
std::unique_ptr<GameRun> run_dialog(int command, const std::string& answer, const std::string& define = "",
                                    const std::string& before = "", const std::string& after = "",
                                    const FileList& files = {}) {
    std::string input = "menu " + std::to_string(command) + "\n";
    if (!answer.empty()) input += "answer " + answer + "\n";
    auto run = run_game("*define\n" + define + "game\n*start\n" + before + "wait 100\n" + after + "end\n",
                        input, files);
    EXPECT_FALSE(run->failed) << run->error_message;
    return run;
}

TEST(SettingsDialogs, SlidersKeepTheLow16BitsOfEachBound) {
    struct Case {
        int32_t min, max;
        int expected_min, expected_max;
    };
    const Case cases[] = {
        {0, 100, 0, 100},
        {0, 0, 0, 0},
        {-5, 70000, -5, 4464},       // 70000 = 0x11170: 0x1170 reaches the slider
        {1000, 60000, -5536, -5536}, // 60000 is -5536 in 16 bits: below the minimum
        {100, 0, 0, 0},
        {65536 + 7, 65536 + 9, 7, 9},
    };
    for (const auto& c : cases) {
        SliderRange r = slider_range(c.min, c.max);
        EXPECT_EQ(r.min, c.expected_min) << c.min << ".." << c.max;
        EXPECT_EQ(r.max, c.expected_max) << c.min << ".." << c.max;
    }
    EXPECT_EQ(slider_position(-1, {0, 100}), 0);
    EXPECT_EQ(slider_position(101, {0, 100}), 100);
    EXPECT_EQ(slider_position(50, {0, 100}), 50);
}

TEST(SettingsDialogs, TextSpeedIsTheSlidersPositionAndTheSlowMenuSpeed) {
    struct Case {
        const char* what;
        std::string define, before, answer;
        int32_t speed; // textSpeed and menuSpeeds[0] afterwards
    };
    const Case cases[] = {
        {"moved", "", "textspeed 25\n", "speed=60", 60},
        {"closed untouched", "", "textspeed 25\n", "close", 25},
        // The menu's speed (-1) is below the slider: opening the dialog sets the minimum.
        {"menu speed, closed", "", "textspeed -1\n", "close", 0},
        {"menu speed, unanswered", "", "textspeed -1\n", "", 0},
        {"above the range", "settextspeed 10,50\n", "textspeed 80\n", "close", 50},
        {"below the range", "settextspeed 10,50\n", "textspeed 5\n", "close", 10},
        {"moved past the end", "settextspeed 10,50\n", "textspeed 20\n", "speed=99", 50},
        // The range is in the bounds, the slider has only their low 16 bits: 0..4464.
        {"a bound past 16 bits", "settextspeed 0,70000\n", "textspeed 50000\n", "close", 4464},
    };
    for (const auto& c : cases) {
        auto run = run_dialog(menu_command::text_speed_dialog, c.answer, c.define, c.before);
        EXPECT_EQ(run->engine().message_window.text_speed, c.speed) << c.what;
        EXPECT_EQ(run->engine().text.menu_speeds[0], c.speed) << c.what;
        EXPECT_EQ(run->engine().text.menu_speeds[1], 10) << c.what;
    }
}

TEST(SettingsDialogs, TextSpeedDefaultGoesBackToTheSlidersValueOnceTheMenuCarriesIt) {
    for (bool slider : {false, true}) {
        const std::string define = slider ? "resetmenu\ninsertmenu \"文字速度\",\"TextSpeed\"\n" : "";
        auto run = run_dialog(menu_command::text_speed_dialog, "speed=60", define, "",
                              "textspeed 5\ntextspeeddefault\n");
        EXPECT_EQ(run->engine().message_window.text_speed, slider ? 60 : -1);
        // The inline form does the same.
        run = run_dialog(menu_command::text_speed_dialog, "speed=60", define, "", "textspeed 5\n!sd\n");
        EXPECT_EQ(run->engine().message_window.text_speed, slider ? 60 : -1);
    }
}

TEST(SettingsDialogs, AutomaticModeSpeedIsSetOnClose) {
    struct Case {
        const char* what;
        std::string before, answer;
        int32_t time;
    };
    const Case cases[] = {
        // Without automode_time2 the range is 0..0.
        {"no range", "", "close", 0},
        {"no range, moved", "", "speed=500", 0},
        {"moved", "automode_time2 500,1500,3000\n", "speed=2500", 2500},
        {"closed untouched", "automode_time2 500,1500,3000\n", "close", 1500},
        {"unanswered", "automode_time2 500,1500,3000\n", "", 1500},
        {"above the range", "automode_time2 500,1500,3000\nautomode_time 5000\n", "close", 3000},
        {"per character, below 0", "automode_time2 0,1000,3000\nautomode_time -50\n", "close", 0},
    };
    for (const auto& c : cases) {
        auto run = run_dialog(menu_command::auto_speed_dialog, c.answer, "", c.before);
        EXPECT_EQ(run->engine().settings.automode_time, c.time) << c.what;
    }
}

struct Previews : ::testing::Test, WindowRig {};

// What a player's move does before the dialog closes.
TEST_F(Previews, SpeedSlidersPreviewOnlyTheTextSpeed) {
    auto text = open_settings_dialog(engine, menu_command::text_speed_dialog);
    ASSERT_TRUE(text);
    DialogField* speed = text->dialog.find("speed");
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->min_label, "速い") << "the fast end is the minimum, on the left";
    speed->value = 33;
    text->dialog.on_change(text->dialog, 1);
    EXPECT_EQ(engine.message_window.text_speed, 33);
    EXPECT_EQ(engine.text.menu_speeds[0], 33);

    engine.input.auto_mode_slider[0] = 0;
    engine.input.auto_mode_slider[1] = 5000;
    engine.settings.automode_time = 1000;
    auto automatic = open_settings_dialog(engine, menu_command::auto_speed_dialog);
    ASSERT_TRUE(automatic);
    automatic->dialog.find("speed")->value = 4000;
    EXPECT_FALSE(automatic->dialog.on_change) << "moving the slider changes nothing";
    EXPECT_EQ(engine.settings.automode_time, 1000);
    automatic->finish(automatic->dialog, std::nullopt);
    EXPECT_EQ(engine.settings.automode_time, 4000);

    EXPECT_FALSE(open_settings_dialog(engine, menu_command::version));
}

TEST_F(Previews, VolumeSlidersSetTheAttenuationsAsTheyMove) {
    engine.settings.voice_attenuation = 10;
    engine.settings.effect_attenuation = 20;
    engine.settings.music_attenuation = engine.sound.music_attenuation = 30;
    auto s = open_settings_dialog(engine, menu_command::volume);
    ASSERT_TRUE(s);
    Dialog& d = s->dialog;
    for (const char* name : {"voice", "effect", "music"}) {
        ASSERT_TRUE(d.find(name)) << name;
        EXPECT_TRUE(d.find(name)->vertical) << name;
        EXPECT_EQ(d.find(name)->min, 0);
        EXPECT_EQ(d.find(name)->max, 100);
    }
    EXPECT_EQ(d.find("voice")->value, 10);
    EXPECT_EQ(d.find("music")->value, 30);
    d.find("effect")->value = 55;
    d.find("music")->value = 70;
    d.on_change(d, 0);
    EXPECT_EQ(engine.settings.effect_attenuation, 55);
    EXPECT_EQ(engine.sound.music_attenuation, 70);
    EXPECT_EQ(engine.settings.music_attenuation, 70) << "the base follows the moved music slider";

    // An "mv" voice on the music channel: the music base waits for the close.
    engine.sound.live.voice_on_music = true;
    d.find("music")->value = 80;
    d.on_change(d, 0);
    EXPECT_EQ(engine.sound.music_attenuation, 80);
    EXPECT_EQ(engine.settings.music_attenuation, 70);
    s->finish(d, std::nullopt);
    EXPECT_EQ(engine.settings.music_attenuation, 80);
}

TEST(SettingsDialogs, VolumeDialogSetsTheThreeAttenuations) {
    struct Case {
        const char* what;
        std::string define, answer;
        int32_t voice, effect, music; // attenuations afterwards (bgmvol 80 before: music 20)
    };
    const Case cases[] = {
        {"all three", "", "voice=30 effect=40 music=50", 30, 40, 50},
        {"closed untouched", "", "close", 0, 0, 20},
        {"unanswered", "", "", 0, 0, 20},
        {"past the ends", "", "voice=-5 effect=300", 0, 100, 20},
        // delbgmvol: the music slider is neither shown nor answerable.
        {"no music slider", "delbgmvol\n", "voice=30 music=50", 30, 0, 20},
    };
    for (const auto& c : cases) {
        auto run = run_dialog(menu_command::volume, c.answer, c.define, "bgmvol 80\n");
        const Engine& e = run->engine();
        EXPECT_EQ(e.settings.voice_attenuation, c.voice) << c.what;
        EXPECT_EQ(e.settings.effect_attenuation, c.effect) << c.what;
        EXPECT_EQ(e.sound.music_attenuation, c.music) << c.what;
        EXPECT_EQ(e.settings.music_attenuation, c.music) << c.what;
    }
    // `menu_dwavvol` opens the same dialog from the script.
    auto run = run_game("*define\ngame\n*start\nmenu_dwavvol\ngetvoicevol %1\nend\n", "answer voice=25\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->num(1), 75);
}

TEST(SettingsDialogs, CdDriveDialogForgetsAnotherDriveOnlyOnOk) {
    Settings with_drive;
    with_drive.cd_drive = "D:\\";
    const FileList files{{"envdata", encode_settings(with_drive)}};
    struct Case {
        const char* answer;
        const char* drive;
    };
    const Case cases[] = {
        {"ok", ""},         {"drive=0 ok", ""}, {"drive=デフォルト", ""}, // no button word: OK, the default
        {"cancel", "D:\\"}, {"close", "D:\\"},  {"", "D:\\"},             // unanswered: nothing changes
    };
    for (const auto& c : cases) {
        auto run = run_dialog(menu_command::cd_drive, c.answer, "", "", "", files);
        EXPECT_EQ(run->engine().settings.cd_drive, c.drive) << c.answer;
    }
}

// What the dialogs set reaches envdata when the engine ends, and the next run starts with it.
TEST(SettingsDialogs, ValuesReachEnvdataAndTheNextRun) {
    auto run = run_game("*define\ngame\n*start\nautomode_time2 100,1000,5000\nwait 100\nend\n",
                        "menu 40024\nanswer voice=30 effect=40 music=25\nmenu 40031\nanswer speed=2500\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    shutdown_engine(run->engine());
    const std::string bytes = run->dir.read("envdata");
    Settings back;
    decode_settings(back, bytes);
    EXPECT_EQ(back.voice_attenuation, 30);
    EXPECT_EQ(back.effect_attenuation, 40);
    EXPECT_EQ(back.music_attenuation, 25);
    EXPECT_EQ(back.automode_time, 2500);

    run_once(run->dir.path(), [](Engine& e) {
        EXPECT_EQ(e.settings.voice_attenuation, 30);
        EXPECT_EQ(e.settings.effect_attenuation, 40);
        EXPECT_EQ(e.settings.music_attenuation, 25);
        EXPECT_EQ(e.settings.automode_time, 2500);
    });
}

// A hand-written envdata: the values outside their ranges are clamped, in the run and in the file
// written back.
TEST(SettingsDialogs, SettingsFileValuesOutsideTheirRangesAreClamped) {
    Settings s;
    std::string file = encode_settings(s);
    // The text speed choice is field 3; the three attenuations stand before the read-skip mode,
    // the ducking mode, the (empty) save folder and the automatic-mode time.
    file.replace(8, 4, le32(9));
    const size_t attenuations = file.size() - (4 + 4 + 1 + 4) - 12;
    file.replace(attenuations, 12, le32(-20) + le32(500) + le32(1000));
    file.replace(file.size() - 4, 4, le32(INT32_MIN));
    auto run = run_game("*define\ngame\n*start\ngetvoicevol %1\ngetsevol %2\ngetbgmvol %3\nend\n", "",
                        {{"envdata", file}});
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->num(1), 100) << "voice attenuation -20 read as 0";
    EXPECT_EQ(run->num(2), 0) << "effect attenuation 500 read as 100";
    EXPECT_EQ(run->num(3), 0) << "music attenuation 1000 read as 100";
    EXPECT_EQ(run->engine().settings.text_speed, 2);
    EXPECT_EQ(run->engine().settings.automode_time, -600000);
    shutdown_engine(run->engine());
    const std::string back = run->dir.read("envdata");
    EXPECT_EQ(back.substr(8, 4), le32(2));
    EXPECT_EQ(back.substr(attenuations, 12), le32(0) + le32(100) + le32(100));
    EXPECT_EQ(back.substr(back.size() - 4), le32(-600000));
}

} // namespace
} // namespace velmor::test
