// The slot file's field layout, and the state a save point records and a load gives back.
#include "save/saved_game.h"

#include "core/engine.h"
#include "graphics/composition.h"
#include "graphics/image_loader.h"
#include "sound/movie.h"
#include "sound/sound.h"
#include "text/click_cursor.h"

#include <algorithm>

namespace velmor {

template <class V> void visit_snapshot(V& v, SavedGame& g, const SavedShape& shape) {
    const size_t name = saved_name_bytes;
    SavedText& a = g.text;
    v.i32(a.format);
    v.i32(a.bold);
    v.i32(a.shadow);
    v.i32(a.page_lines);
    v.i32(a.right_click_mode);
    v.i32(a.red);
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
    for (auto* three : {&b.standing_x, &b.standing_y, &b.standing_cell, &b.standing_opacity})
        for (int32_t& f : *three) v.i32(f);
    for (SavedSprite& s : b.sprites) {
        v.str(s.tag, name);
        v.i32(s.x);
        v.i32(s.y);
        v.i32(s.visible);
        v.i32(s.cell);
        v.i32(s.opacity);
    }

    SavedControl& c = g.control;
    if constexpr (V::reading) {
        c.numbers.assign(static_cast<size_t>(shape.border), 0);
        c.strings.assign(static_cast<size_t>(shape.border), {});
    }
    for (size_t i = 0; i < c.numbers.size(); ++i) {
        v.i32(c.numbers[i]);
        v.str(c.strings[i], saved_string_bytes);
    }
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
        for (SavedOverlay& o : d.numbers)
            for (int32_t* f : {&o.value, &o.x, &o.y, &o.width, &o.height, &o.colour}) v.i32(*f);
    }

    SavedExtras& h = g.extras;
    v.i32_unkept(0);
    v.i32(h.all_hidden);
    v.i32(h.backlog_enabled);
    v.str(h.button_definition, name);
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
    shape.border = std::clamp(engine.script.global_border, 0, variable_count);
    size_t n = 0;
    for (const ArrayRecord& a : engine.vars.arrays) n += a.data.size();
    shape.array_elements = n;
    return shape;
}

namespace {

int32_t opacity_of(const ImageRecord& image) {
    return image.opacity;
}

} // namespace

SavedGame capture_game(Engine& engine) {
    SavedGame g;
    const MessageWindow& w = engine.message_window;
    const TextState& t = engine.text;
    const GraphicsState& gr = engine.graphics;
    const SoundState& so = engine.sound;

    SavedText& a = g.text;
    a.bold = w.bold;
    a.shadow = w.shadow;
    a.page_lines = t.line;
    a.red = static_cast<int32_t>((w.text_color >> 16) & 0xff);
    a.green = static_cast<int32_t>((w.text_color >> 8) & 0xff);
    a.blue = static_cast<int32_t>(w.text_color & 0xff);
    for (int i = 0; i < 2; ++i) {
        const ClickCursor& c = engine.waits.cursors[i];
        a.cursor_tag[i] = c.tag;
        a.cursor_relative[i] = c.relative ? 1 : 0;
        a.cursor_x[i] = c.x;
        a.cursor_y[i] = c.y;
    }
    a.window_effect = gr.effect.window.type;
    a.window_effect_ms = gr.effect.window.duration;
    a.window_effect_mask = gr.effect.window.image;
    a.text_left = w.text_left;
    a.text_top = w.text_top;
    a.columns = t.chars_per_line;
    a.rows = t.window_lines;
    a.glyph_width = w.glyph_width;
    a.glyph_height = w.glyph_height;
    a.pitch_x = w.pitch_x;
    a.pitch_y = w.pitch_y;
    a.window_color = w.window_color;
    a.text_speed = w.text_speed;
    a.window_left = w.window_left;
    a.window_top = w.window_top;
    a.window_right = w.window_right;
    a.window_bottom = w.window_bottom;
    a.window_image = w.window_image_name;

    SavedScreen& b = g.screen;
    b.background = gr.background_name;
    for (size_t i = 0; i < 3; ++i) {
        const StandingImage& s = gr.standing[i];
        b.standing_tag[i] = s.image.tag;
        b.standing_x[i] = s.x;
        b.standing_y[i] = s.y;
        b.standing_cell[i] = s.image.current_cell;
        b.standing_opacity[i] = opacity_of(s.image);
    }
    for (size_t i = 0; i < b.sprites.size(); ++i) {
        const Sprite& s = engine.sprites.table[i];
        SavedSprite& o = b.sprites[i];
        // The backlog's own sprite is not part of the game.
        if (s.tag != "bklg") o.tag = s.tag;
        o.x = s.x;
        o.y = s.y;
        o.visible = s.visible;
        o.cell = s.image.current_cell;
        o.opacity = opacity_of(s.image);
    }

    SavedControl& c = g.control;
    const auto border = static_cast<size_t>(saved_shape(engine).border);
    c.numbers.assign(engine.vars.numbers.begin(),
                     engine.vars.numbers.begin() + static_cast<ptrdiff_t>(border));
    c.strings.assign(engine.vars.strings.begin(),
                     engine.vars.strings.begin() + static_cast<ptrdiff_t>(border));
    const GosubStack& st = engine.script_state.gosub;
    c.gosub.assign(st.entries.begin(), st.entries.begin() + st.depth);

    SavedSound& d = g.sound;
    d.monochrome = gr.filters.monocro ? 1 : 0;
    d.mono_red = gr.filters.tint_red;
    d.mono_green = gr.filters.tint_green;
    d.mono_blue = gr.filters.tint_blue;
    d.nega = gr.filters.nega;
    d.midi = so.midi.name;
    d.wave = so.wave.name;
    d.cd_track = so.cd.track;
    d.midi_loop = so.midi.loop;
    d.wave_loop = so.wave.loop;
    d.cd_loop = so.cd.loop;
    d.music_loop = so.music.loop;
    d.remember = so.music.remember;
    if (so.music.remember && !so.live.voice_on_music) d.music = so.music.name;
    d.erase_mode = w.erase_mode;
    d.text_visible = w.text_visible ? 1 : 0;
    for (size_t i = 0; i < d.bars.size(); ++i) {
        const Bar& bar = gr.bars[i];
        d.bars[i] = {bar.value,
                     bar.x,
                     bar.y,
                     bar.full_width,
                     bar.height,
                     bar.full_value,
                     static_cast<int32_t>(bar.rgb)};
        const NumberDisplay& n = gr.numbers[i];
        d.numbers[i] = {n.value, n.x, n.y, n.char_width, n.height, 0, static_cast<int32_t>(n.rgb)};
    }

    SavedExtras& h = g.extras;
    h.all_hidden = h.all_hidden_again = gr.all_sprites_hidden ? 1 : 0;
    for (const ArrayRecord& arr : engine.vars.arrays)
        h.array_elements.insert(h.array_elements.end(), arr.data.begin(), arr.data.end());
    h.effect_speed = gr.effect.speed;
    h.erase_spares_standing = w.erase_spares_standing_images ? 1 : 0;
    h.loop_intro = so.loop_music.intro;
    h.loop_loop = so.loop_music.loop;
    h.ruby_on = t.ruby_mode;
    h.ruby_width = t.ruby_width;
    h.ruby_height = t.ruby_height;
    h.ruby_face = t.ruby_font_face;
    h.ruby_mode2 = t.ruby_mode2;
    for (size_t i = 0; i < h.sprites2.size(); ++i) {
        const Sprite2& s = engine.sprites.table2[i];
        h.sprites2[i] = {s.tag,     s.x,     s.y,       s.scale_x,
                         s.scale_y, s.angle, s.visible, s.image.opacity < 0 ? 255 : s.image.opacity,
                         s.blend};
    }
    h.tag_handled = engine.script_state.tag_handled ? 1 : 0;
    h.line_length = t.line_char_count;
    h.all2_hidden = engine.sprites.all2_hidden ? 1 : 0;
    h.music_loop_point = so.music.has_loop_point ? 1 : 0;
    h.loop_point_text = so.music.loop_point_text;
    h.effect_skip_off = gr.effect.click_skip ? 0 : 1;
    h.standing_centre = gr.standing_centre;
    h.base_line = gr.base_line;
    return g;
}

namespace {

void stop_sounds_for_load(Engine& engine) {
    SoundState& so = engine.sound;
    const int32_t fade = so.fade_out_ms, cd_fade = so.cd_fade_out_ms;
    so.fade_out_ms = so.cd_fade_out_ms = 0;
    stop_movie(engine);
    stop_cd(engine);
    stop_wave(engine);
    stop_midi(engine);
    stop_loop_music(engine);
    for (int32_t ch = 0; ch < effect_channels; ++ch) stop_effect(engine, ch);
    stop_music(engine);
    so.fade_out_ms = fade;
    so.cd_fade_out_ms = cd_fade;
}

void restart_sounds(Engine& engine, const SavedGame& g) {
    const SavedSound& d = g.sound;
    const SavedExtras& h = g.extras;
    SoundState& so = engine.sound;
    if (d.cd_track != -1) play_cd_track(engine, d.cd_track, d.cd_loop != 0);
    if (!d.midi.empty()) start_midi(engine, d.midi, d.midi_loop != 0);
    // A one-shot wave had its moment.
    if (!d.wave.empty() && d.wave_loop != 0) start_wave(engine, d.wave, true);
    // Without the remember flag the music playing before the load goes on, from its start.
    std::string music = so.music.name;
    if (d.remember != 0 && !so.live.voice_on_music) music = d.music;
    if (!music.empty()) {
        start_music(engine, music, d.music_loop != 0, d.remember ? MusicRemember::Set : MusicRemember::Clear);
        so.music.has_loop_point = h.music_loop_point != 0;
        so.music.loop_point_text = h.music_loop_point != 0 ? h.loop_point_text : std::string();
    }
    if (!h.loop_intro.empty()) start_loop_music(engine, h.loop_intro, h.loop_loop);
}

void restore_image(Engine& engine, ImageRecord& image, const std::string& tag, int32_t cell,
                   int32_t opacity) {
    image.release();
    if (tag.empty()) return;
    load_image(engine, image, tag);
    if (!image.has_picture()) return;
    image.current_cell = std::clamp(cell, 0, std::max(0, image.cell_count - 1));
    image.opacity = opacity < 0 ? -1 : std::min(opacity, 255);
}

} // namespace

void restore_game(Engine& engine, const SavedGame& g) {
    MessageWindow& w = engine.message_window;
    TextState& t = engine.text;
    GraphicsState& gr = engine.graphics;
    const SavedText& a = g.text;
    const SavedScreen& b = g.screen;
    const SavedControl& c = g.control;
    const SavedSound& d = g.sound;
    const SavedExtras& h = g.extras;

    stop_sounds_for_load(engine);

    w.bold = a.bold;
    w.shadow = a.shadow;
    w.text_color = (static_cast<uint32_t>(a.red & 0xff) << 16) |
                   (static_cast<uint32_t>(a.green & 0xff) << 8) | static_cast<uint32_t>(a.blue & 0xff);
    gr.effect.window.type = a.window_effect;
    gr.effect.window.duration = a.window_effect_ms;
    gr.effect.window.image = a.window_effect_mask;
    w.text_left = a.text_left;
    w.text_top = a.text_top;
    t.chars_per_line = std::max(1, a.columns);
    t.window_lines = std::max(1, a.rows);
    w.glyph_width = std::clamp(a.glyph_width, 1, max_glyph_size);
    w.glyph_height = std::clamp(a.glyph_height, 1, max_glyph_size);
    w.pitch_x = a.pitch_x;
    w.pitch_y = a.pitch_y;
    w.window_color = a.window_color;
    w.text_speed = a.text_speed;
    w.window_left = a.window_left;
    w.window_top = a.window_top;
    w.window_right = a.window_right;
    w.window_bottom = a.window_bottom;
    w.window_image_name = a.window_image;
    w.erase_mode = d.erase_mode;
    w.text_visible = d.text_visible != 0;
    w.erase_spares_standing_images = h.erase_spares_standing != 0;

    // The cursors: a game without cursor pictures loads with blank ones, as it starts.
    for (int i = 0; i < 2; ++i) {
        ClickCursor& cur = engine.waits.cursors[i];
        const std::string built_in = standard_click_cursor(i).tag;
        cur.tag = a.cursor_tag[0].empty() ? built_in : a.cursor_tag[i];
        const bool standard = cur.tag == built_in;
        cur.relative = a.cursor_relative[i] != 0;
        cur.x = a.cursor_x[i];
        cur.y = a.cursor_y[i];
        cur.image.release();
        load_click_cursor(engine, i, standard);
    }
    engine.waits.shown_kind = 0;
    engine.waits.cursor_shown = ShownCursor{};

    // The page starts empty; the window stays hidden until the text resumes.
    clear_page(engine);
    t.page_text.clear();
    w.shown = w.drawn = false;
    w.window_image.release();
    if (!w.window_image_name.empty() && w.window_color == -1)
        load_image(engine, w.window_image, w.window_image_name);

    std::copy(c.numbers.begin(), c.numbers.end(), engine.vars.numbers.begin());
    std::copy(c.strings.begin(), c.strings.end(), engine.vars.strings.begin());
    GosubStack& st = engine.script_state.gosub;
    st.entries.fill(0);
    std::copy(c.gosub.begin(), c.gosub.end(), st.entries.begin());
    st.depth = static_cast<int32_t>(c.gosub.size());
    engine.script_state.tag_handled = h.tag_handled != 0;
    size_t next = 0;
    for (ArrayRecord& arr : engine.vars.arrays)
        for (int32_t& e : arr.data) e = h.array_elements[next++];

    gr.filters.monocro = d.monochrome != 0;
    gr.filters.tint_red = static_cast<uint8_t>(d.mono_red);
    gr.filters.tint_green = static_cast<uint8_t>(d.mono_green);
    gr.filters.tint_blue = static_cast<uint8_t>(d.mono_blue);
    gr.filters.nega = d.nega;
    for (size_t i = 0; i < d.bars.size(); ++i) {
        const SavedOverlay& o = d.bars[i];
        gr.bars[i] = {o.value, o.x, o.y, o.width, o.height, o.maximum, static_cast<uint32_t>(o.colour)};
        const SavedOverlay& n = d.numbers[i];
        gr.numbers[i] = {n.value, n.x, n.y, n.width, n.height, static_cast<uint32_t>(n.colour)};
    }
    gr.all_sprites_hidden = h.all_hidden != 0;
    gr.effect.speed = std::clamp(h.effect_speed, 0, 2);
    gr.effect.click_skip = h.effect_skip_off == 0;
    gr.standing_centre = h.standing_centre;
    gr.base_line = h.base_line;
    t.ruby_mode = h.ruby_on != 0;
    t.ruby_width = h.ruby_width;
    t.ruby_height = h.ruby_height;
    t.ruby_font_face = h.ruby_face;
    t.ruby_mode2 = h.ruby_mode2 != 0;
    t.line_char_count = 0;
    // The backlog (`lookbackon`) and the button definition (`btndef`) take h.backlog_enabled and
    // h.button_definition here once they are built.

    // A "*bgcpy" background comes from the slot's picture file, which the load puts in after this.
    if (b.background == "*bgcpy") {
        background_from_text(engine, "black");
        gr.background_name = b.background;
    } else {
        background_from_text(engine, b.background);
    }
    for (size_t i = 0; i < 3; ++i) {
        StandingImage& s = gr.standing[i];
        restore_image(engine, s.image, b.standing_tag[i], b.standing_cell[i], b.standing_opacity[i]);
        s.x = b.standing_x[i];
        s.y = b.standing_y[i];
    }
    SpriteState& sp = engine.sprites;
    sp.defined_end = 0;
    for (size_t i = 0; i < b.sprites.size(); ++i) {
        const SavedSprite& o = b.sprites[i];
        Sprite& s = sp.table[i];
        s.tag = o.tag;
        s.x = o.x;
        s.y = o.y;
        s.visible = o.visible;
        restore_image(engine, s.image, o.tag, o.cell, o.opacity);
        if (s.defined()) sp.note_defined(static_cast<int32_t>(i));
    }
    for (size_t i = 0; i < h.sprites2.size(); ++i) {
        const SavedSprite2& o = h.sprites2[i];
        Sprite2& s = sp.table2[i];
        s.tag = o.tag;
        s.x = o.x;
        s.y = o.y;
        s.scale_x = o.scale_x;
        s.scale_y = o.scale_y;
        s.angle = o.angle;
        s.visible = o.visible;
        s.blend = o.blend;
        // Rotating sprites come back fully opaque whatever alpha was saved: stored games rely on it.
        restore_image(engine, s.image, o.tag, 0, 255);
    }
    sp.all2_hidden = h.all2_hidden != 0;

    restart_sounds(engine, g);

    refresh(engine, screen_rect(engine));
    run_effect(engine, 1, 0, {}, std::nullopt);
}

template void visit_snapshot(FieldWriter&, SavedGame&, const SavedShape&);
template void visit_snapshot(FieldReader&, SavedGame&, const SavedShape&);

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
    bool ok = in.ok();
    std::string why = in.error();
    if (ok && !in.at_end()) {
        // Only `savegame2`'s "text"* may follow.
        std::string_view rest = bytes.substr(in.position());
        if (rest.size() < 3 || rest.front() != '"' || rest.substr(rest.size() - 2) != "\"*") {
            ok = false;
            why = "unexpected bytes after the save position";
        }
    }
    if (!ok && error) *error = why;
    return ok;
}

} // namespace velmor
