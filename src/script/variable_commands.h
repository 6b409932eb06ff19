// Handlers of the variable commands, for the dispatcher's table and for tests.
#pragma once

namespace velmor {

struct Engine;

void cmd_numalias(Engine& engine);
void cmd_stralias(Engine& engine);
void cmd_dim(Engine& engine);
void cmd_intlimit(Engine& engine);
void cmd_movl(Engine& engine);

} // namespace velmor
