/* The C interface of the Lua bridge library (plugins/lua_bridge.c): its entry points and the form
   of the functions the engine registers with it. */
#ifndef VELMOR_LUA_BRIDGE_H
#define VELMOR_LUA_BRIDGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Conventions.
 *
 * - One Lua state for the run; `state` is its opaque handle from VLU_GetL. Everything runs on the
 *   engine's one thread; calls nest (a registered function may make the engine call Lua again).
 * - Texts are NUL-terminated code page 932 bytes, handed over as they are.
 * - A registered function takes the state, reads its arguments from stack slots 1, 2, ..., empties
 *   the stack, pushes its results and returns their number. A negative return raises the value on
 *   top of the stack as a Lua error, from the library's own C frame: the engine's functions raise
 *   their errors this way, so that no Lua error ever unwinds through them. VLU_error (which does
 *   not return) is for C libraries bound with VLU_bind.
 * - VLU_dostring, VLU_paramcall and VLU_call run in protected mode: a Lua error makes them return
 *   0 and leaves its message with a traceback for VLU_lasterror.
 * - Chunks are text only (no precompiled bytecode). Unless VLU_allowprograms(1) was called before
 *   Initialize, the state has no os.execute, io.popen, package.loadlib, C modules, ffi or the
 *   upvalue and registry parts of debug, and opens files only at relative paths without ".."
 *   (writes and deletes never through a link that leads out of the working folder).
 * - VLU_tointeger truncates toward zero and holds the result to the int32 range (NaN gives 0).
 */

typedef struct VluState VluState;
typedef int32_t VluFunction(VluState* state);

typedef void VluInitialize(void);
typedef void VluFinalize(void);
typedef VluState* VluGetL(void);
typedef void VluRegister(const char* name, VluFunction* function);
typedef uint8_t VluDostring(const char* chunk);
typedef void VluGetglobal(VluState* state, const char* name);
typedef uint8_t VluParamcall(int32_t arguments, int32_t results);
typedef uint8_t VluCall(const char* function_name, int32_t results);
typedef void VluError(VluState* state, const char* format, ...);
typedef int32_t VluGettop(VluState* state);
typedef void VluSettop(VluState* state, int32_t height);
typedef int32_t VluIs(VluState* state, int32_t index);
typedef int32_t VluTointeger(VluState* state, int32_t index);
typedef double VluTonumber(VluState* state, int32_t index);
typedef const char* VluTostring(VluState* state, int32_t index);
typedef int32_t VluToboolean(VluState* state, int32_t index);
typedef void VluPushinteger(VluState* state, int32_t value);
typedef void VluPushnumber(VluState* state, double value);
typedef void VluPushstring(VluState* state, const char* text);
typedef void VluPushboolean(VluState* state, int32_t value);
typedef void VluGettable(VluState* state, int32_t index);
typedef void VluPop(VluState* state, int32_t count);
/* Beyond the classic set: the programs switch, the last error with its traceback, and
   VLU_dostring for a file's text, whose messages then name the file and line ("system.lua:3:"). */
typedef void VluAllowprograms(int32_t allowed);
typedef const char* VluLasterror(void);
typedef uint8_t VluDofiletext(const char* chunk, const char* file_name);

#ifdef __cplusplus
}
#endif

#endif
