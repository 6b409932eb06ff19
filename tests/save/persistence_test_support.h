// Shared by the persistence tests: one engine run over a game folder, as the load sequence and
// the shutdown path run it.
#pragma once

#include "core/lifecycle.h"
#include "support/test_support.h"

#include <functional>

namespace velmor::test {

inline const char* minimal_script = "*define\ngame\n*start\n";

// Loads the game (definition block included), lets `during` act as the script would, then stops
// the engine the way every stop path does.
inline void run_once(const std::filesystem::path& game, const std::function<void(Engine&)>& during,
                     const std::filesystem::path& save_dir = {}) {
    EngineFixture f(game);
    if (!save_dir.empty()) f.engine->paths.save_dir = save_dir;
    load_sequence(*f.engine);
    during(*f.engine);
    shutdown_engine(*f.engine);
}

} // namespace velmor::test
