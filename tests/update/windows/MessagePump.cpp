/*
 * Drains the calling thread's message queue after a bounded wait, and exposes its thread id as
 * uint32_t.
 */
#include "MessagePump.h"

#include <windows.h>

void PumpMessages(uint32_t waitMs) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, waitMs, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

uint32_t CurrentThreadId() {
    return GetCurrentThreadId();
}
