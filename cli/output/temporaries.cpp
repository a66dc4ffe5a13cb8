#include "output/temporaries.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "output/replaced_file.h"

namespace scdetect {

namespace {

// For the signal handler: a fixed table it can read without locks or
// allocation. A file the table has no room for is still removed by its
// owner, only not on a signal.
constexpr int kSlots = 1024;
enum SlotState : int { kFree, kFilling, kLive };
struct Slot {
    std::atomic<int> state{kFree};
    int dir = -1;
    char name[24] = {};
};
Slot g_slots[kSlots];

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// Only async-signal-safe calls: unlinkat, sigaction, raise. The signal
// stays blocked until the handler returns, and then ends the process with
// its default action.
extern "C" void RemoveTemporariesAndRaise(int signal_number) {
    const int saved = errno;
    for (Slot &slot : g_slots)
        if (slot.state.load(std::memory_order_acquire) == kLive) unlinkat(slot.dir, slot.name, 0);
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
    errno = saved;
}

}  // namespace

int RegisterTemporary(int dir, const char *name) {
    const std::size_t size = std::strlen(name);
    if (size >= sizeof g_slots[0].name) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
        g_slots[i].dir = dir;
        std::memcpy(g_slots[i].name, name, size + 1);
        g_slots[i].state.store(kLive, std::memory_order_release);
        return i;
    }
    return -1;
}

void UnregisterTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) g_slots[slot].state.store(kFree, std::memory_order_release);
}

void RemoveTemporariesOnSignals() {
    for (int signal_number : kCleanedSignals) {
        struct sigaction old = {};
        // An ignored signal (nohup) stays ignored, a handler stays.
        if (sigaction(signal_number, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
            old.sa_handler != SIG_DFL)
            continue;
        struct sigaction action = {};
        action.sa_handler = RemoveTemporariesAndRaise;
        sigemptyset(&action.sa_mask);
        for (int other : kCleanedSignals) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace scdetect
