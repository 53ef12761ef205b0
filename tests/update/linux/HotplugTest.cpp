// Arrival and removal of hidraw nodes reach the owner through the monitor's
// descriptor and a dispatch on the owner's thread.
#include "LinuxHidFixture.h"

namespace {

class HotplugTest : public LinuxHidTest {
protected:
    // Dispatches until the owner has seen `events` events or 3 s have passed.
    void DispatchUntil(std::size_t events) {
        const int fd = platform->NotificationFd();
        const auto start = SteadyClock::now();
        while (owner.arrivals.size() + owner.removals.size() < events && MsSince(start) < 3000) {
            if (WaitReadable(fd, 100))
                platform->DispatchNotifications();
        }
    }
};

TEST_F(HotplugTest, ArrivalAndRemovalReachTheOwnerOnItsThread) {
    CHid hid(platform);
    hid.m_hOwnerWnd = &owner;
    owner.rescanWith = &hid;
    EXPECT_FALSE(hid.DetectDevice()); // the first scan registers
    ASSERT_GE(platform->NotificationFd(), 0);

    PtyDevice receiver(bed, BOOT_VID, BOOT_PID);
    DispatchUntil(1);
    ASSERT_EQ(owner.arrivals, std::vector<std::string>{receiver.Path()});
    EXPECT_EQ(owner.rescanResults, std::vector<bool>{true});
    EXPECT_EQ(hid.GetDevicePath(), receiver.Path());

    receiver.Unplug();
    DispatchUntil(2);
    ASSERT_EQ(owner.removals, std::vector<std::string>{receiver.Path()});
    EXPECT_EQ(owner.rescanResults, (std::vector<bool>{true, false}));

    // Nothing waits now: a dispatch returns at once and reports nothing.
    platform->DispatchNotifications();
    EXPECT_EQ(owner.arrivals.size() + owner.removals.size(), 2u);
}

TEST_F(HotplugTest, EventsAfterUnregisteringAreDropped) {
    ASSERT_TRUE(platform->RegisterNotification(&owner));
    const int fd = platform->NotificationFd();
    ASSERT_TRUE(platform->RegisterNotification(nullptr));
    EXPECT_EQ(platform->NotificationFd(), fd); // a watcher's descriptor stays valid

    PtyDevice receiver(bed, BOOT_VID, BOOT_PID);
    ASSERT_TRUE(WaitReadable(fd, 3000));
    platform->DispatchNotifications();
    EXPECT_TRUE(owner.arrivals.empty());
    EXPECT_FALSE(WaitReadable(fd, 0)); // drained
}

} // namespace
