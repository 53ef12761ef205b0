// update.exe's window on the real HID path: the receiver played by
// wine_hid_host as a fake hidraw node that Wine's HID bus presents as a HID
// device. Found at start, its version shown; unplugged, the window shows it
// absent. Run only through the host (and an X display).
#include <gtest/gtest.h>

#include <cstdio>

#include "WindowFixture.h"
#include "engine/FirmwareImage.h"
#include "hid/windows/WinHidPlatform.h"
#include "res/Language.h"

TEST(UpdateWindowHid, ReceiverFoundThenUnplugged) {
    auto platform = std::make_shared<WinHidPlatform>();
    SetDefaultHidPlatform(platform);
    {
        CUpdateDlg dlg(platform);
        RunWindow(dlg, [](CUpdateDlg& dlg, std::atomic<bool>&) {
            HWND main = dlg.GetSafeHwnd();
            // The version wine_hid_host's receiver answers with.
            const std::wstring version = FormatDeviceVersion(0x00010107);
            EXPECT_TRUE(WaitFor([&] { return ControlText(main, IDC_VERSION_TEXT) == version; }))
                << "shows \"" << testing::PrintToString(ControlText(main, IDC_VERSION_TEXT))
                << "\"";
            EXPECT_TRUE(IsWindowEnabled(dlg.GetDlgItem(IDC_BTN_UPDATE)));
            EXPECT_TRUE(ShowsPicture(main, 28, 88, LANG_BASE_ENGLISH + SKIN_STATE_CONNECTED));

            std::printf("wine-hid-host: unplug\n");
            std::fflush(stdout);
            EXPECT_TRUE(WaitFor([&] { return !IsWindowEnabled(dlg.GetDlgItem(IDC_BTN_UPDATE)); }));
            EXPECT_TRUE(ShowsPicture(main, 28, 88, LANG_BASE_ENGLISH + SKIN_STATE_INSERT));
            EXPECT_EQ(ControlText(main, IDC_VERSION_TEXT), L"");
        });
    }
    SetDefaultHidPlatform(nullptr);
}
