/*
 * While a CCopyStopSignals lives, the signals in kStopSignals request a copy stop through the
 * handler; its destructor puts the former actions back. They are kept in one shared array, so a
 * second object alive at the same time would overwrite them.
 */
#include "core/CopyStop.h"

#include <csignal>
#include <iterator>

namespace tarnwick {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_former[std::size(kStopSignals)];

extern "C" void OnStopSignal(int nSignal) {
    RequestCopyStop(nSignal);
}

} // namespace

CCopyStopSignals::CCopyStopSignals() {
    // Comes before the handlers go in, so that a stop they record is not cleared again.
    ClearCopyStop();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a wait the copy could end early is cut short
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &action, &g_former[i]);
    }
}

CCopyStopSignals::~CCopyStopSignals() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &g_former[i], nullptr);
    }
}

} // namespace tarnwick
