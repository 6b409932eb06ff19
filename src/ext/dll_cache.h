// The library cache: up to 256 plug-in libraries, loaded on first use and kept for the run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct Engine;

// An owned dlopen handle; null when loading failed.
class SharedLibrary {
public:
    SharedLibrary() = default;
    explicit SharedLibrary(const std::filesystem::path& path);
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

struct DllSlot {
    std::string path; // exactly as the game wrote it: the key, compared byte for byte
    SharedLibrary module;
};

struct DllCache {
    static constexpr size_t capacity = 256;
    std::vector<DllSlot> slots; // in order of first use; a failed load keeps its slot
};

// Where a library named by the game is loaded from: a relative path inside the game folder,
// found case-insensitively, with `x.dll` standing for `x.so` beside it. Nothing outside the game
// folder is ever loaded.
std::optional<std::filesystem::path> plugin_library_path(Engine& engine, std::string_view path);

// The function `function` of the library at `path`, loading it on first use. Null when the
// library is missing, does not load (a Windows DLL), lacks the function, or the cache is full.
// A path that failed once keeps failing for the rest of the run.
void* dll_function(Engine& engine, std::string_view path, const char* function);

} // namespace velmor
