// The variables', arrays' and gosub stack's fields of a saved game.
#include "core/engine.h"
#include "save/saved_game.h"

#include <algorithm>

namespace velmor {

// Moves the script's state between the engine and a saved game: the number and string variables
// below the saved border, the gosub stack up to its depth, the array elements and the tag flag.
// The array elements form one flat list without names or sizes, so restoring relies on the engine
// having declared the same arrays, in the same order and sizes, as at capture.
void capture_control(const Engine& engine, SavedGame& g) {
    SavedControl& c = g.control;
    const auto border = static_cast<ptrdiff_t>(saved_shape(engine).border);
    c.numbers.assign(engine.vars.numbers.begin(), engine.vars.numbers.begin() + border);
    c.strings.assign(engine.vars.strings.begin(), engine.vars.strings.begin() + border);
    const GosubStack& st = engine.script_state.gosub;
    c.gosub.assign(st.entries.begin(), st.entries.begin() + st.depth);
    // Arrays are saved (the field layout has their elements), in declaration order.
    for (const ArrayRecord& arr : engine.vars.arrays)
        g.extras.array_elements.insert(g.extras.array_elements.end(), arr.data.begin(), arr.data.end());
    g.extras.tag_handled = engine.script_state.tag_handled ? 1 : 0;
}

void restore_control(Engine& engine, const SavedGame& g) {
    const SavedControl& c = g.control;
    std::copy(c.numbers.begin(), c.numbers.end(), engine.vars.numbers.begin());
    std::copy(c.strings.begin(), c.strings.end(), engine.vars.strings.begin());
    ScriptGame& st = engine.script_state.game();
    // Starts from defaults, so gosub entries above the restored depth keep nothing from before.
    st = ScriptGame{};
    std::copy(c.gosub.begin(), c.gosub.end(), st.gosub.entries.begin());
    st.gosub.depth = static_cast<int32_t>(c.gosub.size());
    st.tag_handled = g.extras.tag_handled != 0;
    size_t next = 0;
    for (ArrayRecord& arr : engine.vars.arrays)
        for (int32_t& e : arr.data) e = g.extras.array_elements[next++];
}

} // namespace velmor
