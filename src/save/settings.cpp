// Reading and writing envdata.
#include "save/settings.h"

#include "core/atomic_file.h"
#include "core/engine.h"
#include "save/binary_fields.h"
#include "save/persistence.h"

#include <algorithm>

namespace velmor {
namespace {

// 0 cannot be stored for the automatic-mode time: a short file reads 0 there, meaning "none".
constexpr int32_t automode_zero = 99999;
// Ten minutes a page (or, negative, a character): more comes only from a damaged file.
constexpr int32_t automode_limit = 600000;

// The file is the player's, or anyone's: values outside their ranges are brought into them.
void clamp_settings(Settings& s) {
    s.text_speed = std::clamp(s.text_speed, 0, 2);
    for (int32_t* a : {&s.voice_attenuation, &s.effect_attenuation, &s.music_attenuation})
        *a = std::clamp(*a, 0, 100);
    s.automode_time = std::clamp(s.automode_time, -automode_limit, automode_limit);
}

// envdata, field by field; no header.
template <class V, class S> void visit_settings(V& v, S& s) {
    v.i32(s.fullscreen);
    v.i32(s.sound_on);
    v.i32(s.text_speed);
    v.i32(s.page_display);
    v.str(s.font_face, max_settings_text);
    v.i32(s.cd_on);
    v.str(s.cd_drive, max_settings_text);
    v.i32(s.voice_attenuation);
    v.i32(s.effect_attenuation);
    v.i32(s.music_attenuation);
    v.i32(s.read_skip_mode);
    v.i32(s.bgm_down_mode);
    v.str(s.save_folder, max_settings_text);
    v.i32_coded(
        s.automode_time, [](int32_t t) { return t == 0 ? automode_zero : t; },
        [](int32_t stored, int32_t& t) {
            if (stored != 0) t = stored == automode_zero ? 0 : stored;
        });
}

} // namespace

std::string encode_settings(const Settings& s) {
    FieldWriter out;
    visit_settings(out, s);
    return out.take();
}

// A short or damaged file gives zeros and empty texts for what it lacks.
void decode_settings(Settings& s, std::string_view bytes) {
    FieldReader in{bytes};
    visit_settings(in, s);
    clamp_settings(s);
}

std::string decode_settings_save_folder(std::string_view bytes) {
    Settings s;
    decode_settings(s, bytes);
    return s.save_folder;
}

void read_settings_save_folder(Engine& engine) {
    std::string bytes;
    if (read_whole_file(settings_file_path(engine), bytes))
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
    return write_persistent_file(engine, settings_file_path(engine), encode_settings(engine.settings));
}

} // namespace velmor
