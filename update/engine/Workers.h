// The two worker threads: one update session, one version query.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "UpdateWindow.h"

struct CUpdateWindow::WorkerThread {
    explicit WorkerThread(WorkerKind k) : kind(k) {}
    const WorkerKind kind;
    std::atomic<bool> stop{false};     // asked to end (a newer query supersedes this one)
    std::atomic<bool> finished{false}; // ended, and so has every worker before it
    uint32_t session = 0;              // the number of the update session it carries
    uint64_t deviceOpen = 0; // CHid's number of the open it works on (0: none); closed at its end
    std::shared_ptr<WorkerThread> previous; // touched only by this worker's thread
    std::thread thread;
};

// Thread bodies; their result as the original threads returned it.
int Usb_UpdateThread(CUpdateWindow::WorkerThread& self);
int Usb_VersionThread(CUpdateWindow::WorkerThread& self);
