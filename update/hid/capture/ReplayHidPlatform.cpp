/*
 * Plays a capture back in place of a device. The constructor sorts the indices of the events into
 * queues, and later calls take their answers from them. Writes must match the recorded bytes in
 * order on their handle; reads wait until the recorded writes before them have been made, and a
 * thread delivers arrivals and removals once earlier reads and writes have been played. The
 * platform, its handles and that thread work on one State, guarded by lock and signalled through
 * changed. The first mismatch is kept as the error, after which writes and reads return Gone,
 * lists are empty and opens fail.
 */
#include "hid/capture/ReplayHidPlatform.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace capture {

using Clock = std::chrono::steady_clock;

// The containers hold indices into cap.events, which does not change once the constructor has
// filled it. Index order is file order, so the smallest index in a pending set tells whether
// anything earlier is still to be played.
struct ReplayHidPlatform::State {
    std::mutex lock;
    std::condition_variable changed; // an event played, a sink set, a failure, a stop
    Capture cap;
    ReplayTiming timing = ReplayTiming::Fast;
    Clock::time_point start = Clock::now();

    std::map<uint32_t, std::deque<std::size_t>> io; // each handle's writes and reads
    std::set<std::size_t> pendingWrites;            // recorded writes not yet made
    std::set<std::size_t> pendingIo;                // recorded writes and reads not yet played
    std::vector<std::size_t> opens;
    // Runs parallel to opens: openUsed[k] is set once the open at opens[k] has been given out.
    std::vector<bool> openUsed;
    std::deque<std::size_t> usbLists, hidLists, hotplug;
    std::vector<UsbDeviceIds> lastUsb;
    std::vector<HidInterface> lastHid;
    std::size_t writesTotal = 0;
    std::size_t writesMatched = 0;
    // Counts attempts, including those that do not match, across all handles; it supplies the
    // "write #N" of the errors, starting at 1.
    std::size_t toolWrites = 0;
    bool failed = false;
    bool stopping = false;
    bool sinkSet = false; // mirrors sink, under lock
    std::string error;

    // Held while the sink is called, so that unregistering waits for a call
    // in progress. Recursive: the sink may register from inside.
    std::recursive_mutex sinkLock;
    HidEventSink* sink = nullptr;

    const Event& At(std::size_t i) const { return cap.events[i]; }

    // Under lock.
    void Fail(std::string why) {
        // Only the first reason is kept, so that failures that follow from it cannot hide the
        // cause.
        if (!failed) {
            failed = true;
            error = std::move(why);
        }
        // Wakes blocked reads, timed waits and the hotplug thread, so that they give up at once.
        changed.notify_all();
    }
    // With writes 4 and 9 pending, a read at 6 has to wait because 4 comes before it. Once 4 is
    // played the smallest is 9, and the read may go on.
    bool WritesDoneBefore(std::size_t i) const {
        return pendingWrites.empty() || *pendingWrites.begin() > i;
    }
    bool IoDoneBefore(std::size_t i) const { return pendingIo.empty() || *pendingIo.begin() > i; }
    Clock::time_point RecordedTime(std::size_t i) const {
        return start + std::chrono::microseconds(At(i).timeUs);
    }
    // Real timing: waits until event i's recorded time. False when the
    // replay failed or stops meanwhile.
    bool WaitForRecordedTime(std::unique_lock<std::mutex>& hold, std::size_t i) {
        // The wait releases the lock, so other calls can change the state meanwhile. Fast timing,
        // or a time already past, does not wait.
        if (timing == ReplayTiming::Real)
            changed.wait_until(hold, RecordedTime(i), [&] { return failed || stopping; });
        return !failed;
    }
    // A read is in pendingIo only, and erasing it from pendingWrites does nothing. The notice is
    // needed because the earliest pending index may have moved, which can release a waiting read
    // or hotplug event.
    void Played(std::size_t i) {
        pendingWrites.erase(i);
        pendingIo.erase(i);
        changed.notify_all();
    }
};

namespace {

// Empty when both are equal. {1,2,3} against {1,2} gives "lengths 3 and 2", as one is the start of
// the other; {1,2,3} against {1,9} gives "first difference at byte 1", although the lengths differ
// too. b may be null when n is 0.
std::string FirstDifference(const std::vector<uint8_t>& a, const uint8_t* b, std::size_t n) {
    std::size_t i = 0;
    while (i < a.size() && i < n && a[i] == b[i])
        ++i;
    if (i == a.size() && i == n)
        return "";
    if (a.size() != n && (i == a.size() || i == n))
        return "lengths " + std::to_string(a.size()) + " and " + std::to_string(n);
    return "first difference at byte " + std::to_string(i);
}

class ReplayHandle final : public HidHandle {
public:
    ReplayHandle(std::shared_ptr<ReplayHidPlatform::State> state, uint32_t id, std::string path)
        : m_state(std::move(state)), m_id(id), m_path(std::move(path)) {}

    // The device the capture lists at this path; no other program can reach
    // a capture's device.
    bool ReadDeviceIds(UsbDeviceIds* ids) override {
        // Looks in the list last returned by ListHidInterfaces, so before the first such call it
        // finds nothing and returns false, leaving ids alone.
        std::lock_guard<std::mutex> hold(m_state->lock);
        for (const HidInterface& itf : m_state->lastHid) {
            if (itf.path == m_path) {
                ids->vendorId = itf.vendorId;
                ids->productId = itf.productId;
                return true;
            }
        }
        return false;
    }
    HidHold HoldExclusive() override { return HidHold::Held; }

    HidIoStatus Write(const uint8_t* data, std::size_t n) override {
        ReplayHidPlatform::State& s = *m_state;
        std::unique_lock<std::mutex> hold(s.lock);
        if (s.failed)
            return HidIoStatus::Gone;
        const std::size_t k = ++s.toolWrites;
        const std::string tool = ToHex(data, data ? n : 0);
        // A map keeps references to its elements valid when others are added, so this one survives
        // the wait below, in which another handle may add its queue.
        std::deque<std::size_t>& queue = s.io[m_id];
        if (queue.empty()) {
            s.Fail("write #" + std::to_string(k) + " on h" + std::to_string(m_id) +
                   " is not in the capture (it has no more reports on that handle)\n  tool:    " +
                   tool);
            return HidIoStatus::Gone;
        }
        const std::size_t i = queue.front();
        const Event& e = s.At(i);
        if (e.kind != EventKind::Write) {
            s.Fail("write #" + std::to_string(k) + " on h" + std::to_string(m_id) +
                   ": the capture reads there (line " + std::to_string(e.line) +
                   ")\n  tool:    " + tool);
            return HidIoStatus::Gone;
        }
        const std::string diff = FirstDifference(e.bytes, data, data ? n : 0);
        if (!diff.empty()) {
            s.Fail("write #" + std::to_string(k) + " differs from the capture (line " +
                   std::to_string(e.line) + ", " + diff + ")\n  capture: " + ToHex(e.bytes) +
                   "\n  tool:    " + tool);
            return HidIoStatus::Gone;
        }
        // The entry is still at the front here; it is taken and counted only after the wait has
        // ended without a failure.
        if (!s.WaitForRecordedTime(hold, i))
            return HidIoStatus::Gone;
        queue.pop_front();
        ++s.writesMatched;
        s.Played(i);
        // The recorded status is returned as it was, so a write that failed in the session fails
        // again here, yet counts as matched.
        return e.status;
    }

    HidIoStatus Read(uint8_t* data, std::size_t n, uint32_t timeoutMs, std::size_t* got) override {
        // Cleared first, so that the early returns below report no bytes.
        if (got != nullptr)
            *got = 0;
        ReplayHidPlatform::State& s = *m_state;
        // Set before the lock is taken, so time spent waiting for the lock counts towards the
        // time-out.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock<std::mutex> hold(s.lock);
        std::deque<std::size_t>& queue = s.io[m_id];
        // This covers a queue that has run out and one whose next entry is a write. Unlike a
        // misplaced write, a misplaced read is no failure: it waits out its full time-out, even in
        // fast timing, and leaves the queue as it is.
        if (queue.empty() || s.At(queue.front()).kind != EventKind::Read) {
            // Nothing recorded here: a device that stays silent.
            s.changed.wait_until(hold, deadline, [&] { return s.failed; });
            return s.failed ? HidIoStatus::Gone : HidIoStatus::Timeout;
        }
        // Only looked at for now. If the deadline passes before the earlier writes are made, the
        // entry stays in the queue for a later read.
        const std::size_t i = queue.front();
        // The answer is there only once the writes before it have been made.
        if (!s.changed.wait_until(hold, deadline,
                                  [&] { return s.failed || s.WritesDoneBefore(i); }))
            return HidIoStatus::Timeout;
        if (!s.WaitForRecordedTime(hold, i))
            return HidIoStatus::Gone;
        const Event& e = s.At(i);
        queue.pop_front();
        s.Played(i);
        if (e.status == HidIoStatus::Ok && data != nullptr) {
            // With n 8 and a recorded report of 64 bytes, 8 are copied, *got becomes 8 and the
            // other 56 are dropped, as the entry has already left the queue.
            const std::size_t copy = std::min(n, e.bytes.size());
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (copy > 0)
                std::memcpy(data, e.bytes.data(), copy);
            if (got != nullptr)
                *got = copy;
        }
        // A recorded time-out is returned here as well; in fast timing it comes back without
        // waiting for timeoutMs.
        return e.status;
    }

private:
    std::shared_ptr<ReplayHidPlatform::State> m_state;
    uint32_t m_id;
    std::string m_path;
};

const char* AccessName(HidAccess a) {
    return a == HidAccess::Read ? "r" : a == HidAccess::Write ? "w" : "rw";
}

} // namespace

// Matches the exact lower-case words; for anything else *timing keeps its value.
bool ParseReplayTiming(const std::string& text, ReplayTiming* timing) {
    if (text == "fast")
        *timing = ReplayTiming::Fast;
    else if (text == "real")
        *timing = ReplayTiming::Real;
    else
        return false;
    return true;
}

// For the events usb-list, hid-list, open h1, write h1, read h1, numbered 0 to 4, this gives
// usbLists {0}, hidLists {1}, opens {2}, io[1] {3,4}, pendingWrites {3} and pendingIo {3,4}.
ReplayHidPlatform::ReplayHidPlatform(Capture capture, ReplayTiming timing)
    : m_state(std::make_shared<State>()) {
    State& s = *m_state;
    s.cap = std::move(capture);
    s.timing = timing;
    for (std::size_t i = 0; i < s.cap.events.size(); ++i) {
        const Event& e = s.cap.events[i];
        switch (e.kind) {
        case EventKind::UsbList:
            s.usbLists.push_back(i);
            break;
        case EventKind::HidList:
            s.hidLists.push_back(i);
            break;
        case EventKind::Open:
            s.opens.push_back(i);
            if (e.handle != 0)
                s.io[e.handle]; // a handle with no reports still has its queue
            break;
        case EventKind::Write:
            s.pendingWrites.insert(i);
            ++s.writesTotal;
            // A write also needs its place in the handle's queue and in pendingIo, just as a read
            // does.
            [[fallthrough]];
        case EventKind::Read:
            s.io[e.handle].push_back(i);
            s.pendingIo.insert(i);
            break;
        case EventKind::Arrival:
        case EventKind::Removal:
            s.hotplug.push_back(i);
            break;
        case EventKind::Close:
        case EventKind::Register:
        case EventKind::Note:
            break;
        }
    }
    s.openUsed.assign(s.opens.size(), false);
    // Recorded times count from here, after the sorting. The thread starts last because it uses
    // the state at once, and the filling above is done without the lock.
    s.start = Clock::now();
    m_hotplug = std::thread(&ReplayHidPlatform::DeliverHotplug, this);
}

ReplayHidPlatform::~ReplayHidPlatform() {
    {
        // Set under the lock, so that the thread cannot miss the notice between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->stopping = true;
        m_state->changed.notify_all();
    }
    if (m_hotplug.get_id() == std::this_thread::get_id())
        m_hotplug.detach(); // the last owner let go from inside the sink
    else
        m_hotplug.join();
}

void ReplayHidPlatform::DeliverHotplug() {
    State& s = *m_state;
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        // Events that are due before a sink is registered are held back, not lost. Only the front
        // one is considered, so they keep their recorded order.
        s.changed.wait(hold, [&] {
            return s.stopping || s.failed ||
                   (!s.hotplug.empty() && s.sinkSet && s.IoDoneBefore(s.hotplug.front()));
        });
        if (s.stopping || s.failed)
            return;
        const std::size_t i = s.hotplug.front();
        // A stop ends the timed wait without making it return false, so stopping is tested here as
        // well.
        if (!s.WaitForRecordedTime(hold, i) || s.stopping)
            return;
        s.hotplug.pop_front();
        const Event e = s.At(i);
        // RegisterNotification takes sinkLock and then lock, so holding lock while taking sinkLock
        // here could deadlock. The sink may also call platform methods that take lock, which is
        // not recursive.
        hold.unlock();
        {
            std::lock_guard<std::recursive_mutex> calling(s.sinkLock);
            // The sink may have been cleared since lock was released; the event is then used up
            // without being delivered.
            if (s.sink != nullptr) {
                if (e.kind == EventKind::Arrival)
                    s.sink->OnHidArrival(e.path);
                else
                    s.sink->OnHidRemoval(e.path);
            }
        }
        hold.lock();
    }
}

std::string ReplayHidPlatform::Error() const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->error;
}

std::size_t ReplayHidPlatform::WritesInCapture() const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->writesTotal;
}

std::size_t ReplayHidPlatform::WritesMatched() const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->writesMatched;
}

// Only reads and writes count: opens, lists and hotplug events left unplayed do not make a replay
// incomplete.
bool ReplayHidPlatform::Complete() const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    return !m_state->failed && m_state->pendingIo.empty();
}

std::string ReplayHidPlatform::Summary() const {
    const State& s = *m_state;
    std::lock_guard<std::mutex> hold(m_state->lock);
    if (s.failed)
        return "Replay failed: " + s.error;
    if (s.pendingIo.empty())
        return "Replay complete: all " + std::to_string(s.writesTotal) +
               " writes matched the capture.";
    // The smallest pending index is the earliest read or write left, on whichever handle, and its
    // line is where to look in the capture.
    return "Replay incomplete: " + std::to_string(s.writesMatched) + " of " +
           std::to_string(s.writesTotal) + " writes matched; the capture goes on at line " +
           std::to_string(s.At(*s.pendingIo.begin()).line) + ".";
}

std::vector<UsbDeviceIds> ReplayHidPlatform::ListUsbDevices() {
    State& s = *m_state;
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.failed)
        return {};
    // Each call takes the next recorded list, and the last one repeats when they run out: with
    // lists A and B, three calls give A, B, B. With none recorded the result is empty.
    if (!s.usbLists.empty()) {
        s.lastUsb = s.At(s.usbLists.front()).usb;
        s.usbLists.pop_front();
    }
    return s.lastUsb;
}

std::vector<HidInterface> ReplayHidPlatform::ListHidInterfaces() {
    State& s = *m_state;
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.failed)
        return {};
    if (!s.hidLists.empty()) {
        // This also changes which ids an open handle's ReadDeviceIds finds.
        s.lastHid = s.At(s.hidLists.front()).hid;
        s.hidLists.pop_front();
    }
    return s.lastHid;
}

std::unique_ptr<HidHandle> ReplayHidPlatform::Open(const std::string& path, HidAccess access,
                                                   HidOpenError* error) {
    State& s = *m_state;
    std::lock_guard<std::mutex> hold(s.lock);
    // This is the answer when the replay has already failed, or fails in the search below.
    HidOpenError why = HidOpenError::NotFound;
    std::unique_ptr<HidHandle> handle;
    if (!s.failed) {
        std::size_t k = 0;
        // Takes the first unused open with the same path and access. Different paths may thus be
        // opened in another order than recorded, while repeats on one path keep theirs: a denied
        // open followed by h1 plays as a refusal and then a success.
        while (k < s.opens.size() && (s.openUsed[k] || s.At(s.opens[k]).path != path ||
                                      s.At(s.opens[k]).access != access))
            ++k;
        if (k == s.opens.size()) {
            s.Fail("the program opened " + path + " (" + AccessName(access) +
                   ") where the capture has no such open");
        } else {
            s.openUsed[k] = true;
            const Event& e = s.At(s.opens[k]);
            why = e.openError;
            if (e.handle != 0) {
                why = HidOpenError::None;
                handle = std::make_unique<ReplayHandle>(m_state, e.handle, path);
            }
        }
    }
    if (error != nullptr)
        *error = why;
    return handle;
}

bool ReplayHidPlatform::RegisterNotification(HidEventSink* sink) {
    State& s = *m_state;
    // Waits for a sink call running on the hotplug thread, so once another thread has cleared the
    // sink the old one is not called again. This lock must be taken before lock.
    std::lock_guard<std::recursive_mutex> calling(s.sinkLock);
    s.sink = sink;
    std::lock_guard<std::mutex> hold(s.lock);
    s.sinkSet = sink != nullptr;
    // Wakes the hotplug thread, which may be holding events back for want of a sink.
    s.changed.notify_all();
    return true;
}

std::unique_ptr<ReplayHidPlatform> MakeReplayPlatform(const std::string& path, ReplayTiming timing,
                                                      std::string* error) {
    Capture cap;
    // LoadCapture sets *error. The replay's clock starts only in the constructor below, so loading
    // time does not count.
    if (!LoadCapture(path, &cap, error))
        return nullptr;
    return std::make_unique<ReplayHidPlatform>(std::move(cap), timing);
}

} // namespace capture
