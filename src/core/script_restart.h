// The one way back into the script: a restart unwinds every wait, effect and pump to the outer loop.
#pragma once

#include <cstdint>

namespace velmor {

enum class RestartKind : uint8_t {
    Start,  // the start sequence, then the game from *start (`reset`, the reset of the menus)
    Reload, // the script is read again and the definition block runs anew (`definereset`)
    Resume, // a loaded game goes on at `resume_at`; whoever throws has restored its state
};

// Thrown wherever a restart is decided, however deep: the outer loop catches it and carries it
// out. Not a std::exception, so no handler meant for failures takes it on the way.
struct ScriptRestart {
    RestartKind kind = RestartKind::Start;
    int32_t resume_at = 0; // Resume: the Script cursor to go on from
};

} // namespace velmor
