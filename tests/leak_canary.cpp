// Leaks on purpose, so that the tests can prove the leak checkers watching
// the unit tests actually report. Linked with the same allocator wrapping
// as the unit tests.
#include <cstdint>
#include <vector>

#include "scd.h"

namespace {

// Builds and drops detectors holding a frame copy, so that both the
// detector block and the copy become unreachable.
__attribute__((noinline)) void LeakDetectors() {
    std::vector<uint8_t> frame(64, 1);
    for (int i = 0; i < 4; ++i) {
        Scd *volatile scd = ScdCreate();
        ScdDetect(scd, frame.data(), 8, 0, 8, 8, nullptr);
    }
}

}  // namespace

int main() {
    LeakDetectors();
    return 0;
}
