#include "core/CopyStop.h"

#include <atomic>

namespace tarnwick {

namespace {

std::atomic<int> g_nCopyStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler stores it");

} // namespace

void RequestCopyStop(int nSignal) {
    int nNone = 0;
    // The first stop is the one reported.
    g_nCopyStopSignal.compare_exchange_strong(nNone, nSignal);
}

int CopyStopSignal() {
    return g_nCopyStopSignal.load();
}

void ClearCopyStop() {
    g_nCopyStopSignal.store(0);
}

} // namespace tarnwick
