// The Lua bridge, engine side: binding the library, calling Lua at the trigger points, Lua source
// files, the Lua animation timer and `luastr`.
#pragma once

#include "ext/dll_cache.h"

#include <velmor/lua_bridge.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;

// The game folder holds this file (any content) when it wants the bridge.
inline constexpr const char* lua_bridge_marker = "dedir.dll";
// The Lua animation interval the bridge starts with, in ms.
inline constexpr int32_t default_lua_animation_interval = 15;

// The library's entry points, null when the bridge is not loaded.
struct LuaEntryPoints {
    VluInitialize* initialize = nullptr;
    VluGetL* get_l = nullptr;
    VluFinalize* finalize = nullptr;
    VluCall* call = nullptr;
    VluError* error = nullptr;
    VluSettop* settop = nullptr;
    VluGettop* gettop = nullptr;
    VluIs* isnumber = nullptr;
    VluIs* istable = nullptr;
    VluIs* isstring = nullptr;
    VluIs* isboolean = nullptr;
    VluIs* isnil = nullptr;
    VluTonumber* tonumber = nullptr;
    VluTointeger* tointeger = nullptr;
    VluTostring* tostring = nullptr;
    VluToboolean* toboolean = nullptr;
    VluPushnumber* pushnumber = nullptr;
    VluPushinteger* pushinteger = nullptr;
    VluPushstring* pushstring = nullptr;
    VluPushboolean* pushboolean = nullptr;
    VluGettable* gettable = nullptr;
    VluPop* pop = nullptr;
    VluDostring* dostring = nullptr;
    VluRegister* register_function = nullptr;
    VluGetglobal* getglobal = nullptr;
    VluParamcall* paramcall = nullptr;
    VluAllowprograms* allow_programs = nullptr;
    VluLasterror* last_error = nullptr;
    VluDofiletext* dofiletext = nullptr;
};

// One per process: bound at initialisation, untouched by resets and loads.
struct LuaBridgeState {
    SharedLibrary library;
    LuaEntryPoints vlu;
    bool animation_mode = false;
    int32_t animation_interval = default_lua_animation_interval;
    uint32_t last_animation = 0;
    bool system_script_run = false;
    bool finalized = false;
    int nesting = 0; // engine calls into Lua now running, one inside another
};

// The bridge library the engine uses: beside the executable (a build tree) or in ../lib/velmor.
std::optional<std::filesystem::path> lua_bridge_library();

// Initialisation: when the game folder holds the marker, binds the library, initialises it and
// registers the engine's functions. Without it (or without the library) the bridge stays off.
void bind_lua_bridge(Engine& engine);
bool lua_bridge_loaded(const Engine& engine);

// The start sequence: "system.lua" once per process, then ":reset".
void lua_start_sequence(Engine& engine);
// Window destruction: ":end", then the library's Finalize (once).
void finalize_lua_bridge(Engine& engine);

// Whether `luacall` registered the event (":text", ":save", ...); false without the bridge.
bool lua_event_registered(const Engine& engine, std::string_view event);
// The three calling forms; a failure is reported with `failure_message` (cp932, title "エラー").
void call_lua_event(Engine& engine, std::string_view event, std::string_view failure_message);
void call_lua_event(Engine& engine, std::string_view event, std::string_view argument,
                    std::string_view failure_message);
void call_lua_event(Engine& engine, std::string_view event, int32_t argument,
                    std::string_view failure_message);
// Calls an event that gives one result: the boolean it returned, nullopt for anything else.
std::optional<bool> call_lua_event_result(Engine& engine, std::string_view event,
                                          std::string_view failure_message);

// The dispatcher: runs a `luasub` command; false when `word` is none.
bool run_lua_command(Engine& engine, std::string_view word);

// Runs a Lua source file found as a loose file or in the archives; nothing when it is nowhere.
// A failing file ends the process with status 255.
void run_lua_file(Engine& engine, std::string_view name);
// The source as Lua reads it: CR dropped, a 0x5C second byte doubled inside double quotes.
std::string prepare_lua_source(std::string_view bytes);

// The first step of every animation tick: ":animation" at its interval; true when it changed
// the screen.
bool lua_animation_tick(Engine& engine, uint32_t now);

// Registers the engine's functions with the library, in their order (lua_functions.cpp).
void register_lua_functions(Engine& engine);

} // namespace velmor
