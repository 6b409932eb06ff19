// The waits of the text pipeline: the click wait at "@" and "\", timed waits, the skip key.
#pragma once

#include <cstdint>

namespace velmor {

struct Engine;

enum class ClickWaitKind : uint8_t { Line, Page };

// Waits for a left click or Return (or the skip key, or the window closing). False when the wait
// was abandoned and the caller drops the rest of its line.
bool click_wait(Engine& engine, ClickWaitKind kind);
// Lets `ms` of engine time pass; an interruptible wait also ends on a click or the skip key.
void timed_wait(Engine& engine, uint32_t ms, bool interruptible);
// The skip key is held.
bool skip_key_held(Engine& engine);

} // namespace velmor
