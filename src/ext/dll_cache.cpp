// Loading plug-in libraries by explicit path inside the game folder, through dlopen.
#include "ext/dll_cache.h"

#include "core/engine.h"
#include "ext/plugins.h"

#include <dlfcn.h>

namespace velmor {

SharedLibrary::SharedLibrary(const std::filesystem::path& path)
    : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

SharedLibrary::~SharedLibrary() {
    if (handle_) ::dlclose(handle_);
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_) ::dlclose(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

void* SharedLibrary::symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

std::optional<std::filesystem::path> plugin_library_path(Engine& engine, std::string_view path) {
    // A library outside the game folder is not loaded, as a missing one is not.
    if (path.empty() || !FileLookup::stays_inside(path)) return std::nullopt;
    std::string name(path);
    if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        for (auto& c : ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (ext == ".dll") name.replace(name.size() - 4, 4, ".so");
    }
    auto host = engine.game_files.find_file(name);
    if (!host) return std::nullopt;
    return host->lexically_normal();
}

void* dll_function(Engine& engine, std::string_view path, const char* function) {
    // A plug-in's calls back into the engine act on the engine that loaded it.
    attach_plugin_exports(engine);
    auto& slots = engine.dll_cache.slots;
    for (const auto& slot : slots)
        if (slot.path == path) return slot.module.symbol(function);
    if (slots.size() == DllCache::capacity) return nullptr;
    DllSlot slot{std::string(path), {}};
    if (auto host = plugin_library_path(engine, path))
        slot.module = SharedLibrary(std::filesystem::absolute(*host));
    slots.push_back(std::move(slot));
    return slots.back().module.symbol(function);
}

} // namespace velmor
