// The layers other subsystems draw into the composition: their places in the layer order and the
// drawers the engine registers for them at start-up.
#pragma once

#include "graphics/surface.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmor {

struct Engine;

// The places of the layer order that belong to other subsystems. Layer plug-ins draw at the depth
// of the sprite that shows them, so they come with the sprite layers.
enum class Layer : uint8_t {
    SpritesBehind,   // sprites 999 down to humanz + 1, behind the standing images
    SpritesFront,    // sprites humanz down to 0
    RotatingSprites, // highest number first
    Bars,            // bars and number displays
    MessageWindow,
};
inline constexpr size_t layer_count = 5;

// What a display command is about to change.
enum class DisplayChange : uint8_t { Background, StandingImage, Sprite };

struct LayerDrawer {
    // Draws the layer into `target` over `area`, already clipped to the screen.
    void (*draw)(Engine& engine, Surface& target, const Rect& area) = nullptr;
    // Told before a display command changes the picture: the message window hides then.
    void (*before_change)(Engine& engine, DisplayChange change) = nullptr;
};

using LayerTable = std::array<LayerDrawer, layer_count>;

inline LayerDrawer& layer_drawer(LayerTable& table, Layer layer) {
    return table[static_cast<size_t>(layer)];
}

// Draws one layer when a drawer is registered for it.
void draw_layer(Engine& engine, Layer layer, const Rect& area);
// Tells every registered layer that a display command is about to change the picture.
void before_display_change(Engine& engine, DisplayChange change);

} // namespace velmor
