/* The Lua bridge library: the entry points the engine binds by name, on one LuaJIT state. */
#define _XOPEN_SOURCE 700 /* realpath, lstat */
#include <velmor/lua_bridge.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#define EXPORT __attribute__((visibility("default")))

static lua_State* lua;
static int programs_allowed;
static char last_error[16384];

static lua_State* L_of(VluState* state) {
    return (lua_State*)state;
}

/* ---- protected calls: every entry into Lua goes through lua_pcall with this handler ---- */

static int traceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (!message) message = "(a Lua error whose value is not a string)";
    luaL_traceback(L, L, message, 1);
    return 1;
}

static void keep_error(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    snprintf(last_error, sizeof last_error, "%s", text ? text : "(no message)");
    lua_pop(L, 1);
}

/* Calls the function below `arguments` values on the stack; on failure keeps the error. */
static int protected_call(lua_State* L, int arguments, int results) {
    const int base = lua_gettop(L) - arguments;
    lua_pushcfunction(L, traceback);
    lua_insert(L, base);
    const int status = lua_pcall(L, arguments, results, base);
    lua_remove(L, base);
    if (status == 0) return 1;
    keep_error(L);
    return 0;
}

/* ---- registered functions: a negative count raises the value on top ---- */

static int call_registered(lua_State* L) {
    VluFunction* function = (VluFunction*)lua_touserdata(L, lua_upvalueindex(1));
    const int32_t results = function((VluState*)L);
    if (results < 0) return lua_error(L);
    if (results > lua_gettop(L))
        return luaL_error(L, "a registered function returned more results than it pushed");
    return results;
}

/* ---- text-only loading: precompiled chunks can break out of any sandbox ---- */

static int load_text(lua_State* L, const char* text, size_t size, const char* name) {
    if (size > 0 && text[0] == '\033')
        return lua_pushfstring(L, "%s: precompiled chunks are not loaded", name + (name[0] == '@')),
               LUA_ERRSYNTAX;
    return luaL_loadbuffer(L, text, size, name);
}

static int load_result(lua_State* L, int status) {
    if (status == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

static int text_loadstring(lua_State* L) {
    size_t size;
    const char* text = luaL_checklstring(L, 1, &size);
    const char* name = luaL_optstring(L, 2, text);
    return load_result(L, load_text(L, text, size, name));
}

/* load(chunk [, name]) with a string chunk; a reader function is collected into one text first. */
static int text_load(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) {
        lua_settop(L, 2);
        return text_loadstring(L);
    }
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(L, 2, "=(load)");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (;;) {
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1) || (lua_isstring(L, -1) && lua_objlen(L, -1) == 0)) {
            lua_pop(L, 1);
            break;
        }
        if (!lua_isstring(L, -1)) return luaL_error(L, "reader function must return a string");
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    size_t size;
    const char* text = lua_tolstring(L, -1, &size);
    return load_result(L, load_text(L, text, size, name));
}

static int read_file(lua_State* L, const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return lua_pushfstring(L, "cannot open %s", path), 0;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) luaL_addlstring(&b, chunk, n);
    fclose(f);
    luaL_pushresult(&b);
    return 1;
}

static int load_file_text(lua_State* L, const char* path) {
    if (!read_file(L, path)) return LUA_ERRFILE;
    size_t size;
    const char* text = lua_tolstring(L, -1, &size);
    if (size > 0 && text[0] == '#') { /* a first line "#!..." is skipped as by luaL_loadfile */
        const char* nl = memchr(text, '\n', size);
        size = nl ? size - (size_t)(nl - text) : 0;
        text = nl ? nl : text + size;
    }
    lua_pushfstring(L, "@%s", path);
    const int status = load_text(L, text, size, lua_tostring(L, -1));
    lua_remove(L, -2);
    lua_remove(L, -2);
    return status;
}

static int path_stays_inside(const char* path);

static int text_loadfile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    if (!path_stays_inside(path)) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: the game may open files only inside its folder", path);
        return 2;
    }
    return load_result(L, load_file_text(L, path));
}

static int text_dofile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    if (!path_stays_inside(path)) return luaL_error(L, "%s: the game may open files only inside its folder", path);
    lua_settop(L, 1);
    if (load_file_text(L, path) != 0) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

/* The Lua file loader of `require`, text only: package.path searched with package.searchpath. */
static int text_searcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchpath");
    lua_pushstring(L, name);
    lua_getfield(L, -3, "path");
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2)) return 1; /* the message of the paths tried */
    const char* path = lua_tostring(L, -2);
    if (!path_stays_inside(path))
        return luaL_error(L, "error loading module '%s':\n\t%s: the game may open files only inside its folder",
                          name, path);
    if (load_file_text(L, path) != 0)
        return luaL_error(L, "error loading module '%s':\n\t%s", name, lua_tostring(L, -1));
    return 1;
}

static void set_global(lua_State* L, const char* name, lua_CFunction f) {
    lua_pushcfunction(L, f);
    lua_setglobal(L, name);
}

static void clear_field(lua_State* L, const char* table, const char* field) {
    lua_getglobal(L, table);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_setfield(L, -2, field);
    }
    lua_pop(L, 1);
}

/* ---- files stay inside the game folder (the working folder): no ~/.profile written to run later,
   no private file of the player's read into a save ---- */

static int names_stay_inside(const char* path) {
    if (!path || !*path || path[0] == '/' || path[0] == '~') return 0;
    for (const char* p = path; *p;) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') ++end;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return 0;
        p = *end ? end + 1 : end;
    }
    return 1;
}

static int lies_within(const char* real, const char* root) {
    const size_t n = strlen(root);
    if (n == 1 && root[0] == '/') return 1;
    return strncmp(real, root, n) == 0 && (real[n] == '/' || real[n] == '\0');
}

/* Where the name leads once links are followed: a game folder may hold a link to anywhere.
   `follow_last` is false for removing and renaming, which act on the entry itself. A name that
   does not resolve (a missing folder on the way) is left to the call, which then fails. */
static int links_stay_inside(const char* path, int follow_last) {
    char root[PATH_MAX], real[PATH_MAX];
    if (!realpath(".", root)) return 0;
    if (follow_last) {
        if (realpath(path, real)) return lies_within(real, root);
        if (errno != ENOENT) return 1;
        struct stat st;
        if (lstat(path, &st) == 0) return 0; /* a link leading nowhere yet: a write would create its target */
    }
    char parent[PATH_MAX];
    const char* slash = strrchr(path, '/');
    if (!slash) {
        strcpy(parent, ".");
    } else {
        const size_t n = (size_t)(slash - path);
        if (n >= sizeof parent) return 0;
        memcpy(parent, path, n);
        parent[n] = '\0';
    }
    if (!realpath(parent, real)) return 1;
    return lies_within(real, root);
}

/* Reads may follow a link out, as the engine's own do (games packaged with links); writes and
   deletes may not. */
static int path_stays_inside(const char* path) {
    return names_stay_inside(path);
}

static int write_stays_inside(const char* path) {
    return names_stay_inside(path) && links_stay_inside(path, 1);
}

static int entry_stays_inside(const char* path) {
    return names_stay_inside(path) && links_stay_inside(path, 0);
}

static int refuse_path(lua_State* L, const char* path) {
    lua_pushnil(L);
    lua_pushfstring(L, "%s: the game may open files only inside its folder", path ? path : "?");
    return 2;
}

static int guarded_io_open(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    const int writes = strpbrk(luaL_optstring(L, 2, "r"), "wa+") != NULL;
    if (!(writes ? write_stays_inside(path) : path_stays_inside(path))) return refuse_path(L, path);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

/* io.output(path), io.input(path) and io.lines(path): a file argument must stay inside; the
   second upvalue is 1 where the file is written. */
static int guarded_io_file(lua_State* L) {
    const int writes = (int)lua_tointeger(L, lua_upvalueindex(2));
    if (lua_type(L, 1) == LUA_TSTRING &&
        !(writes ? write_stays_inside(lua_tostring(L, 1)) : path_stays_inside(lua_tostring(L, 1))))
        return luaL_error(L, "%s: the game may open files only inside its folder", lua_tostring(L, 1));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

/* os.remove(path) and os.rename(from, to): every path named must stay inside. */
static int guarded_os_paths(lua_State* L) {
    const int paths = (int)lua_tointeger(L, lua_upvalueindex(2));
    for (int i = 1; i <= paths; ++i)
        if (!entry_stays_inside(luaL_checkstring(L, i))) return refuse_path(L, lua_tostring(L, i));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

static void guard(lua_State* L, const char* table, const char* field, lua_CFunction f, int extra) {
    lua_getglobal(L, table);
    lua_getfield(L, -1, field);
    lua_pushinteger(L, extra);
    lua_pushcclosure(L, f, 2);
    lua_setfield(L, -2, field);
    lua_pop(L, 1);
}

/* What a game's Lua may not do unless the player allowed programs: start them, load native code,
   or open files outside its folder. */
static void close_programs(lua_State* L) {
    clear_field(L, "os", "execute");
    clear_field(L, "io", "popen");
    clear_field(L, "package", "loadlib");
    lua_getglobal(L, "package");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    /* The searchers: preload, then Lua files as text; none for C libraries. */
    lua_getfield(L, -1, "loaders");
    lua_newtable(L);
    lua_rawgeti(L, -2, 1);
    lua_rawseti(L, -2, 1);
    lua_pushcfunction(L, text_searcher);
    lua_rawseti(L, -2, 2);
    lua_setfield(L, -3, "loaders");
    lua_pop(L, 1);
    lua_getfield(L, -1, "preload");
    lua_pushnil(L);
    lua_setfield(L, -2, "ffi");
    lua_pop(L, 1);
    lua_getfield(L, -1, "loaded");
    lua_pushnil(L);
    lua_setfield(L, -2, "ffi");
    lua_pop(L, 2);
    /* The debug library would hand back what the guards hold (debug.getupvalue): only its
       harmless part stays. */
    lua_getglobal(L, "debug");
    lua_newtable(L);
    lua_getfield(L, -2, "traceback");
    lua_setfield(L, -2, "traceback");
    lua_getfield(L, -2, "getinfo");
    lua_setfield(L, -2, "getinfo");
    lua_pushvalue(L, -1);
    lua_setglobal(L, "debug");
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, "debug");
    lua_pop(L, 4);
    guard(L, "io", "open", guarded_io_open, 0);
    guard(L, "io", "output", guarded_io_file, 1);
    guard(L, "io", "input", guarded_io_file, 0);
    guard(L, "io", "lines", guarded_io_file, 0);
    guard(L, "os", "remove", guarded_os_paths, 1);
    guard(L, "os", "rename", guarded_os_paths, 2);
    set_global(L, "load", text_load);
    set_global(L, "loadstring", text_loadstring);
    set_global(L, "loadfile", text_loadfile);
    set_global(L, "dofile", text_dofile);
}

/* ---- the entry points ---- */

EXPORT void VLU_allowprograms(int32_t allowed) {
    programs_allowed = allowed != 0;
}

EXPORT const char* VLU_lasterror(void) {
    return last_error;
}

/* Unloading the library (the end of the process, or of an engine inside a test) ends the state. */
__attribute__((destructor)) static void unload(void) {
    if (lua) lua_close(lua);
    lua = NULL;
}

EXPORT void Initialize(void) {
    /* A second engine in the same process starts afresh. */
    unload();
    lua = luaL_newstate();
    if (!lua) return;
    luaL_openlibs(lua);
    if (!programs_allowed) close_programs(lua);
}

EXPORT void Finalize(void) {
    /* The state stays: the engine may still be inside a Lua call when the window goes. */
}

EXPORT VluState* VLU_GetL(void) {
    return (VluState*)lua;
}

EXPORT void VLU_register(const char* name, VluFunction* function) {
    if (!lua || !name || !function) return;
    /* Raw, as the engine may register from inside a call (VLU_bind) where no error may rise. */
    lua_pushstring(lua, name);
    lua_pushlightuserdata(lua, (void*)function);
    lua_pushcclosure(lua, call_registered, 1);
    lua_rawset(lua, LUA_GLOBALSINDEX);
}

static uint8_t run_chunk(const char* chunk, const char* name) {
    if (!lua || !chunk) return 0;
    const int top = lua_gettop(lua);
    int ok = load_text(lua, chunk, strlen(chunk), name) == 0;
    if (!ok)
        keep_error(lua);
    else
        ok = protected_call(lua, 0, 0);
    lua_settop(lua, top);
    return (uint8_t)ok;
}

EXPORT uint8_t VLU_dostring(const char* chunk) {
    return run_chunk(chunk, chunk);
}

EXPORT uint8_t VLU_dofiletext(const char* chunk, const char* file_name) {
    if (!file_name) return run_chunk(chunk, chunk);
    char name[512];
    snprintf(name, sizeof name, "@%s", file_name);
    return run_chunk(chunk, name);
}

/* Raw: a metatable on the globals could raise an error here, outside every protected call. */
static void raw_global(lua_State* L, const char* name) {
    lua_pushstring(L, name ? name : "");
    lua_rawget(L, LUA_GLOBALSINDEX);
}

EXPORT void VLU_getglobal(VluState* state, const char* name) {
    if (lua_checkstack(L_of(state), 1)) raw_global(L_of(state), name);
}

EXPORT uint8_t VLU_paramcall(int32_t arguments, int32_t results) {
    if (!lua || arguments < 0 || results < 0 || lua_gettop(lua) < arguments + 1) return 0;
    if (!lua_checkstack(lua, results + 2)) return 0;
    return (uint8_t)protected_call(lua, arguments, results);
}

EXPORT uint8_t VLU_call(const char* function_name, int32_t results) {
    if (!lua || !function_name || results < 0 || !lua_checkstack(lua, results + 2)) return 0;
    raw_global(lua, function_name);
    return (uint8_t)protected_call(lua, 0, results);
}

EXPORT void VLU_error(VluState* state, const char* format, ...) {
    lua_State* L = L_of(state);
    va_list args;
    va_start(args, format);
    char message[4096];
    vsnprintf(message, sizeof message, format ? format : "", args);
    va_end(args);
    luaL_where(L, 1);
    lua_pushstring(L, message);
    lua_concat(L, 2);
    lua_error(L);
}

EXPORT int32_t VLU_gettop(VluState* state) {
    return lua_gettop(L_of(state));
}

EXPORT void VLU_settop(VluState* state, int32_t height) {
    lua_State* L = L_of(state);
    const int top = lua_gettop(L);
    if (height < 0 || (height > top && !lua_checkstack(L, height - top))) return;
    lua_settop(L, height);
}

static int valid_index(lua_State* L, int32_t index) {
    return index != 0 && (index > 0 ? index <= lua_gettop(L) : -index <= lua_gettop(L));
}

EXPORT int32_t VLU_isnumber(VluState* state, int32_t index) {
    return valid_index(L_of(state), index) && lua_isnumber(L_of(state), index);
}

EXPORT int32_t VLU_isstring(VluState* state, int32_t index) {
    return valid_index(L_of(state), index) && lua_isstring(L_of(state), index);
}

EXPORT int32_t VLU_isboolean(VluState* state, int32_t index) {
    return valid_index(L_of(state), index) && lua_isboolean(L_of(state), index);
}

EXPORT int32_t VLU_istable(VluState* state, int32_t index) {
    return valid_index(L_of(state), index) && lua_istable(L_of(state), index);
}

EXPORT int32_t VLU_isnil(VluState* state, int32_t index) {
    return !valid_index(L_of(state), index) || lua_isnil(L_of(state), index);
}

/* Toward zero, and held to the int32 range (NaN is 0): never an undefined conversion. */
EXPORT int32_t VLU_tointeger(VluState* state, int32_t index) {
    if (!valid_index(L_of(state), index)) return 0;
    const double n = lua_tonumber(L_of(state), index);
    if (n != n) return 0;
    if (n >= 2147483647.0) return INT32_MAX;
    if (n <= -2147483648.0) return INT32_MIN;
    return (int32_t)n;
}

EXPORT double VLU_tonumber(VluState* state, int32_t index) {
    return valid_index(L_of(state), index) ? lua_tonumber(L_of(state), index) : 0.0;
}

EXPORT const char* VLU_tostring(VluState* state, int32_t index) {
    if (!valid_index(L_of(state), index)) return NULL;
    return lua_tostring(L_of(state), index);
}

EXPORT int32_t VLU_toboolean(VluState* state, int32_t index) {
    return valid_index(L_of(state), index) && lua_toboolean(L_of(state), index);
}

EXPORT void VLU_pushinteger(VluState* state, int32_t value) {
    if (lua_checkstack(L_of(state), 1)) lua_pushinteger(L_of(state), value);
}

EXPORT void VLU_pushnumber(VluState* state, double value) {
    if (lua_checkstack(L_of(state), 1)) lua_pushnumber(L_of(state), value);
}

EXPORT void VLU_pushstring(VluState* state, const char* text) {
    if (lua_checkstack(L_of(state), 1)) lua_pushstring(L_of(state), text ? text : "");
}

EXPORT void VLU_pushboolean(VluState* state, int32_t value) {
    if (lua_checkstack(L_of(state), 1)) lua_pushboolean(L_of(state), value != 0);
}

EXPORT void VLU_gettable(VluState* state, int32_t index) {
    lua_State* L = L_of(state);
    if (valid_index(L, index) && lua_istable(L, index) && lua_gettop(L) > 0) lua_gettable(L, index);
}

EXPORT void VLU_pop(VluState* state, int32_t count) {
    lua_State* L = L_of(state);
    if (count > 0) lua_pop(L, count > lua_gettop(L) ? lua_gettop(L) : count);
}
