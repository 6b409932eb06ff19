// An X server of the test's own, for runs of the real window.
#pragma once

#include <string>
#include <sys/types.h>

namespace velmor::test {

// An X server of our own; it picks a free display number itself (-displayfd), so tests running
// side by side never share one. It ends with its last client, so a test that dies leaves none.
class Xvfb {
public:
    Xvfb(int width = 1280, int height = 800);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return pid_ != 0; }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

} // namespace velmor::test
