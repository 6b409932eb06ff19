// Start-up, the load and start sequences, the outer loop and every way the engine stops.
#pragma once

#include "core/command_line.h"

namespace velmor {

struct Engine;

// Runs a game as the command line asks; returns the process exit status.
int run_velmor(const Options& options);

// One-time initialisation after the window exists: config.txt, the debug marker.
void initialise_engine(Engine& engine);
// (Re)loads the script and runs the definition block up to `game`.
void load_sequence(Engine& engine);
// Back to a clean game state with the cursor at *start.
void start_sequence(Engine& engine);
// Load sequence, then start sequence and game until the window closes. Every ScriptRestart
// thrown on the way (however deep in waits, effects and pumps) is caught and carried out here.
void outer_loop(Engine& engine);
// The plug-ins are told the engine stops (the finalize hooks), once whichever way it stops.
void finalize_engine(Engine& engine);
// `end`: the plug-ins are told, then the engine closes with status 0.
void end_engine(Engine& engine);
// The window's destruction, the last step of every way out: finalize (unless done), then
// persistent files written, devices stopped.
void shutdown_engine(Engine& engine);

} // namespace velmor
