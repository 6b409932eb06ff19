// Backend choice, made once at start-up, and the loading of the engine's modules.
#include "platform/platform.h"

#include "platform/desktop/desktop_module.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace velmor {

void* open_engine_module(const char* file, std::string& error) {
    std::error_code ec;
    // The link leads to the running binary itself, so the search depends on neither the working
    // directory nor argv[0].
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        error = "cannot find the executable's folder: " + ec.message();
        return nullptr;
    }
    const std::filesystem::path dir = exe.parent_path();
    // For /opt/v/bin/velmor this tries /opt/v/bin first, then /opt/v/bin/../lib/velmor.
    for (const auto& candidate : {dir / file, dir / ".." / "lib" / "velmor" / file}) {
        if (!std::filesystem::exists(candidate, ec)) continue;
        // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of at a later
        // call.
        if (void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
        // A module that exists but will not load ends the search, so `error` keeps the real cause.
        const char* why = dlerror();
        error = why ? why : candidate.string();
        return nullptr;
    }
    error = std::string(file) + " is missing from " + dir.string() + " and from " +
            (dir.parent_path() / "lib" / "velmor").string();
    return nullptr;
}

std::unique_ptr<Platform> make_platform(const PlatformOptions& options) {
    // A headless run returns before the desktop module is looked for, so its absence cannot stop
    // one.
    if (options.headless) return make_headless_platform(options);
    return make_desktop_platform(options);
}

std::unique_ptr<Platform> make_desktop_platform(const PlatformOptions& options) {
    // Opened once and never closed: GTK and GLib cannot be unloaded.
    static void* module = nullptr;
    std::string error;
    // A failed load leaves `module` null, so a later call tries again.
    if (!module) module = open_engine_module("velmor-desktop.so", error);
    if (!module) throw PlatformError("cannot load the desktop backend: " + error);
    using Entry = Platform* (*)(const PlatformOptions*, std::string*);
    // The compiler cannot check this cast: `Entry` must match the module's function exactly.
    auto entry = reinterpret_cast<Entry>(dlsym(module, VELMOR_DESKTOP_ENTRY));
    if (!entry) throw PlatformError("the desktop backend has no entry " VELMOR_DESKTOP_ENTRY);
    Platform* platform = entry(&options, &error);
    if (!platform) throw PlatformError(error);
    // The caller now owns the object; its virtual destructor is reached through `Platform`.
    return std::unique_ptr<Platform>(platform);
}

} // namespace velmor
