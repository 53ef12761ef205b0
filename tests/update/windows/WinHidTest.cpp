// The Win32 HID platform without a device of ours: device ids, how Win32
// errors are read, and Wine's own HID devices.
#include <gtest/gtest.h>

#include <windows.h>

#include <dbt.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <new>
#include <thread>

#include "hid/windows/WinDeviceNotifier.h"
#include "hid/windows/WinHidHandle.h"
#include "hid/windows/WinHidPlatform.h"

namespace {

TEST(WinHid, UsbDeviceIds) {
    struct Case {
        const wchar_t* id;
        bool ok;
        uint16_t vid, pid;
    };
    const Case cases[] = {
        {L"USB\\VID_1209&PID_320C\\5&1A2B3C&0&2", true, 0x1209, 0x320C},
        {L"USB\\VID_1209&PID_5001", true, 0x1209, 0x5001},
        {L"USB\\VID_abcd&PID_ef01\\x", true, 0xABCD, 0xEF01},
        {L"USB\\VID_12&PID_3\\x", true, 0x0012, 0x0003},     // fewer digits, as %4X reads them
        {L"USB\\VID_120945&PID_320C", true, 0x1209, 0x320C}, // at most four digits
        {L"USB\\VID_1209", false, 0, 0},
        {L"USB\\PID_320C", false, 0, 0},
        {L"USB\\vid_1209&pid_320c", false, 0, 0}, // the prefixes are case-sensitive
        {L"USB\\VID_&PID_320C", false, 0, 0},
        {L"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        UsbDeviceIds ids;
        ASSERT_EQ(ParseUsbDeviceId(c.id, &ids), c.ok);
        if (c.ok) {
            EXPECT_EQ(ids.vendorId, c.vid);
            EXPECT_EQ(ids.productId, c.pid);
        }
    }
    UsbDeviceIds ids;
    EXPECT_FALSE(ParseUsbDeviceId(nullptr, &ids));
}

TEST(WinHid, ErrorsOfAnOpenDevice) {
    // Unplugged while open: never a plain failure that a worker would retry.
    for (DWORD e : {DWORD{ERROR_DEVICE_NOT_CONNECTED}, DWORD{ERROR_DEVICE_REMOVED},
                    DWORD{ERROR_OPERATION_ABORTED}, DWORD{ERROR_ACCESS_DENIED},
                    DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_BAD_COMMAND}, DWORD{433}})
        EXPECT_EQ(WinHidHandle::StatusForError(e), HidIoStatus::Gone) << e;
    // A report the device refused.
    for (DWORD e : {DWORD{ERROR_GEN_FAILURE}, DWORD{ERROR_INVALID_PARAMETER},
                    DWORD{ERROR_INVALID_USER_BUFFER}})
        EXPECT_EQ(WinHidHandle::StatusForError(e), HidIoStatus::Error) << e;
}

TEST(WinHid, ErrorsOfOpening) {
    EXPECT_EQ(WinHidHandle::OpenErrorFor(ERROR_ACCESS_DENIED), HidOpenError::PermissionDenied);
    EXPECT_EQ(WinHidHandle::OpenErrorFor(ERROR_FILE_NOT_FOUND), HidOpenError::NotFound);
    EXPECT_EQ(WinHidHandle::OpenErrorFor(ERROR_DEVICE_NOT_CONNECTED), HidOpenError::NotFound);
    EXPECT_EQ(WinHidHandle::OpenErrorFor(ERROR_SHARING_VIOLATION), HidOpenError::Other);

    WinHidPlatform platform;
    HidOpenError error = HidOpenError::None;
    EXPECT_EQ(platform.Open("\\\\?\\hid#vid_0000&pid_0000#0#{4d1e55b2-f16f-11cf-88cb-"
                            "001111000030}",
                            HidAccess::ReadWrite, &error),
              nullptr);
    EXPECT_EQ(error, HidOpenError::NotFound);
}

TEST(WinHid, ListsTheSystemsHidInterfacesWithTheirIds) {
    WinHidPlatform platform;
    const std::vector<HidInterface> all = platform.ListHidInterfaces();
    // Wine always has a mouse and a keyboard of its own (vendor 845E); on
    // Windows there is at least as much.
    if (std::none_of(all.begin(), all.end(),
                     [](const HidInterface& i) { return i.vendorId == 0x845E; }))
        GTEST_SKIP() << "not under Wine";
    for (const HidInterface& i : all) {
        EXPECT_FALSE(i.path.empty());
        EXPECT_FALSE(i.vendorId == 0 && i.productId == 0) << i.path;
    }
    // The same order each time.
    const std::vector<HidInterface> again = platform.ListHidInterfaces();
    ASSERT_EQ(again.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(again[i].path, all[i].path);
}

// A report write counts as whole at the report's length, or that length
// without the id byte (Wine's HID bus counts so); anything less did not go out.
TEST(WinHid, AReportWriteIsWholeOnlyAtItsLength) {
    struct Case {
        DWORD transferred;
        std::size_t length;
        bool whole;
    } cases[] = {
        {65, 65, true}, {64, 65, true}, {63, 65, false}, {1, 65, false},
        {0, 65, false}, {64, 64, true}, {63, 64, true},  {9, 9, true},
        {7, 9, false},  {0, 1, true},   {0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinHidHandle::WriteCountIsWhole(c.transferred, c.length), c.whole)
            << c.transferred << " of " << c.length;
}

TEST(WinHid, OneLockNamePerDevicePath) {
    const std::string path =
        "\\\\?\\hid#vid_1209&pid_320c#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    std::string upper = path;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::wstring name = WinHidHandle::DeviceLockName(path);
    EXPECT_EQ(WinHidHandle::DeviceLockName(upper), name); // Windows ignores the case of paths
    EXPECT_NE(WinHidHandle::DeviceLockName(path + "x"), name);
    EXPECT_EQ(name.find(L'\\'), std::wstring::npos); // a backslash would name a namespace
    EXPECT_LT(name.size() + 7, static_cast<std::size_t>(MAX_PATH));
}

// The hold as another program meets it: the named lock cannot be taken while
// a handle of this process holds the device, and can once the last has closed.
TEST(WinHid, AHeldDeviceIsBusyForOthersUntilItsLastHandleCloses) {
    WinHidPlatform platform;
    std::unique_ptr<HidHandle> first, second;
    std::string path;
    for (const HidInterface& itf : platform.ListHidInterfaces()) {
        HidOpenError error = HidOpenError::None;
        first = platform.Open(itf.path, HidAccess::Write, &error);
        if (first) {
            path = itf.path;
            break;
        }
    }
    if (!first)
        GTEST_SKIP() << "no HID interface that can be opened";
    HidOpenError error = HidOpenError::None;
    second = platform.Open(path, HidAccess::Write, &error);
    ASSERT_TRUE(second);
    UsbDeviceIds ids;
    EXPECT_TRUE(first->ReadDeviceIds(&ids));

    const std::wstring name = L"Global\\" + WinHidHandle::DeviceLockName(path);
    auto takenByAnother = [&name] {
        HANDLE lock = CreateSemaphoreW(nullptr, 1, 1, name.c_str());
        if (lock == nullptr)
            return false;
        const bool got = WaitForSingleObject(lock, 0) == WAIT_OBJECT_0;
        if (got)
            ReleaseSemaphore(lock, 1, nullptr);
        CloseHandle(lock);
        return got;
    };
    EXPECT_TRUE(takenByAnother());
    ASSERT_EQ(first->HoldExclusive(), HidHold::Held);
    EXPECT_FALSE(takenByAnother());
    EXPECT_EQ(second->HoldExclusive(), HidHold::Held); // this process's own: shared
    first.reset();
    EXPECT_FALSE(takenByAnother());
    second.reset();
    EXPECT_TRUE(takenByAnother());
}

class NullSink : public HidEventSink {
public:
    void OnHidArrival(const std::string&) override {}
    void OnHidRemoval(const std::string&) override {}
};

TEST(WinHid, NotificationRegistrationHoldsAndEnds) {
    WinHidPlatform platform;
    NullSink sink;
    EXPECT_TRUE(platform.RegisterNotification(&sink));
    EXPECT_TRUE(platform.RegisterNotification(&sink)); // again: still one registration
    EXPECT_TRUE(platform.RegisterNotification(nullptr));
    EXPECT_TRUE(platform.RegisterNotification(&sink)); // and a new one after it ended
    EXPECT_TRUE(platform.RegisterNotification(nullptr));
}

class CountingSink : public HidEventSink {
public:
    void OnHidArrival(const std::string&) override { ++calls; }
    void OnHidRemoval(const std::string&) override { ++calls; }
    std::atomic<int> calls{0};
};

// The notifier's window belongs to the thread that registered; the notifier
// may be closed and freed on another. A device message that reaches the window
// afterwards must find no notifier, even when the notifier's memory is reused
// by something that looks like one, and the window must go once its thread
// runs its message loop.
TEST(WinHid, ANotifierClosedOnAnotherThreadIsNeverReachedAgain) {
    CountingSink sink;
    alignas(WinDeviceNotifier) unsigned char storage[sizeof(WinDeviceNotifier)];
    std::promise<HWND> created;
    std::promise<void> freed;
    std::shared_future<void> freedFuture = freed.get_future().share();
    bool windowGone = false;
    std::thread owner([&] {
        auto* notifier = new (storage) WinDeviceNotifier;
        notifier->SetSink(&sink);
        created.set_value(FindWindowExW(HWND_MESSAGE, nullptr, L"VelmorHidNotifier", nullptr));
        freedFuture.wait();
        const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"VelmorHidNotifier", nullptr);
        if (window) {
            DEV_BROADCAST_DEVICEINTERFACE_W arrival{};
            arrival.dbcc_size = sizeof arrival;
            arrival.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                         reinterpret_cast<LPARAM>(&arrival));
        }
        for (int i = 0; i < 1000 && window && IsWindow(window); ++i) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
        }
        windowGone = !window || !IsWindow(window);
    });
    const HWND window = created.get_future().get();
    std::launder(reinterpret_cast<WinDeviceNotifier*>(storage))->~WinDeviceNotifier();
    // The freed memory now holds pointers to a live sink wherever a pointer fits.
    HidEventSink* const reused = &sink;
    for (std::size_t at = 0; at + sizeof reused <= sizeof storage; at += alignof(HidEventSink*))
        std::memcpy(storage + at, &reused, sizeof reused);
    freed.set_value();
    owner.join();
    ASSERT_NE(window, nullptr) << "no notifier window";
    EXPECT_EQ(sink.calls.load(), 0) << "a closed notifier was used";
    EXPECT_TRUE(windowGone) << "the notifier's window outlived it";
}

} // namespace
