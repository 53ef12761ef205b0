// What the workers run: the update session and the version query, each on
// a worker of the window's chain (Workers.h). Reaches the window only
// through g_pUpdateDlg.
#pragma once

#include <cstdint>

#include "engine/Workers.h"

// Thread bodies; their result as the original threads returned it.
int Usb_UpdateThread(WorkerThread& self);
int Usb_VersionThread(WorkerThread& self);

// Starts a version query.
void Get_Version();

// The Update button was pressed: from now on a session still in its loop
// is an older one and ends.
void NumberNewSession();

// Starts a worker of the given kind; false once the window is closing.
// deviceOpen: the number of the device open made for it
// (CHid::OpenDevicePath), closed when the worker ends unless the device was
// opened again since.
bool StartSessionWorker(WorkerKind kind, uint64_t deviceOpen = 0);
