// The screen's fields of a saved game: background, standing images, sprites, filters, overlays.
#include "core/engine.h"
#include "graphics/composition.h"
#include "graphics/image_loader.h"
#include "save/saved_game.h"

#include <algorithm>

namespace velmor {

// Copies the state out without changing the engine. restore_screen is its counterpart: a field
// added or given another meaning here needs the same change there.
void capture_screen(const Engine& engine, SavedGame& g) {
    const GraphicsState& gr = engine.graphics;
    g.text.window_effect = gr.effect.window.type;
    g.text.window_effect_ms = gr.effect.window.duration;
    g.text.window_effect_mask = gr.effect.window.image;

    // Only the tag is stored; the button picture and its 24-bit copy are built again from it on
    // restore.
    g.extras.button_definition = engine.buttons.image.tag;
    SavedScreen& b = g.screen;
    b.background = gr.background_name;
    for (size_t i = 0; i < 3; ++i) {
        const StandingImage& s = gr.standing[i];
        b.standing_tag[i] = s.image.tag;
        b.standing_x[i] = s.x;
        b.standing_y[i] = s.y;
        b.standing_cell[i] = s.image.current_cell;
        b.standing_opacity[i] = s.image.opacity;
    }
    // The saved array sets the count, so the live table must have at least as many slots.
    for (size_t i = 0; i < b.sprites.size(); ++i) {
        const Sprite& s = engine.sprites.table[i];
        SavedSprite& o = b.sprites[i];
        // The backlog's own sprite is not part of the game.
        if (s.tag != "bklg") o.tag = s.tag;
        o.x = s.x;
        o.y = s.y;
        // Position, visibility, cell and opacity are stored even for a slot whose tag was left out
        // above.
        o.visible = s.visible;
        o.cell = s.image.current_cell;
        o.opacity = s.image.opacity;
    }

    SavedSound& d = g.sound;
    d.monochrome = gr.filters.monocro ? 1 : 0;
    d.mono_red = gr.filters.tint_red;
    d.mono_green = gr.filters.tint_green;
    d.mono_blue = gr.filters.tint_blue;
    d.nega = gr.filters.nega;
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
        // Number displays have no maximum, so 0 fills that place and restore_screen does not read
        // it.
        d.numbers[i] = {n.value, n.x, n.y, n.char_width, n.height, 0, static_cast<int32_t>(n.rgb)};
    }

    SavedExtras& h = g.extras;
    // Both fields get the same value; restore_screen looks only at the first.
    h.all_hidden = h.all_hidden_again = gr.all_sprites_hidden ? 1 : 0;
    h.effect_speed = gr.effect.speed;
    for (size_t i = 0; i < h.sprites2.size(); ++i) {
        const Sprite2& s = engine.sprites.table2[i];
        // A negative opacity means unset and is written as 255, fully opaque.
        h.sprites2[i] = {s.tag,     s.x,     s.y,       s.scale_x,
                         s.scale_y, s.angle, s.visible, s.image.opacity < 0 ? 255 : s.image.opacity,
                         s.blend};
    }
    h.all2_hidden = engine.sprites.all2_hidden ? 1 : 0;
    // Stored inverted: 0 means that a click may skip effects.
    h.effect_skip_off = gr.effect.click_skip ? 0 : 1;
    h.standing_centre = gr.standing_centre;
    h.base_line = gr.base_line;
}

namespace {

void restore_image(Engine& engine, ImageRecord& image, const std::string& tag, int32_t cell,
                   int32_t opacity) {
    // The old picture goes first, so an empty tag or a failed load leaves the slot without one
    // instead of showing the previous game's.
    image.release();
    if (tag.empty()) return;
    load_image(engine, image, tag);
    if (!image.has_picture()) return;
    // The cell count is known only after the load. If the picture now has 3 cells, a saved cell 5
    // becomes 2; with a count of 0 the cell is 0.
    image.current_cell = std::clamp(cell, 0, std::max(0, image.cell_count - 1));
    // Any negative value comes back as -1, the unset mark, and anything above 255 as 255.
    image.opacity = opacity < 0 ? -1 : std::min(opacity, 255);
}

} // namespace

// Puts the saved fields back and loads each picture anew from its tag, since a saved game holds
// tags and not pixels for them.
void restore_screen(Engine& engine, const SavedGame& g) {
    GraphicsState& gr = engine.graphics;
    const SavedScreen& b = g.screen;
    const SavedSound& d = g.sound;
    const SavedExtras& h = g.extras;
    gr.effect.window.type = g.text.window_effect;
    gr.effect.window.duration = g.text.window_effect_ms;
    gr.effect.window.image = g.text.window_effect_mask;

    gr.filters.monocro = d.monochrome != 0;
    gr.filters.tint_red = static_cast<uint8_t>(d.mono_red);
    gr.filters.tint_green = static_cast<uint8_t>(d.mono_green);
    gr.filters.tint_blue = static_cast<uint8_t>(d.mono_blue);
    gr.filters.nega = d.nega;
    for (size_t i = 0; i < d.bars.size(); ++i) {
        const SavedOverlay& o = d.bars[i];
        // The colour went into the save as a signed number; the cast back restores the same 32
        // bits.
        gr.bars[i] = {o.value, o.x, o.y, o.width, o.height, o.maximum, static_cast<uint32_t>(o.colour)};
        const SavedOverlay& n = d.numbers[i];
        gr.numbers[i] = {n.value, n.x, n.y, n.width, n.height, static_cast<uint32_t>(n.colour)};
    }
    gr.all_sprites_hidden = h.all_hidden != 0;
    // A saved number outside 0 to 2 is brought to the nearer end.
    gr.effect.speed = std::clamp(h.effect_speed, 0, 2);
    gr.effect.click_skip = h.effect_skip_off == 0;
    gr.standing_centre = h.standing_centre;
    gr.base_line = h.base_line;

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
    // Starts from nothing, or the end mark of the previous game would remain; the loop below notes
    // each slot that turns out defined.
    sp.defined_end = 0;
    for (size_t i = 0; i < b.sprites.size(); ++i) {
        const SavedSprite& o = b.sprites[i];
        Sprite& s = sp.table[i];
        // The tag is kept even if its picture fails to load, so saving again does not lose it.
        s.tag = o.tag;
        s.x = o.x;
        s.y = o.y;
        s.visible = o.visible;
        restore_image(engine, s.image, o.tag, o.cell, o.opacity);
        // Asked only once the picture has been restored, so the answer describes the new game's
        // slot and not the old one's.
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
    // The button picture of `btndef`, with the 24-bit copy its highlights are cut from.
    ButtonState& buttons = engine.buttons;
    // Both copies are released before the tag is tested, so a game without a button picture does
    // not keep highlights from the one before.
    buttons.image.release();
    buttons.image24.release();
    if (!g.extras.button_definition.empty() &&
        load_image(engine, buttons.image, g.extras.button_definition) && buttons.image.surface)
        convert_to_24(*buttons.image.surface, buttons.image24);
}

} // namespace velmor
