// Calls from C code into the engine (plug-in callbacks, the audio device's pull, exports, Lua):
// no C++ exception may unwind through the C frames, so one is caught and kept for later.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace velmor {

struct Engine;

// Failures caught where C code called the engine, kept until the engine reaches a point where it
// can raise them: the thread that runs the script, outside every C frame. The first failure is
// kept; later ones, usually its consequences, are dropped. Any thread may record one.
class BoundaryFailures {
public:
    void record(std::exception_ptr failure, const char* where) noexcept {
        std::lock_guard lock(mutex_);
        if (failure_) return;
        failure_ = std::move(failure);
        where_ = where;
        pending_.store(true, std::memory_order_release);
    }
    bool pending() const noexcept { return pending_.load(std::memory_order_acquire); }
    // Takes the kept failure (null when there is none) and where it was caught.
    std::exception_ptr take(const char** where = nullptr) noexcept {
        std::lock_guard lock(mutex_);
        pending_.store(false, std::memory_order_release);
        if (where) *where = where_;
        return std::exchange(failure_, nullptr);
    }

private:
    std::atomic<bool> pending_{false};
    std::mutex mutex_;
    std::exception_ptr failure_;
    const char* where_ = "";
};

// Runs `body` for a C caller: its result, or `failure_value` once an exception was recorded.
// `where` names the boundary in the report ("effect plug-in", "audio output").
template <typename R, typename Body>
R call_for_c(BoundaryFailures& failures, const char* where, R failure_value, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        failures.record(std::current_exception(), where);
        return failure_value;
    }
}

// The same for a body without a result: true when it finished, false when it failed.
template <typename Body>
bool call_for_c(BoundaryFailures& failures, const char* where, Body&& body) noexcept {
    return call_for_c(failures, where, false, [&] {
        std::forward<Body>(body)();
        return true;
    });
}

// The engine's safe point: raises a failure kept at a C boundary, if there is one. The engine's
// own exceptions (a script error, the headless time bound, the end of the process) go on as they
// were thrown; anything else becomes a script error that names the boundary.
void raise_boundary_failure(Engine& engine);

} // namespace velmor
