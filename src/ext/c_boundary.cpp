// The engine's side of the C boundaries: failures kept by a callback raised at a safe point.
#include "ext/c_boundary.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/script_restart.h"

namespace velmor {

void raise_boundary_failure(Engine& engine) {
    if (!engine.boundary.pending()) return;
    const char* where = "";
    std::exception_ptr failure = engine.boundary.take(&where);
    if (!failure) return;
    std::string what;
    try {
        std::rethrow_exception(failure);
    } catch (const ScriptError&) {
        throw;
    } catch (const TimeBoundReached&) {
        throw;
    } catch (const EngineExit&) {
        throw;
    } catch (const ScriptRestart&) {
        throw; // a reset asked for inside a callback happens once the C code has returned
    } catch (const PlatformError&) {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "unknown exception";
    }
    report_error(engine, SJ("エラー"), utf8_to_cp932(std::string(where) + " failed: " + what));
}

} // namespace velmor
