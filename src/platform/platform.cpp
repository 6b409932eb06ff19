// Backend choice, made once at start-up.
#include "platform/platform.h"

namespace velmor {

std::unique_ptr<Platform> make_platform(const PlatformOptions& options) {
    if (options.headless) return make_headless_platform(options);
    return make_desktop_platform(options);
}

} // namespace velmor
