// The entry the engine finds in the desktop module by name.
#include "platform/desktop/desktop_module.h"

extern "C" __attribute__((visibility("default"))) velmor::Platform*
velmor_desktop_platform_1(const velmor::PlatformOptions* options, std::string* error) {
    try {
        return velmor::make_gtk_platform(*options).release();
    } catch (const std::exception& e) {
        *error = e.what();
    } catch (...) {
        *error = "the desktop backend failed to start";
    }
    return nullptr;
}
