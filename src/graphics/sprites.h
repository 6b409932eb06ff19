// The sprite table (numbered slots 0..999), its drawing at both places of the layer order and the
// cell animation of sprites and standing images.
#pragma once

#include "graphics/image_record.h"
#include "graphics/layers.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

struct Engine;

inline constexpr int32_t sprite_count = 1000;

struct Sprite {
    std::string tag;      // the tag of the last `lsp`; empty = not defined
    int32_t visible = 0;  // 1 shown, 0 hidden
    int32_t x = 0, y = 0; // top-left on the screen
    ImageRecord image;    // keeps its own copy of the tag: emptied by `spreload`

    bool defined() const { return !tag.empty(); }
};

inline constexpr int32_t sprite2_count = 256;

// A rotating and scaling sprite: its picture drawn through the transform, centred at (x, y).
struct Sprite2 {
    std::string tag;                      // empty = not defined
    int32_t visible = 0;                  // 1 shown, 0 hidden
    int32_t x = 0, y = 0;                 // the centre on the screen
    int32_t scale_x = 100, scale_y = 100; // percent
    int32_t angle = 0;                    // degrees, anticlockwise
    int32_t blend = 0;                    // 0 normal, 1 additive, others subtractive
    ImageRecord image;

    bool defined() const { return !tag.empty(); }
};

// Nothing of the sprites is set by the definition block; the record keeps the engine's shape.
struct SpriteSetup {};

// Changed by the game: a save carries it, the start sequence clears it (sprites_game_reset).
struct SpriteGame {
    std::vector<Sprite> table = std::vector<Sprite>(sprite_count);
    int32_t hidden_from = 9999, hidden_to = -9999; // `sphide`; from > to: nothing hidden
    std::vector<Sprite2> table2 = std::vector<Sprite2>(sprite2_count);
    bool all2_hidden = false; // `allsp2hide`
};

// Derived, rebuilt when the table changes: the highest defined number + 1, so that the
// animation tick does not walk the empty end of the table.
struct SpriteCache {
    int32_t defined_end = 0;
};

struct SpriteState : SpriteSetup, SpriteGame, SpriteCache {
    SpriteSetup& setup() { return *this; }
    SpriteGame& game() { return *this; }
    SpriteCache& cache() { return *this; }

    // Shifts the stored animation times by `delta` ms, for a game whose clock went on elsewhere.
    void rebase_times(uint32_t delta) {
        for (Sprite& s : table) s.image.animation_start += delta;
        for (Sprite2& s : table2) s.image.animation_start += delta;
    }
    bool in_hidden_range(int32_t n) const { return hidden_from <= n && n <= hidden_to; }
    void note_defined(int32_t n) { defined_end = std::max(defined_end, n + 1); }
};

// Sprite n, or the error that names a number outside the table.
Sprite& sprite_at(Engine& engine, int32_t n);
// What a sprite marks dirty: its picture's rectangle at its position.
Rect sprite_rect(const Sprite& s);

// Rotating sprite n, or the error that names a number outside 0..255.
Sprite2& sprite2_at(Engine& engine, int32_t n);
// What a rotating sprite marks dirty: the square round its centre that holds it at any angle.
Rect sprite2_rect(const Sprite2& s);
// Draws the visible rotating sprites, 255 first, so that slot 0 lies on top.
void draw_rotating_sprites(Engine& engine, Surface& target, const Rect& area);

// Start sequence: every slot empty, nothing hidden.
void sprites_game_reset(Engine& engine);
// Draws sprites 999..humanz+1 (behind the standing images) or humanz..0 (in front).
void draw_sprites_behind(Engine& engine, Surface& target, const Rect& area);
void draw_sprites_front(Engine& engine, Surface& target, const Rect& area);

// One animation step of a record at `now`: true when its cell changed (a redraw is due).
bool advance_cell(ImageRecord& image, uint32_t now);
// Milliseconds from `now` until advance_cell could change the record (0: now; INT32_MAX: never).
int32_t cell_due_in(const ImageRecord& image, uint32_t now);
// The cell animation of every visible sprite, rotating sprite and standing image; true when one
// changed.
bool sprites_tick(Engine& engine, uint32_t now);
int32_t sprites_tick_due_in(Engine& engine, uint32_t now);

} // namespace velmor
