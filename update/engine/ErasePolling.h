// Erasing a flash range through the boot loader: the erase packet, then
// polling for the receiver's answer while it is busy. Each busy answer
// starts the count of tries again; the session's stall bound
// (TransferLedger.h) ends a receiver that is busy for ever.
#pragma once

#include <cstdint>

enum class EraseOutcome {
    Erased,
    NotConfirmed, // the receiver did not confirm within its tries
    Interrupted,  // an erase packet did not go out whole, the receiver went, or a close began
    Stalled,      // no answer but "busy" (or none) within the session's stall bound
};

EraseOutcome EraseBootRange(uint16_t cmd, uint32_t address, uint32_t length);

// True when the receiver confirmed the erase.
bool BootEraseFlash(uint16_t cmd, uint32_t address, uint32_t length);

// Tests only: the pause after each erase packet (the program keeps 1000 ms).
void SetEraseWaitForTesting(uint32_t milliseconds);
