// Reading and writing envdata.
#include "save/settings.h"

#include "core/atomic_file.h"
#include "core/engine.h"
#include "save/binary_fields.h"
#include "save/persistence.h"

namespace velmor {
namespace {

// 0 cannot be stored for the automatic-mode time: a short file reads 0 there, meaning "none".
constexpr int32_t automode_zero = 99999;

} // namespace

std::string encode_settings(const Settings& s) {
    FieldWriter out;
    out.int32(s.fullscreen);
    out.int32(s.sound_on);
    out.int32(s.text_speed);
    out.int32(s.page_display);
    out.string(s.font_face);
    out.int32(s.cd_on);
    out.string(s.cd_drive);
    out.int32(s.voice_attenuation);
    out.int32(s.effect_attenuation);
    out.int32(s.music_attenuation);
    out.int32(s.read_skip_mode);
    out.int32(s.bgm_down_mode);
    out.string(s.save_folder);
    out.int32(s.automode_time == 0 ? automode_zero : s.automode_time);
    return std::move(out.bytes);
}

void decode_settings(Settings& s, std::string_view bytes) {
    FieldReader in{bytes};
    s.fullscreen = in.int32();
    s.sound_on = in.int32();
    s.text_speed = in.int32();
    s.page_display = in.int32();
    s.font_face = in.string(max_settings_text);
    s.cd_on = in.int32();
    s.cd_drive = in.string(max_settings_text);
    s.voice_attenuation = in.int32();
    s.effect_attenuation = in.int32();
    s.music_attenuation = in.int32();
    s.read_skip_mode = in.int32();
    s.bgm_down_mode = in.int32();
    s.save_folder = in.string(max_settings_text);
    if (int32_t t = in.int32(); t != 0) s.automode_time = t == automode_zero ? 0 : t;
}

std::string decode_settings_save_folder(std::string_view bytes) {
    Settings s;
    decode_settings(s, bytes);
    return s.save_folder;
}

void read_settings_save_folder(Engine& engine) {
    std::string bytes;
    engine.persistence.settings_file_found = read_whole_file(settings_file_path(engine), bytes);
    if (engine.persistence.settings_file_found)
        engine.settings.save_folder = decode_settings_save_folder(bytes);
}

bool read_settings(Engine& engine) {
    std::string bytes;
    auto path = settings_file_path(engine);
    std::error_code ec;
    bool present = std::filesystem::exists(path, ec);
    bool read = present && read_whole_file(path, bytes);
    if (read) decode_settings(engine.settings, bytes);
    // An envdata that exists but cannot be read is left alone for the rest of the run.
    engine.persistence.settings_loaded = read || !present;
    return read;
}

bool write_settings(Engine& engine) {
    if (!engine.persistence.settings_loaded) return false;
    return write_file_atomic(settings_file_path(engine), encode_settings(engine.settings), nullptr,
                             WriteMode::SkipIfUnchanged);
}

} // namespace velmor
