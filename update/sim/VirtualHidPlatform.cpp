/*
 * Puts a modelled receiver behind the HID platform interface, with one State shared by the
 * platform and its handles. A write goes into the receiver model under the state's lock; the
 * answers are queued with a due time at the readable handles of the same device, and Read waits
 * until that time has come. Unplugging raises the device's generation, by which older handles know
 * that they are gone. Sink events go out after the lock is released, because a sink may call back
 * into the platform. A completed session starts a thread that takes the receiver away and brings
 * it back.
 */
#include "sim/VirtualHidPlatform.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "hid/Hid.h"

namespace sim {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::microseconds kSpinBeforeDue{200};

namespace {

struct Device {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool plugged = false;
    bool isReceiver = false;
    uint64_t generation = 0; // grows with each unplug; older handles are gone
};

// An answer and the moment from which Read may hand it out.
struct PendingReport {
    Report report;
    Clock::time_point due;
};

class VirtualHandle;

void Restart(const std::shared_ptr<VirtualHidPlatform::State>& state, std::size_t device,
             std::chrono::milliseconds after);

} // namespace

// Lock order: restartLock or sinkLock first, then lock. Taking either of them with lock held can
// deadlock, since a sink called under sinkLock may plug or scan, which takes lock, and lock is not
// recursive.
struct VirtualHidPlatform::State {
    std::mutex lock;
    std::condition_variable changed; // a report queued or a device gone
    std::vector<Device> devices;     // never shrinks: handles keep an index
    VirtualReceiver receiver;
    // When the receiver is done with the reports it has so far; a report written earlier than this
    // waits its turn.
    Clock::time_point receiverFreeAt{};
    // Not owned: a handle enters itself when built and leaves when destroyed, both under lock.
    std::vector<VirtualHandle*> handles;
    HidOpenError openError = HidOpenError::None;
    int messagesWritten = 0; // to the receiver, RECV_FAIL frames left out
    // Compared with messagesWritten after that was raised, so it is at least 1 by then and 0
    // matches no message.
    int refuseMessage = 0;
    bool heldElsewhere = false; // another program holds the receiver
    WriteRefusal refusal = WriteRefusal::Error;
    std::chrono::milliseconds refusalDelay{0};

    // Held while the sink is called, so that unregistering waits for a call
    // in progress. Recursive: the sink may plug, scan or register from inside.
    std::recursive_mutex sinkLock;
    HidEventSink* sink = nullptr;

    // The receiver's restart after a completed session runs on a thread of
    // its own, as the device does; the platform's end cuts it short.
    std::mutex restartLock;
    std::thread restarter;         // guarded by restartLock
    std::condition_variable ended; // with lock
    bool platformEnded = false;    // guarded by lock

    void Notify(const std::string& path, bool arrival) {
        std::lock_guard<std::recursive_mutex> hold(sinkLock);
        if (sink == nullptr)
            return;
        if (arrival)
            sink->OnHidArrival(path);
        else
            sink->OnHidRemoval(path);
    }

    // Call it under lock and drop the pointer before unlocking: AddDevice may grow the vector and
    // move the devices.
    Device* Find(const std::string& path) {
        for (Device& d : devices)
            if (d.path == path)
                return &d;
        return nullptr;
    }

    // Under lock.
    void TakeAway(Device& d) {
        d.plugged = false;
        ++d.generation;
        // Wakes the blocked reads, which then find their generation outdated and return Gone
        // without waiting for their time-out.
        changed.notify_all();
    }
};

namespace {

// One open handle. It notes the device's generation when opened and counts as gone once that
// differs, so plugging the device in again does not revive it.
class VirtualHandle : public HidHandle {
public:
    VirtualHandle(std::shared_ptr<VirtualHidPlatform::State> state, std::size_t device,
                  HidAccess access)
        : m_state(std::move(state)), m_device(device), m_access(access) {
        m_generation = m_state->devices[m_device].generation;
        m_state->handles.push_back(this); // the caller holds the lock
    }

    ~VirtualHandle() override {
        // A Write on another handle may be walking the list under this lock. A handle must
        // therefore not be destroyed by a thread that holds it.
        std::lock_guard<std::mutex> hold(m_state->lock);
        auto& list = m_state->handles;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }

    bool Readable() const { return m_access != HidAccess::Write; }
    std::size_t DeviceIndex() const { return m_device; }

    // Under lock.
    bool Gone() const {
        const Device& d = m_state->devices[m_device];
        return !d.plugged || d.generation != m_generation;
    }
    // Call it under lock. Due times reach a live handle in rising order, so the front of the queue
    // is the next report to be read.
    void Queue(const Report& r, Clock::time_point due) { m_queue.push_back({r, due}); }

    // Hands the report to the receiver model and queues its answers without waiting for them; the
    // model's delay shows in Read, not here.
    HidIoStatus Write(const uint8_t* data, std::size_t n) override {
        if (m_access == HidAccess::Read)
            return HidIoStatus::Error;
        std::unique_lock<std::mutex> hold(m_state->lock);
        if (Gone())
            return HidIoStatus::Gone;
        // A receiver that has restarted with its new firmware answers nothing.
        if (!m_state->devices[m_device].isReceiver ||
            m_state->devices[m_device].productId != BOOT_PID)
            return HidIoStatus::Ok;

        std::size_t delivered = n;
        HidIoStatus status = HidIoStatus::Ok;
        if (!IsRecvFailReport(data, n) && ++m_state->messagesWritten == m_state->refuseMessage) {
            status = Refuse(hold, &delivered);
            // With Error nothing is left to deliver. Time-out and Short go on below, because the
            // receiver still gets all or half of the report and may answer it.
            if (status != HidIoStatus::Ok && delivered == 0)
                return status;
            if (Gone())
                return HidIoStatus::Gone;
        }

        VirtualReceiver& rx = m_state->receiver;
        // Taken before the report is handled, so that only the report that completes the session
        // sets off the restart, not one that follows it.
        const bool completedBefore = rx.SessionCompleted();
        std::vector<Report> answers = rx.OnOutputReport(data, delivered);
        if (rx.Unplugged()) {
            // Looked up again: a time-out above let go of the lock.
            Device& device = m_state->devices[m_device];
            m_state->TakeAway(device);
            // Copied under lock, since the device may move in the vector once the lock is
            // released.
            const std::string path = device.path;
            hold.unlock();
            m_state->Notify(path, false);
            return HidIoStatus::Gone;
        }
        const bool restart =
            !completedBefore && rx.SessionCompleted() && !rx.Knobs().stayInUpdateMode;
        // The receiver handles one report after the other.
        const Clock::time_point due =
            std::max(Clock::now(), m_state->receiverFreeAt) + rx.AnswerDelay();
        // Set even when there is no answer, as the report took its time all the same. If the
        // receiver is busy for another 300 microseconds and this report takes 100, its answers are
        // due in 400.
        m_state->receiverFreeAt = due;
        if (!answers.empty()) {
            for (VirtualHandle* h : m_state->handles) {
                // Handles from before an unplug stay in the list until they are closed and share
                // the device index, so they have to be passed over here.
                if (h->DeviceIndex() != m_device || !h->Readable() || h->Gone())
                    continue;
                for (const Report& r : answers)
                    h->Queue(r, due);
            }
            m_state->changed.notify_all();
        }
        if (restart) {
            const auto after = rx.Knobs().restartTime;
            // Restart takes restartLock and then lock itself, so calling it with lock held would
            // deadlock.
            hold.unlock();
            Restart(m_state, m_device, after);
        }
        // Still Timeout or Error for a refused write, although the receiver has handled what
        // reached it.
        return status;
    }

    bool ReadDeviceIds(UsbDeviceIds* ids) override {
        std::lock_guard<std::mutex> hold(m_state->lock);
        if (Gone())
            return false;
        const Device& d = m_state->devices[m_device];
        ids->vendorId = d.vendorId;
        ids->productId = d.productId;
        return true;
    }

    // Nothing is recorded: two handles may both be told Held. Only SetHeldElsewhere makes the
    // answer Busy, and only for the receiver.
    HidHold HoldExclusive() override {
        std::lock_guard<std::mutex> hold(m_state->lock);
        return m_state->devices[m_device].isReceiver && m_state->heldElsewhere ? HidHold::Busy
                                                                               : HidHold::Held;
    }

    // The refused write's status; *delivered: how much of it the receiver gets.
    HidIoStatus Refuse(std::unique_lock<std::mutex>& hold, std::size_t* delivered) {
        switch (m_state->refusal) {
        case WriteRefusal::Error:
            *delivered = 0;
            return HidIoStatus::Error;
        case WriteRefusal::Timeout: {
            // Read before unlocking, because RefuseWrite may change it during the sleep.
            const std::chrono::milliseconds delay = m_state->refusalDelay;
            // Other threads can read, write and unplug while this write hangs. That is why Write
            // checks Gone again afterwards.
            hold.unlock();
            std::this_thread::sleep_for(delay);
            hold.lock();
            return HidIoStatus::Timeout;
        }
        case WriteRefusal::Short:
            *delivered /= 2;
            return HidIoStatus::Error;
        }
        return HidIoStatus::Error;
    }

    // Each round checks in a fixed order: gone, then a due report, then the deadline. Unread
    // reports are thus lost on an unplug, and a time-out of 0 still fetches a report that is
    // already due.
    HidIoStatus Read(uint8_t* data, std::size_t n, uint32_t timeoutMs, std::size_t* got) override {
        if (got != nullptr)
            *got = 0;
        if (!Readable())
            return HidIoStatus::Error;
        // Fixed once, so that wake-ups for other handles' reports do not lengthen the wait.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock<std::mutex> hold(m_state->lock);
        for (;;) {
            if (Gone())
                return HidIoStatus::Gone;
            const Clock::time_point now = Clock::now();
            if (!m_queue.empty() && m_queue.front().due <= now) {
                // A smaller buffer gets the start of the report; the rest is dropped with the pop
                // below.
                const std::size_t copy = std::min(n, kReportSize);
                std::memcpy(data, m_queue.front().report.data(), copy);
                if (got != nullptr)
                    *got = copy;
                m_queue.pop_front();
                return HidIoStatus::Ok;
            }
            if (now >= deadline)
                return HidIoStatus::Timeout;
            Clock::time_point wake = deadline;
            if (!m_queue.empty())
                wake = std::min(wake, m_queue.front().due);
            // A sleeping thread wakes tens of microseconds late; the last
            // stretch is spun so that the model's timing is the receiver's,
            // not the scheduler's.
            if (wake - now <= kSpinBeforeDue) {
                // Spinning with the lock held would keep writers out. The next round looks at
                // everything afresh, since the device may have gone meanwhile.
                hold.unlock();
                while (Clock::now() < wake)
                    std::this_thread::yield();
                hold.lock();
                continue;
            }
            // For a report due in 1 ms this sleeps up to 800 microseconds and leaves the last 200
            // to the spin. A newly queued report or an unplug ends the sleep early.
            m_state->changed.wait_until(hold, wake - kSpinBeforeDue);
        }
    }

private:
    std::shared_ptr<VirtualHidPlatform::State> m_state;
    std::size_t m_device;
    HidAccess m_access;
    uint64_t m_generation = 0;
    std::deque<PendingReport> m_queue; // guarded by the state's lock
};

// The receiver runs its new firmware: it goes, and comes back under the same
// path with the latest-firmware ids. Events on the restart's own thread.
void Restart(const std::shared_ptr<VirtualHidPlatform::State>& state, std::size_t device,
             std::chrono::milliseconds after) {
    // Held until the new thread is stored. A destructor running at the same time waits here and
    // then joins that thread, which finds platformEnded set and stops.
    std::lock_guard<std::mutex> hold(state->restartLock);
    {
        std::lock_guard<std::mutex> look(state->lock);
        if (state->platformEnded)
            return; // no thread would be left to join it
    }
    // Assigning to a std::thread that is still joinable ends the program, so the old one is joined
    // first.
    if (state->restarter.joinable())
        state->restarter.join(); // the last session's, long over
    // The thread holds its own share of the state, and the device by index, as a reference would
    // not survive a growing vector.
    state->restarter = std::thread([state, device, after] {
        std::unique_lock<std::mutex> hold(state->lock);
        // True when the platform ended during the wait; false once the restart time has passed.
        if (state->ended.wait_for(hold, after, [&] { return state->platformEnded; }))
            return;
        Device& d = state->devices[device];
        if (!d.plugged)
            return; // pulled meanwhile
        state->TakeAway(d);
        const std::string path = d.path;
        hold.unlock();
        state->Notify(path, false);
        hold.lock();
        // The lock was free during the removal event, so the platform may have ended; then no
        // arrival follows.
        if (state->platformEnded)
            return;
        // Write answers nothing under this id. The generation was raised by TakeAway, so handles
        // from before the restart stay gone.
        state->devices[device].productId = LATEST_PID;
        state->devices[device].plugged = true;
        hold.unlock();
        state->Notify(path, true);
    });
}

} // namespace

// No arrival event for the receiver: no sink can be registered yet. This is the one device with
// isReceiver set.
VirtualHidPlatform::VirtualHidPlatform(ReceiverKnobs knobs, bool receiverPlugged)
    : m_state(std::make_shared<State>()) {
    m_state->receiver.SetKnobs(knobs);
    Device d;
    d.path = kBootPath;
    d.vendorId = BOOT_VID;
    d.productId = BOOT_PID;
    d.plugged = receiverPlugged;
    d.isReceiver = true;
    m_state->devices.push_back(d);
}

// The flag is set under lock, so that a waiting restart cannot miss it, but lock is released
// before the join: the restart thread needs it to finish.
VirtualHidPlatform::~VirtualHidPlatform() {
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->platformEnded = true;
    }
    m_state->ended.notify_all();
    std::lock_guard<std::mutex> hold(m_state->restartLock);
    if (m_state->restarter.joinable())
        m_state->restarter.join();
}

// A path already known is left as it is, even if unplugged. A new device starts out unplugged, so
// that Plug sends its arrival event.
void VirtualHidPlatform::AddDevice(const std::string& path, uint16_t vendorId, uint16_t productId,
                                   bool plugged) {
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        if (m_state->Find(path) != nullptr)
            return;
        Device d;
        d.path = path;
        d.vendorId = vendorId;
        d.productId = productId;
        m_state->devices.push_back(d);
    }
    if (plugged)
        Plug(path);
}

bool VirtualHidPlatform::Plug(const std::string& path) {
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        Device* d = m_state->Find(path);
        if (d == nullptr || d->plugged)
            return false;
        d->plugged = true;
        if (d->isReceiver) {
            // Restarting the receiver's clock along with its session keeps delays from before the
            // unplug out of the new answers.
            m_state->receiver.Replug();
            m_state->receiverFreeAt = Clock::now();
        }
    }
    m_state->Notify(path, true);
    return true;
}

bool VirtualHidPlatform::Unplug(const std::string& path) {
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        Device* d = m_state->Find(path);
        if (d == nullptr || !d->plugged)
            return false;
        m_state->TakeAway(*d);
    }
    m_state->Notify(path, false);
    return true;
}

bool VirtualHidPlatform::IsPlugged(const std::string& path) const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    const Device* d = m_state->Find(path);
    return d != nullptr && d->plugged;
}

void VirtualHidPlatform::SetHeldElsewhere(bool held) {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->heldElsewhere = held;
}

void VirtualHidPlatform::SetOpenError(HidOpenError error) {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->openError = error;
}

// The number is absolute: after five written messages, 6 refuses the next one, while 5 no longer
// matches.
void VirtualHidPlatform::RefuseWrite(int message, WriteRefusal how,
                                     std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->refuseMessage = message;
    m_state->refusal = how;
    m_state->refusalDelay = delay;
}

int VirtualHidPlatform::MessagesWritten() const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->messagesWritten;
}

VirtualReceiver VirtualHidPlatform::ReceiverSnapshot() const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->receiver;
}

void VirtualHidPlatform::SetKnobs(const ReceiverKnobs& knobs) {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->receiver.SetKnobs(knobs);
}

std::size_t VirtualHidPlatform::OpenHandleCount() const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->handles.size();
}

std::vector<UsbDeviceIds> VirtualHidPlatform::ListUsbDevices() {
    std::lock_guard<std::mutex> hold(m_state->lock);
    std::vector<UsbDeviceIds> out;
    for (const Device& d : m_state->devices)
        if (d.plugged)
            out.push_back({d.vendorId, d.productId});
    return out;
}

std::vector<HidInterface> VirtualHidPlatform::ListHidInterfaces() {
    std::lock_guard<std::mutex> hold(m_state->lock);
    std::vector<HidInterface> out;
    for (const Device& d : m_state->devices)
        if (d.plugged)
            out.push_back({d.path, d.vendorId, d.productId});
    // Paths compare character by character; "virtual:-1" precedes "virtual:0" because '-' sorts
    // before '0'.
    std::stable_sort(out.begin(), out.end(),
                     [](const HidInterface& a, const HidInterface& b) { return a.path < b.path; });
    return out;
}

std::unique_ptr<HidHandle> VirtualHidPlatform::Open(const std::string& path, HidAccess access,
                                                    HidOpenError* error) {
    std::lock_guard<std::mutex> hold(m_state->lock);
    // A set open error wins over NotFound, so it is reported for unknown paths too.
    HidOpenError why = m_state->openError;
    const Device* d = m_state->Find(path);
    if (why == HidOpenError::None && (d == nullptr || !d->plugged))
        why = HidOpenError::NotFound;
    if (error != nullptr)
        *error = why;
    if (why != HidOpenError::None)
        return nullptr;
    // An unknown path has returned above, so d points into the vector, and the lock keeps it
    // valid.
    const std::size_t index = static_cast<std::size_t>(d - m_state->devices.data());
    return std::make_unique<VirtualHandle>(m_state, index, access);
}

// There is one sink: a new one replaces the old, and null ends the events.
bool VirtualHidPlatform::RegisterNotification(HidEventSink* sink) {
    std::lock_guard<std::recursive_mutex> hold(m_state->sinkLock);
    m_state->sink = sink;
    return true;
}

} // namespace sim
