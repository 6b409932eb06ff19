// Save points: where a saved game resumes. The interpreter takes them at page starts and tags.
#pragma once

namespace velmor {

struct Engine;

struct SavePointState {
    bool enabled = true;  // cleared inside tag subroutines, `saveoff`
    bool pending = false; // the next statement that can take one does
};

// Snapshots the game state for saving at the current statement.
void take_save_point(Engine& engine);

} // namespace velmor
