// The owner thread's side of Win32 messages, apart from windows.h: Hid.h's
// names (WAIT_TIMEOUT and kin) and the system's macros cannot meet in one file.
#pragma once

#include <cstdint>

// Dispatches every message waiting for this thread, waiting up to waitMs for
// the first one.
void PumpMessages(uint32_t waitMs);
uint32_t CurrentThreadId();
