// The settings dialogs of the menu: the CD drive, the volumes, the text speed and the
// automatic-mode speed, described for the platform and applied to the settings they change.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace velmor {

struct Engine;

// A settings dialog as it stands once it has opened (textSpeed and the automatic-mode time are
// in their sliders' ranges by then) and what its end does with the values the player left.
struct SettingsDialog {
    Dialog dialog;
    std::function<void(const Dialog& dialog, DialogResult result)> finish;
};

// The dialog of menu command 40020, 40024, 40030 or 40031, opened; nullopt for other numbers.
std::optional<SettingsDialog> open_settings_dialog(Engine& engine, int command);
// Opens the dialog, runs it modally and applies its end.
void run_settings_dialog(Engine& engine, int command);

// A slider takes its range as two 16-bit halves, so only the low 16 bits of each bound count
// (as signed numbers); a minimum above the maximum leaves the maximum alone.
struct SliderRange {
    int min = 0, max = 0;
};
SliderRange slider_range(int32_t min, int32_t max);
// Where a slider of that range puts `value`.
int slider_position(int32_t value, SliderRange range);

} // namespace velmor
