// The reading loop both workers run: a report read is handed to the
// protocol (Session.h), a read that brings nothing is answered with RECV_FAIL.
#pragma once

#include <cstdint>
#include <functional>

// Reads and handles reports until stop() holds or the device is gone.
// Returns false when the device went away.
bool RunReadingLoop(const std::function<bool()>& stop);
