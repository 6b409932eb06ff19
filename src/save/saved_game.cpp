// The slot file's field layout, and the state a save point records and a load gives back.
#include "save/saved_game.h"

#include "core/engine.h"
#include "graphics/composition.h"

#include <algorithm>

namespace velmor {

// Defines the slot file's layout once for both directions: the same field walk writes a SavedGame
// through FieldWriter and fills one through FieldReader. At a save point capture_game gathers the
// state and encode_snapshot turns it into bytes; encode_tail adds its part when a slot is written.
// A load runs decode_save_file first and restore_game only after that succeeds. The order of the
// visits is the format, so moving, adding or dropping one makes existing slot files unreadable.
template <class V> void visit_snapshot(V& v, SavedGame& g, const SavedShape& shape) {
    const size_t name = saved_name_bytes;
    SavedText& a = g.text;
    v.i32(a.format);
    v.i32(a.bold);
    v.i32(a.shadow);
    v.i32(a.page_lines);
    v.i32(a.right_click_mode);
    v.i32(a.red);
    // Blue comes before green in the file; only the position tells the fields apart.
    v.i32(a.blue);
    v.i32(a.green);
    v.str(a.cursor_tag[0], name);
    v.str(a.cursor_tag[1], name);
    v.i32(a.window_effect);
    v.i32(a.window_effect_ms);
    v.str(a.window_effect_mask, name);
    for (int32_t* f : {&a.text_left, &a.text_top, &a.columns, &a.rows, &a.glyph_width, &a.glyph_height,
                       &a.pitch_x, &a.pitch_y, &a.window_color, &a.text_speed, &a.window_left, &a.window_top,
                       &a.window_right, &a.window_bottom})
        v.i32(*f);
    v.str(a.window_image, name);
    for (auto* pair : {&a.cursor_relative, &a.cursor_x, &a.cursor_y})
        for (int32_t& f : *pair) v.i32(f);

    SavedScreen& b = g.screen;
    v.str(b.background, name);
    for (std::string& t : b.standing_tag) v.str(t, name);
    // Goes property by property: all three x values, then all three y values, and so on, unlike
    // the sprites below, which are whole records.
    for (auto* three : {&b.standing_x, &b.standing_y, &b.standing_cell, &b.standing_opacity})
        for (int32_t& f : *three) v.i32(f);
    // No count is visited here: the vector's default 1000 entries set it, and unused sprites take
    // their place too. A vector of another length would shift every later field.
    for (SavedSprite& s : b.sprites) {
        v.str(s.tag, name);
        v.i32(s.x);
        v.i32(s.y);
        v.i32(s.visible);
        v.i32(s.cell);
        v.i32(s.opacity);
    }

    SavedControl& c = g.control;
    // Reading has to size both lists from the shape before the loop. Writing uses the lists as
    // captured, so they must be of equal length and match the border.
    if constexpr (V::reading) {
        c.numbers.assign(static_cast<size_t>(shape.border), 0);
        c.strings.assign(static_cast<size_t>(shape.border), {});
    }
    for (size_t i = 0; i < c.numbers.size(); ++i) {
        v.i32(c.numbers[i]);
        v.str(c.strings[i], saved_string_bytes);
    }
    // The stack's depth differs from save to save and is not in the shape, hence the counted form.
    counted(v, c.gosub, gosub_capacity, 4, [&](int32_t& e) { v.i32(e); });

    SavedSound& d = g.sound;
    for (int32_t* f : {&d.monochrome, &d.mono_red, &d.mono_green, &d.mono_blue, &d.nega}) v.i32(*f);
    v.str(d.midi, name);
    v.str(d.wave, name);
    for (int32_t* f : {&d.cd_track, &d.midi_loop, &d.wave_loop, &d.cd_loop, &d.music_loop, &d.remember})
        v.i32(*f);
    v.str(d.music, name);
    v.i32(d.erase_mode);
    v.i32(d.text_visible);
    // Files of a format value 0 or less stop before the bars (section G) .
    if (a.format > 0) {
        for (SavedOverlay& o : d.bars)
            for (int32_t* f : {&o.value, &o.x, &o.y, &o.width, &o.height, &o.maximum, &o.colour}) v.i32(*f);
        // These have no maximum in the file, six fields against the bars' seven, so it keeps its
        // default of 0 after reading.
        for (SavedOverlay& o : d.numbers)
            for (int32_t* f : {&o.value, &o.x, &o.y, &o.width, &o.height, &o.colour}) v.i32(*f);
    }

    SavedExtras& h = g.extras;
    // A place in the layout with no field of SavedGame behind it; it must still be visited to keep
    // the later fields in position.
    v.i32_unkept(0);
    v.i32(h.all_hidden);
    v.i32(h.backlog_enabled);
    v.str(h.button_definition, name);
    // The elements of all arrays form one flat run: arrays of 10 and 20 elements give 30 numbers,
    // with no mark between them.
    if constexpr (V::reading) h.array_elements.assign(shape.array_elements, 0);
    for (int32_t& e : h.array_elements) v.i32(e);
    v.i32(h.effect_speed);
    v.i32(h.erase_spares_standing);
    v.str(h.loop_intro, name);
    v.str(h.loop_loop, name);
    v.i32(h.ruby_on);
    v.i32(h.ruby_width);
    v.i32(h.ruby_height);
    v.str(h.ruby_face, name);
    v.i32(h.ruby_mode2);
    for (SavedSprite2& s : h.sprites2) {
        v.str(s.tag, name);
        for (int32_t* f : {&s.x, &s.y, &s.scale_x, &s.scale_y, &s.angle, &s.visible, &s.alpha, &s.blend})
            v.i32(*f);
    }
    v.i32_unkept(0);
    v.i32(h.tag_handled);
    v.i32(h.line_length);
    v.i32_unkept(0);
    v.i32(h.all_hidden_again);
    v.i32(h.all2_hidden);
    v.i32(h.music_loop_point);
    v.str(h.loop_point_text, name);
    v.i32(h.effect_skip_off);
    for (int32_t& x : h.standing_centre) v.i32(x);
    v.i32(h.base_line);
}

template <class V> void visit_tail(V& v, SavedTail& t) {
    counted(v, t.page_lines, max_page_log_lines, 1, [&](std::string& s) { v.str(s, saved_string_bytes); });
    counted(v, t.page_tags, max_page_log_lines, 1, [&](std::string& s) { v.str(s, saved_string_bytes); });
    v.i32(t.line);
    v.i32(t.statement);
}

SavedShape saved_shape(const Engine& engine) {
    SavedShape shape;
    // Keeps a script's border within the variables that exist, and a negative one at 0, since it
    // becomes a vector size.
    shape.border = std::clamp(engine.script.global_border, 0, variable_count);
    size_t n = 0;
    for (const ArrayRecord& a : engine.vars.arrays) n += a.data.size();
    shape.array_elements = n;
    return shape;
}

SavedGame capture_game(const Engine& engine) {
    // Starts from the record's defaults, so a field that no capture function sets is saved with
    // its default. The tail stays empty; save_game builds its own.
    SavedGame g;
    capture_text(engine, g);
    capture_screen(engine, g);
    capture_control(engine, g);
    capture_sound(engine, g);
    return g;
}

void restore_game(Engine& engine, const SavedGame& g) {
    stop_sounds_for_load(engine);
    restore_text(engine, g);
    restore_control(engine, g);
    restore_screen(engine, g);
    restore_sound(engine, g);
    // Comes after the restores so that the whole screen is composed from the loaded state.
    refresh(engine, screen_rect(engine));
    run_effect(engine, 1, 0, {}, std::nullopt);
}

// The template's body is in this file, so code elsewhere that calls visit_snapshot links against
// these two instances.
template void visit_snapshot(FieldWriter&, SavedGame&, const SavedShape&);
template void visit_snapshot(FieldReader&, SavedGame&, const SavedShape&);

// `g` is not const because the walk shared with reading takes its fields by mutable reference.
std::string encode_snapshot(SavedGame& g, const SavedShape& shape) {
    FieldWriter out;
    visit_snapshot(out, g, shape);
    return out.take();
}

std::string encode_tail(SavedTail& t) {
    FieldWriter out;
    visit_tail(out, t);
    return out.take();
}

bool decode_save_file(std::string_view bytes, const SavedShape& shape, SavedGame& g, std::string* error) {
    FieldReader in{bytes};
    visit_snapshot(in, g, shape);
    visit_tail(in, g.tail);
    // Checked once after both walks. On failure `g` may be partly filled, so the caller must
    // discard it.
    bool ok = in.ok();
    std::string why = in.error();
    if (ok && !in.at_end()) {
        // Only `savegame2`'s "text"* may follow.
        std::string_view rest = bytes.substr(in.position());
        // At least 3 bytes, so that an empty description, ""*, passes while "*, whose one quote
        // would match as both opening and closing, does not.
        if (rest.size() < 3 || rest.front() != '"' || rest.substr(rest.size() - 2) != "\"*") {
            ok = false;
            why = "unexpected bytes after the save position";
        }
    }
    if (!ok && error) *error = why;
    return ok;
}

} // namespace velmor
