// The save data of a slot file as a plain record, its field layout, and the engine state it is
// taken from and given back to.
#pragma once

#include "save/binary_fields.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

struct Engine;

inline constexpr size_t saved_name_bytes = 255;    // tags, names, file names
inline constexpr size_t saved_string_bytes = 8191; // string variable values
inline constexpr size_t max_page_log_lines = 100000;

struct SavedSprite {
    std::string tag;
    int32_t x = 0, y = 0, visible = 0, cell = 0, opacity = 0;
};

struct SavedSprite2 {
    std::string tag;
    int32_t x = 0, y = 0, scale_x = 100, scale_y = 100, angle = 0, visible = 0, alpha = 255, blend = 0;
};

struct SavedOverlay {
    int32_t value = 0, x = -1, y = 0, width = 0, height = 0, maximum = 0, colour = 0;
};

// Section A: text and window.
struct SavedText {
    int32_t format = 1;
    int32_t bold = 0, shadow = 0, page_lines = 0;
    int32_t right_click_mode = 1; // `rmode`: the right-click switch
    int32_t red = 0, blue = 0, green = 0;
    std::array<std::string, 2> cursor_tag;
    int32_t window_effect = 1, window_effect_ms = 0;
    std::string window_effect_mask;
    int32_t text_left = 0, text_top = 0, columns = 0, rows = 0;
    int32_t glyph_width = 0, glyph_height = 0, pitch_x = 0, pitch_y = 0;
    int32_t window_color = 0, text_speed = 0;
    int32_t window_left = 0, window_top = 0, window_right = 0, window_bottom = 0;
    std::string window_image;
    std::array<int32_t, 2> cursor_relative{}, cursor_x{}, cursor_y{};
};

// Section B: screen.
struct SavedScreen {
    std::string background;
    std::array<std::string, 3> standing_tag;
    std::array<int32_t, 3> standing_x{}, standing_y{}, standing_cell{}, standing_opacity{};
    std::vector<SavedSprite> sprites = std::vector<SavedSprite>(1000);
};

// Sections C to G.
struct SavedControl {
    std::vector<int32_t> numbers;     // variables 0 .. border-1
    std::vector<std::string> strings; // likewise
    std::vector<int32_t> gosub;       // the stack from the bottom up
};

struct SavedSound {
    int32_t monochrome = 0, mono_red = 0, mono_green = 0, mono_blue = 0, nega = 0; // section D
    std::string midi, wave;
    int32_t cd_track = -1, midi_loop = 0, wave_loop = 0, cd_loop = 0, music_loop = 0, remember = 0;
    std::string music;
    int32_t erase_mode = 1, text_visible = 1; // section F
    std::array<SavedOverlay, 100> bars{}, numbers{};
};

// Section H.
struct SavedExtras {
    int32_t all_hidden = 0;
    int32_t backlog_enabled = 1;   // the backlog plugs in here with `lookbackon`/`lookbackoff`
    std::string button_definition; // the buttons plug in here with `btndef`
    std::vector<int32_t> array_elements;
    int32_t effect_speed = 0, erase_spares_standing = 0;
    std::string loop_intro, loop_loop;
    int32_t ruby_on = 0, ruby_width = -1, ruby_height = -1;
    std::string ruby_face;
    int32_t ruby_mode2 = 0;
    std::vector<SavedSprite2> sprites2 = std::vector<SavedSprite2>(256);
    int32_t tag_handled = 0, line_length = 0;
    int32_t all_hidden_again = 0, all2_hidden = 0;
    int32_t music_loop_point = 0;
    std::string loop_point_text;
    int32_t effect_skip_off = 0;
    std::array<int32_t, 3> standing_centre{};
    int32_t base_line = 0;
};

// Appended at save time. The page log is the backlog: its pages oldest first (the page being
// built at the save point last, when it holds text) and the tag of each.
struct SavedTail {
    std::vector<std::string> page_lines, page_tags;
    int32_t line = 0, statement = 0;
};

struct SavedGame {
    SavedText text;
    SavedScreen screen;
    SavedControl control;
    SavedSound sound;
    SavedExtras extras;
    SavedTail tail;
};

// The shape of a file: what the running game declares and the file does not say.
struct SavedShape {
    int32_t border = 200;      // variables 0 .. border-1 are saved
    size_t array_elements = 0; // of all `dim` arrays, in declaration order
};

// Sections A to H, in file order.
template <class V> void visit_snapshot(V& v, SavedGame& g, const SavedShape& shape);
// The tail fields 97 to 100.
template <class V> void visit_tail(V& v, SavedTail& t);

SavedShape saved_shape(const Engine& engine);
// The state at this moment, as a save point records it.
SavedGame capture_game(const Engine& engine);
// Sections A to H of `g` into the running game: images reloaded, sounds restarted, the screen
// recomposed and shown.
void restore_game(Engine& engine, const SavedGame& g);

// Each subsystem's part of the two, kept in its own folder: the message window, text and click
// cursors (text/), the screen and sprites (graphics/), variables and the stack (script/), the
// channels (sound/). A subsystem built later adds its capture and restore beside these.
void capture_text(const Engine& engine, SavedGame& g);
void restore_text(Engine& engine, const SavedGame& g);
void capture_screen(const Engine& engine, SavedGame& g);
void restore_screen(Engine& engine, const SavedGame& g);
void capture_control(const Engine& engine, SavedGame& g);
void restore_control(Engine& engine, const SavedGame& g);
void capture_sound(const Engine& engine, SavedGame& g);
// The backlog's pages for the tail (written by the first save after the point).
void capture_page_log(const Engine& engine, SavedTail& t);
void stop_sounds_for_load(Engine& engine);
void restore_sound(Engine& engine, const SavedGame& g);

// The snapshot bytes of `g`; and the tail bytes.
std::string encode_snapshot(SavedGame& g, const SavedShape& shape);
std::string encode_tail(SavedTail& t);
// Parses a whole slot file (snapshot, tail, and the text `savegame2` may have appended): false,
// with `error` set, on any damage or a short read.
bool decode_save_file(std::string_view bytes, const SavedShape& shape, SavedGame& g, std::string* error);

} // namespace velmor
