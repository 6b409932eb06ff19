// Click and timer traps; none can be set yet, so the test finds nothing.
#include "text/traps.h"

namespace velmor {

void test_traps(Engine&) {}

} // namespace velmor
