// The settings record and its file envdata: the player's choices, kept between runs.
#pragma once

#include "core/cp932.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;

// The live values; the subsystems that use them read and change them here. Fields in file order.
// The face the font menu's "デフォルト" stands for.
inline const std::string& default_font_face() {
    return SJ("ＭＳ ゴシック");
}

struct Settings {
    int32_t fullscreen = 0;
    int32_t sound_on = 1;
    int32_t text_speed = 1;                      // the menu's choice: 0 slow, 1 normal, 2 fast
    int32_t page_display = 0;                    // page-by-page display
    std::string font_face = default_font_face(); // requested font face
    int32_t cd_on = 1;
    std::string cd_drive; // empty: the default CD device
    int32_t voice_attenuation = 0;
    int32_t effect_attenuation = 0;
    int32_t music_attenuation = 0;
    int32_t read_skip_mode = 0; // skip mode stops at unread text
    int32_t bgm_down_mode = 0;  // `bgmdownmode`
    std::string save_folder;    // `savedir`; empty: the --save-dir folder
    int32_t automode_time = 1000;

    bool operator==(const Settings&) const = default;
};

// Texts longer than this are cut when read; no field the engine writes is longer.
inline constexpr size_t max_settings_text = 255;

// The fourteen fields, no header; an automatic-mode time of 0 is stored as 99999.
std::string encode_settings(const Settings& settings);
// Takes every field of the file into `settings` (missing ones read as 0 or empty), except the
// automatic-mode time, which is taken only when non-zero (99999 meaning 0). Values outside their
// ranges are clamped: the text speed choice to 0..2, the attenuations to 0..100, the
// automatic-mode time to ±600,000 ms.
void decode_settings(Settings& settings, std::string_view bytes);
// Only the save folder, field 13: read before the globals so they come from the right folder.
std::string decode_settings_save_folder(std::string_view bytes);

// Load sequence, early: the save folder from envdata, when the file exists.
void read_settings_save_folder(Engine& engine);
// After the definition block: takes envdata into engine.settings. False without a file.
bool read_settings(Engine& engine);
// A setting changed, or the engine stops: writes envdata when its bytes changed. Nothing is
// written before this run took the file, so a failed start keeps the player's settings.
bool write_settings(Engine& engine);

} // namespace velmor
