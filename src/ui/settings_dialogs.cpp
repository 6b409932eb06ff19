// The settings dialogs: their fields built from the settings, live previews and what their end
// applies. The platform shows them (or answers them from the input script).
#include "ui/settings_dialogs.h"

#include "core/engine.h"
#include "sound/sound.h"
#include "ui/menu_bar.h"
#include "ui/window_proc.h"

#include <algorithm>

namespace velmor {
namespace {

using Kind = DialogField::Kind;

// Brought into [min, max] the way the dialogs do it: below the minimum first.
int32_t into_range(int32_t value, int32_t min, int32_t max) {
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

DialogField slider(const char* name, SliderRange range, int32_t value) {
    return {.kind = Kind::Slider,
            .name = name,
            .min = range.min,
            .max = range.max,
            .value = slider_position(value, range)};
}

// The two speed dialogs: a caption, and the slider with the fast end (the smaller value) left.
Dialog speed_dialog(const char* title, const char* caption, SliderRange range, int32_t value) {
    Dialog d;
    d.title = title;
    d.add({.kind = Kind::Label, .name = "caption", .label = caption});
    DialogField s = slider("speed", range, value);
    s.min_label = "速い";
    s.max_label = "遅い";
    d.add(std::move(s));
    return d;
}

int speed_of(const Dialog& d) {
    return d.fields[1].value;
}

// Moving the slider and closing the dialog both set the text speed; the slow menu speed keeps
// it for `textspeeddefault` when the menu carries this dialog.
SettingsDialog text_speed_dialog(Engine& e) {
    int32_t& speed = e.message_window.text_speed;
    speed = into_range(speed, e.text.slider_min, e.text.slider_max);
    SettingsDialog s{
        speed_dialog("文字表示設定", "表示速度", slider_range(e.text.slider_min, e.text.slider_max), speed),
        {}};
    Engine* engine = &e;
    auto take = [engine](const Dialog& d) {
        engine->message_window.text_speed = speed_of(d);
        engine->text.menu_speeds[0] = speed_of(d);
    };
    s.dialog.on_change = [take](const Dialog& d, size_t) {
        take(d);
        return true;
    };
    s.finish = [take](const Dialog& d, DialogResult) { take(d); };
    return s;
}

// Only closing the dialog sets the automatic-mode time.
SettingsDialog auto_speed_dialog(Engine& e) {
    const int32_t* range = e.input.auto_mode_slider;
    int32_t& time = e.settings.automode_time;
    time = into_range(time, range[0], range[1]);
    SettingsDialog s{
        speed_dialog("オートモード速度設定", "オートモード速度", slider_range(range[0], range[1]), time), {}};
    Engine* engine = &e;
    s.finish = [engine](const Dialog& d, DialogResult) { engine->settings.automode_time = speed_of(d); };
    return s;
}

// Three vertical sliders of attenuation (0, the loudest, at the top). With `delbgmvol` the music
// column is neither shown nor movable; its value is applied again when the dialog closes.
SettingsDialog volume_dialog(Engine& e) {
    Dialog d;
    d.title = "ボリュームの設定";
    const bool music_shown = !e.sound.no_music_slider;
    d.add({.kind = Kind::Label, .name = "voice_caption", .label = "ボイス"});
    d.add({.kind = Kind::Label, .name = "effect_caption", .label = "効果音", .same_row = true});
    DialogField music_caption{
        .kind = Kind::Label, .name = "music_caption", .label = "ＢＧＭ", .same_row = true};
    music_caption.visible = music_shown;
    d.add(std::move(music_caption));
    const SliderRange range{0, 100};
    const size_t voice = d.add(slider("voice", range, e.settings.voice_attenuation));
    const size_t effect = d.add(slider("effect", range, e.settings.effect_attenuation));
    const size_t music = d.add(slider("music", range, e.sound.music_attenuation));
    for (size_t i : {voice, effect, music}) {
        d.fields[i].vertical = true;
        d.fields[i].same_row = i != voice;
    }
    d.fields[music].enabled = d.fields[music].visible = music_shown;

    Engine* engine = &e;
    auto take = [engine, voice, effect, music](const Dialog& dialog) {
        engine->settings.voice_attenuation = dialog.fields[voice].value;
        engine->settings.effect_attenuation = dialog.fields[effect].value;
        engine->sound.music_attenuation = dialog.fields[music].value;
    };
    SettingsDialog s{std::move(d), {}};
    s.dialog.on_change = [engine, take](const Dialog& dialog, size_t) {
        take(dialog);
        apply_volume_dialog(*engine, false);
        return true;
    };
    s.finish = [engine, take](const Dialog& dialog, DialogResult) {
        take(dialog);
        apply_volume_dialog(*engine, true);
    };
    return s;
}

// CD music comes from the game's track files, so the default device is the only drive to list.
// "OK" forgets any other drive the settings named and opens the device again: the current track
// starts over.
SettingsDialog cd_drive_dialog(Engine& e) {
    Dialog d;
    d.title = "ＣＤドライブ選択";
    d.add({.kind = Kind::Radio, .name = "drive", .choices = {"デフォルト"}, .drop_down = true});
    const size_t ok = d.add({.kind = Kind::Button, .name = "ok", .label = "OK", .is_default = true});
    d.add({.kind = Kind::Button, .name = "cancel", .label = "ｷｬﾝｾﾙ", .same_row = true});
    d.default_when_unanswered = false;
    Engine* engine = &e;
    SettingsDialog s{std::move(d), {}};
    s.finish = [engine, ok](const Dialog&, DialogResult result) {
        if (result != ok) return;
        engine->settings.cd_drive.clear();
        reopen_cd(*engine);
    };
    return s;
}

} // namespace

SliderRange slider_range(int32_t min, int32_t max) {
    const int lo = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(min) & 0xffff));
    const int hi = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(max) & 0xffff));
    return {std::min(lo, hi), hi};
}

int slider_position(int32_t value, SliderRange range) {
    return into_range(value, range.min, range.max);
}

std::optional<SettingsDialog> open_settings_dialog(Engine& engine, int command) {
    switch (command) {
    case menu_command::cd_drive:
        return cd_drive_dialog(engine);
    case menu_command::volume:
        return volume_dialog(engine);
    case menu_command::text_speed_dialog:
        return text_speed_dialog(engine);
    case menu_command::auto_speed_dialog:
        return auto_speed_dialog(engine);
    default:
        return std::nullopt;
    }
}

void run_settings_dialog(Engine& engine, int command) {
    std::optional<SettingsDialog> s = open_settings_dialog(engine, command);
    if (!s) return;
    // Loops of the wave and MIDI channels and the end of voice ducking go on under the dialog.
    s->dialog.tick_ms = window_timer_period_ms;
    s->dialog.on_tick = [&engine] { window_timer(engine); };
    const DialogResult result = engine.platform.run_dialog(s->dialog);
    s->finish(s->dialog, result);
}

} // namespace velmor
