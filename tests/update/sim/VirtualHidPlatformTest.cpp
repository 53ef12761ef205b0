// The receiver behind the HID platform: devices, handles, blocking reads,
// plug and unplug, and use from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "HandReports.h"
#include "hid/Hid.h"
#include "sim/ImageBuilder.h"
#include "sim/VirtualHidPlatform.h"

using namespace hand;
using sim::VirtualHidPlatform;

namespace {

// Runs the simulated receiver through the HID interface that the real program uses, and checks
// what handles, reads, writes and plug events do. A report written to a handle goes to the
// receiver, and its answers are queued for the handles open for reading at that moment. Unplugging
// ends open handles for good and calls the registered sink, and this recorder notes the path and
// the thread of each call. Tests look at the receiver through snapshots, copies that do not change
// with later traffic. Several tests read, write and unplug from different threads, so results that
// threads share are locked, atomic or read after a join.
struct RecordingSink : HidEventSink {
    struct Event {
        bool arrival;
        std::string path;
        std::thread::id thread;
    };
    std::mutex lock;
    std::vector<Event> events;

    void OnHidArrival(const std::string& path) override { Add(true, path); }
    void OnHidRemoval(const std::string& path) override { Add(false, path); }
    void Add(bool arrival, const std::string& path) {
        // Events come on whichever thread plugs or unplugs, which may be a writer thread, so
        // adding needs the lock.
        std::lock_guard<std::mutex> hold(lock);
        events.push_back({arrival, path, std::this_thread::get_id()});
    }
    // Hands out a copy made under the lock, so a test can go through it while further events
    // arrive.
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> hold(lock);
        return events;
    }
};

struct Pair {
    std::unique_ptr<HidHandle> writer, reader;
};

Pair OpenBoth(VirtualHidPlatform& p) {
    // Starting from an error value shows that Open really sets the result on success.
    HidOpenError e = HidOpenError::Other;
    // Braces fix the order: the writer is opened first, then the reader, both on the same device.
    Pair pair{p.Open(VirtualHidPlatform::kBootPath, HidAccess::Write, &e),
              p.Open(VirtualHidPlatform::kBootPath, HidAccess::Read, &e)};
    // This has to be EXPECT, since an ASSERT needs a function that returns nothing.
    EXPECT_EQ(e, HidOpenError::None);
    return pair;
}

HidIoStatus ReadOne(HidHandle& h, sim::Report& r, uint32_t timeoutMs) {
    std::size_t got = 0;
    const HidIoStatus s = h.Read(r.data(), r.size(), timeoutMs, &got);
    // The byte count is checked on success alone; a time-out or a lost device brings no report.
    if (s == HidIoStatus::Ok) {
        EXPECT_EQ(got, 64u);
    }
    return s;
}

} // namespace

TEST(VirtualHidPlatform, ListsAndOpensDevices) {
    VirtualHidPlatform p;
    // A new platform already has the boot device plugged in, without any call to Plug.
    auto itfs = p.ListHidInterfaces();
    ASSERT_EQ(itfs.size(), 1u);
    EXPECT_EQ(itfs[0].path, "virtual:0");
    EXPECT_EQ(itfs[0].vendorId, BOOT_VID);
    EXPECT_EQ(itfs[0].productId, BOOT_PID);

    p.AddDevice("virtual:1", BOOT_VID, LATEST_PID);
    EXPECT_EQ(p.ListHidInterfaces().size(), 2u);
    const auto usb = p.ListUsbDevices();
    ASSERT_EQ(usb.size(), 2u);
    EXPECT_EQ(usb[1].productId, LATEST_PID);

    HidOpenError e = HidOpenError::None;
    EXPECT_EQ(p.Open("virtual:9", HidAccess::ReadWrite, &e), nullptr);
    EXPECT_EQ(e, HidOpenError::NotFound);
    // The set error applies to a device that exists and would otherwise open, and stays in force
    // until it is set back to None.
    p.SetOpenError(HidOpenError::PermissionDenied);
    EXPECT_EQ(p.Open("virtual:0", HidAccess::ReadWrite, &e), nullptr);
    EXPECT_EQ(e, HidOpenError::PermissionDenied);
    p.SetOpenError(HidOpenError::None);
    EXPECT_NE(p.Open("virtual:0", HidAccess::ReadWrite, &e), nullptr);

    // The second device takes writes and never answers.
    auto other = p.Open("virtual:1", HidAccess::ReadWrite, &e);
    ASSERT_NE(other, nullptr);
    const Bytes q = VersionQuery();
    EXPECT_EQ(other->Write(q.data(), q.size()), HidIoStatus::Ok);
    sim::Report r{};
    EXPECT_EQ(ReadOne(*other, r, 10), HidIoStatus::Timeout);
}

TEST(VirtualHidPlatform, WriteIsAnsweredOnReadHandles) {
    VirtualHidPlatform p;
    Pair h = OpenBoth(p);
    const Bytes req = UpdateRequest();
    ASSERT_EQ(h.writer->Write(req.data(), req.size()), HidIoStatus::Ok);
    sim::Report r{};
    ASSERT_EQ(ReadOne(*h.reader, r, 1000), HidIoStatus::Ok);
    EXPECT_EQ(r[0], 0x81);
    EXPECT_TRUE(IsVerifyOk(r));
    // Reading takes the answer off the queue, so a second read runs into its time-out.
    EXPECT_EQ(ReadOne(*h.reader, r, 10), HidIoStatus::Timeout);

    // Each read handle gets its own copy; one opened later sees only later answers.
    HidOpenError e;
    // This handle is opened after the first answer, so the version answer is the first one it can
    // get.
    auto second = p.Open(VirtualHidPlatform::kBootPath, HidAccess::ReadWrite, &e);
    const Bytes v = VersionQuery();
    ASSERT_EQ(second->Write(v.data(), v.size()), HidIoStatus::Ok);
    // The order matters here: this handle is opened after the write, when the answer has already
    // been handed to the queues.
    auto late = p.Open(VirtualHidPlatform::kBootPath, HidAccess::Read, &e);
    for (HidHandle* reader : {h.reader.get(), second.get()}) {
        ASSERT_EQ(ReadOne(*reader, r, 1000), HidIoStatus::Ok);
        EXPECT_EQ(VersionOf(r), 105u);
    }
    EXPECT_EQ(ReadOne(*late, r, 10), HidIoStatus::Timeout);

    // Access is what was asked for.
    EXPECT_EQ(ReadOne(*h.writer, r, 10), HidIoStatus::Error);
    EXPECT_EQ(h.reader->Write(v.data(), v.size()), HidIoStatus::Error);
    // The update request and one version query make 2; the write refused on the read handle did
    // not reach the receiver.
    EXPECT_EQ(p.ReceiverSnapshot().Counters().reports, 2u);
}

// One chosen message is refused as the systems refuse a write; RECV_FAIL
// frames do not count, and the writes after it go out again.
TEST(VirtualHidPlatform, RefusedWriteReachesTheReceiverAsTheSystemWould) {
    struct Case {
        sim::WriteRefusal how;
        HidIoStatus status;
        uint64_t updateRequests; // the receiver took the refused UPDATE_REQUEST
        bool cut;                // the receiver got it cut short
    };
    // A time-out tells the writer that the write failed although the report arrived, so sending it
    // again makes the receiver see it twice.
    const Case cases[] = {
        {sim::WriteRefusal::Error, HidIoStatus::Error, 0, false},
        {sim::WriteRefusal::Timeout, HidIoStatus::Timeout, 1, false},
        // The frame lies in the half that arrives; the padding is cut.
        {sim::WriteRefusal::Short, HidIoStatus::Error, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        VirtualHidPlatform p;
        // The refusal is aimed at message 2. The query is message 1 and the RECV_FAIL is not
        // counted, so it hits the update request.
        p.RefuseWrite(2, c.how, std::chrono::milliseconds(1));
        Pair h = OpenBoth(p);
        const Bytes query = VersionQuery(), fail = RecvFail(), req = UpdateRequest();
        EXPECT_EQ(h.writer->Write(query.data(), query.size()), HidIoStatus::Ok);
        EXPECT_EQ(h.writer->Write(fail.data(), fail.size()), HidIoStatus::Ok);
        EXPECT_EQ(h.writer->Write(req.data(), req.size()), c.status);
        // The refused write counts as a message too, whether or not the receiver got it.
        EXPECT_EQ(p.MessagesWritten(), 2);
        auto rx = p.ReceiverSnapshot();
        EXPECT_EQ(rx.Counters().updateRequests, c.updateRequests);
        bool cut = false;
        // Half of a 64-byte report arrives, and the receiver records those 32 bytes as a report of
        // the wrong size.
        for (const auto& v : rx.Violations())
            cut = cut || v.bytes.size() == 32;
        EXPECT_EQ(cut, c.cut) << rx.ViolationsText();
        EXPECT_EQ(h.writer->Write(req.data(), req.size()), HidIoStatus::Ok);
        // A new snapshot is needed, as the one above was taken before the second write.
        EXPECT_EQ(p.ReceiverSnapshot().Counters().updateRequests, c.updateRequests + 1);
    }
}

TEST(VirtualHidPlatform, AnswersWaitForTheLatency) {
    sim::ReceiverKnobs k;
    k.reportLatency = std::chrono::milliseconds(300);
    VirtualHidPlatform p(k);
    Pair h = OpenBoth(p);
    const Bytes v = VersionQuery();
    // Only the lower bound is certain: a busy machine makes everything later.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(h.writer->Write(v.data(), v.size()), HidIoStatus::Ok);
    sim::Report r{};
    // The long time-out is for slow machines; the read returns as soon as the answer is due.
    ASSERT_EQ(ReadOne(*h.reader, r, 60000), HidIoStatus::Ok);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, k.reportLatency);
}

TEST(VirtualHidPlatform, PlugAndUnplugSendEventsAndEndOldHandles) {
    VirtualHidPlatform p;
    RecordingSink sink;
    ASSERT_TRUE(p.RegisterNotification(&sink));
    Pair old = OpenBoth(p);

    EXPECT_TRUE(p.Unplug());
    // A second unplug changes nothing and reports so; it also sends no event, as the count at the
    // end shows.
    EXPECT_FALSE(p.Unplug());
    EXPECT_FALSE(p.IsPlugged());
    EXPECT_TRUE(p.ListHidInterfaces().empty());
    EXPECT_TRUE(p.ListUsbDevices().empty());
    HidOpenError e;
    EXPECT_EQ(p.Open(VirtualHidPlatform::kBootPath, HidAccess::Read, &e), nullptr);
    EXPECT_EQ(e, HidOpenError::NotFound);
    const Bytes v = VersionQuery();
    sim::Report r{};
    EXPECT_EQ(old.writer->Write(v.data(), v.size()), HidIoStatus::Gone);
    EXPECT_EQ(ReadOne(*old.reader, r, 1000), HidIoStatus::Gone);

    EXPECT_TRUE(p.Plug());
    // A handle belongs to the connection it was opened on, so plugging the same path back in does
    // not revive it.
    EXPECT_EQ(old.writer->Write(v.data(), v.size()), HidIoStatus::Gone); // reopen needed
    Pair fresh = OpenBoth(p);
    EXPECT_EQ(fresh.writer->Write(v.data(), v.size()), HidIoStatus::Ok);
    EXPECT_EQ(ReadOne(*fresh.reader, r, 1000), HidIoStatus::Ok);

    // Once the sink is taken off, the unplug that follows must leave no third event.
    p.RegisterNotification(nullptr);
    p.Unplug();
    const auto events = sink.Events();
    ASSERT_EQ(events.size(), 2u);
    // The first event is the removal: registering while the device is plugged in does not report
    // it as an arrival.
    EXPECT_FALSE(events[0].arrival);
    EXPECT_TRUE(events[1].arrival);
    EXPECT_EQ(events[0].path, "virtual:0");
    // The sink is called on the thread that called Unplug, so a sink must not wait for something
    // that thread still has to do.
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
}

TEST(VirtualHidPlatform, UnplugWakesABlockedReader) {
    VirtualHidPlatform p;
    Pair h = OpenBoth(p);
    std::atomic<bool> started{false};
    HidIoStatus status = HidIoStatus::Ok;
    std::chrono::steady_clock::duration waited{};
    std::thread reader([&] {
        sim::Report r{};
        started = true;
        const auto begin = std::chrono::steady_clock::now();
        // The time-out is far longer than the test should take, so a reader that is not woken
        // shows up in the measured wait.
        status = ReadOne(*h.reader, r, 20000);
        waited = std::chrono::steady_clock::now() - begin;
    });
    while (!started)
        std::this_thread::yield();
    // The flag is set just before the read starts; the pause gives the reader time to be blocked
    // in it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.Unplug();
    // Status and waited are plain variables written by the reader, and the join is what makes them
    // fit to be read here.
    reader.join();
    EXPECT_EQ(status, HidIoStatus::Gone);
    // Woken by the unplug, not by the end of its time-out.
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST(VirtualHidPlatform, UnplugKnobEndsTheWriteOnTheWritingThread) {
    sim::ReceiverKnobs k;
    k.unplugAtMessage = 2;
    VirtualHidPlatform p(k);
    RecordingSink sink;
    p.RegisterNotification(&sink);
    Pair h = OpenBoth(p);
    const Bytes v = VersionQuery();
    std::thread writer([&] {
        EXPECT_EQ(h.writer->Write(v.data(), v.size()), HidIoStatus::Ok);
        // Message 2 triggers the unplug inside this call, and the removal event has been delivered
        // by the time Write returns.
        EXPECT_EQ(h.writer->Write(v.data(), v.size()), HidIoStatus::Gone);
        const auto events = sink.Events();
        // A failed ASSERT leaves just this lambda, so the join below still happens.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].thread, std::this_thread::get_id());
    });
    writer.join();
    EXPECT_FALSE(p.IsPlugged());
    sim::Report r{};
    EXPECT_EQ(ReadOne(*h.reader, r, 1000), HidIoStatus::Gone); // queued answers are gone too
}

// A reader thread and a writer thread run an update while the device is
// pulled, once from a third thread and once by the knob on the writer's.
TEST(VirtualHidPlatform, ReaderAndWriterThreadsSurviveAnUnplug) {
    for (bool byKnob : {false, true}) {
        SCOPED_TRACE(byKnob);
        sim::ReceiverKnobs k;
        k.reportLatency = std::chrono::microseconds(200);
        if (byKnob)
            k.unplugAtMessage = 40;
        VirtualHidPlatform p(k);
        RecordingSink sink;
        p.RegisterNotification(&sink);
        Pair h = OpenBoth(p);
        // 64 KiB make 2048 chunks, far more than are sent before the unplug, so the device goes
        // away in the middle of the update.
        const Bytes image = sim::ImageBuilder::OneSection(64 * 1024).Build();

        std::mutex lock;
        std::condition_variable arrived;
        std::deque<sim::Report> inbox;
        std::atomic<bool> gone{false};

        std::thread reader([&] {
            for (;;) {
                sim::Report r{};
                // Short time-outs keep the reader going round; it ends when the handle reports
                // that the device is gone.
                const HidIoStatus s = ReadOne(*h.reader, r, 10);
                if (s == HidIoStatus::Gone)
                    break;
                if (s == HidIoStatus::Ok) {
                    std::lock_guard<std::mutex> hold(lock);
                    inbox.push_back(r);
                    arrived.notify_one();
                }
            }
            // Set without the lock, so the writer could miss this wake-up; its own wait of 10 ms
            // bounds the delay.
            gone = true;
            arrived.notify_one();
        });
        std::thread writer([&] {
            // Data starts behind the 28-byte header.
            std::size_t pos = 28;
            auto send = [&](const Bytes& b) { return h.writer->Write(b.data(), b.size()); };
            if (send(UpdateRequest()) != HidIoStatus::Ok)
                return;
            for (;;) {
                std::unique_lock<std::mutex> hold(lock);
                arrived.wait_for(hold, std::chrono::milliseconds(10),
                                 [&] { return !inbox.empty() || gone; });
                // Answers that arrived before the unplug are worked off first; the writer leaves
                // when none are left.
                if (gone && inbox.empty())
                    return;
                if (inbox.empty()) {
                    // The lock is released before each write, so the reader can go on delivering
                    // answers meanwhile.
                    hold.unlock();
                    // Ten milliseconds without an answer are taken as a lost one. The receiver
                    // accepts this at any point without recording a violation.
                    if (send(RecvFail()) == HidIoStatus::Gone)
                        return;
                    continue;
                }
                const sim::Report r = inbox.front();
                inbox.pop_front();
                hold.unlock();
                HidIoStatus s = HidIoStatus::Ok;
                if (IsVerifyOk(r))
                    s = send(Header(image.data()));
                else if (IsDataRequest(r) && pos < image.size()) {
                    // The data is a multiple of 32 bytes, so the last chunk is a full one and
                    // stays inside the image.
                    s = send(Chunk(&image[pos], 32));
                    pos += 32;
                }
                if (s == HidIoStatus::Gone)
                    return;
            }
        });
        if (!byKnob) {
            // Waiting for 20 chunks makes sure the update is well under way when this third thread
            // pulls the device.
            while (p.ReceiverSnapshot().Counters().dataChunks < 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(p.Unplug());
        }
        // Both threads use this scope's variables by reference, so they have to be joined before
        // it ends.
        writer.join();
        reader.join();

        EXPECT_TRUE(gone);
        EXPECT_FALSE(p.IsPlugged());
        const sim::VirtualReceiver rx = p.ReceiverSnapshot();
        EXPECT_TRUE(rx.Violations().empty()) << rx.ViolationsText();
        // Request and header are messages 1 and 2, so message 40 is chunk 38, which is lost; 37
        // chunks must have arrived before it.
        EXPECT_GE(rx.Counters().dataChunks, byKnob ? 37u : 20u);
        EXPECT_LT(rx.Flash().firmwareData.size(), 64u * 1024);
        // One removal is reported, however many reads and writes run into the unplug.
        EXPECT_EQ(sink.Events().size(), 1u);
    }
}

TEST(VirtualHidPlatform, ServesCHid) {
    auto p = std::make_shared<VirtualHidPlatform>();
    p->AddDevice("virtual:1", BOOT_VID, LATEST_PID);
    CHid hid(p);
    // Detection picks the boot device as the path to open and just notes that the other one is
    // present; opening relies on the path found here.
    ASSERT_TRUE(hid.DetectDevice());
    EXPECT_EQ(hid.GetDevicePath(), "virtual:0");
    EXPECT_EQ(g_DeviceType.load(), DEVICE_TYPE_BOOT);
    EXPECT_EQ(g_bLatestPresent.load(), 1);
    ASSERT_TRUE(hid.OpenDevicePath());

    // The frame is passed without report id or padding. The receiver records reports of the wrong
    // size, so the empty list below shows that CHid adds both.
    const uint8_t query[] = {0x05, 0x00, 0x16, 0x01, 0x00, 0x04};
    ASSERT_TRUE(hid.WriteHid(query, sizeof query));
    uint8_t buffer[64] = {};
    ASSERT_EQ(hid.ReadHid(buffer, 64), WAIT_OBJECT_0);
    EXPECT_EQ(buffer[0], 0x0B); // the length byte: CHid took the report id off
    // With the report id gone the version word starts at index 8; two of its bytes are enough for
    // 105.
    EXPECT_EQ(buffer[8] | buffer[9] << 8, 105);
    EXPECT_TRUE(p->ReceiverSnapshot().Violations().empty())
        << p->ReceiverSnapshot().ViolationsText();

    p->Unplug();
    // The failed read alone does not give the reason; IsDeviceGone tells that the device was
    // removed.
    EXPECT_EQ(hid.ReadHid(buffer, 64), WAIT_FAILED);
    EXPECT_TRUE(hid.IsDeviceGone());
}
