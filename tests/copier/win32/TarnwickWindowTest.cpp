// Tarnwick.exe's dialog under Wine, driven by a user on another thread. The
// prefix has two removable drives, E: and F: (run-with-gamepad-drives.sh):
// unlabelled for TarnwickWindow, labelled V1_05 and V2_10 (two gamepads) for
// TarnwickWithGamepads.
#include "CopierTestSupport.h"
#include "DialogUser.h"
#include "core/TarnwickTexts.h"
#include "win32/TarnwickWinDlg.h"
#include "windows/WinText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

using namespace copier_test;

namespace {

// Built once and shared by every test, so a test that needs a damaged image changes a copy.
// Version 1.5 is what the dialog later shows as "V1.05".
const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> image =
        MakeImage({.nLength = 30000, .nMajor = 1, .nMinor = 5});
    return image;
}

fs::path Root(wchar_t cDrive) {
    return fs::path(std::wstring(1, cDrive) + L":\\");
}

// Empties the drives, labels left.
void ClearDrives() {
    for (wchar_t cDrive : {L'E', L'F'}) {
        // With an error code, opening a drive that cannot be read yields the end iterator: the
        // loop is skipped and nothing is thrown.
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(Root(cDrive), ec))
            if (entry.path().filename() != ".windows-label")
                fs::remove_all(entry.path(), ec);
    }
}

std::wstring Text(HWND dlg, int nId) {
    return ControlText(dlg, nId);
}

std::wstring Wide(const std::string& str) {
    return tarnwick::WideFromUtf8(str);
}

// Each reading is nStep seconds after the one before: a step of 3 gives 3, 6, 9. fetch_add returns
// the old value, hence the second addition. The counter is shared, so copies of the clock go on
// from one another instead of each starting at 0, and atomic, so they may be read on different
// threads.
tarnwick::SecondsClock FixedStepClock(int64_t nStep) {
    auto pNow = std::make_shared<std::atomic<int64_t>>(0);
    return [pNow, nStep] { return pNow->fetch_add(nStep) + nStep; };
}

// The dialog's message boxes have the caption "Tarnwick"; the file dialog has another.
bool IsMessageBox(HWND dialog) {
    wchar_t szCaption[32] = {};
    GetWindowTextW(dialog, szCaption, 32);
    return std::wstring(szCaption) == L"Tarnwick";
}

HWND MessageBoxOf(HWND dlg) {
    return FindOwnedDialog(dlg, IsMessageBox);
}

// Waits for the message box, returns its text and presses OK.
std::wstring AnswerMessage(HWND dlg) {
    HWND box = nullptr;
    if (!WaitFor([&] { return (box = MessageBoxOf(dlg)) != nullptr; }))
        return L"(no message box)";
    // Read before OK is pressed, as the text is gone once the box closes.
    const std::wstring strText = ControlText(box, 0xFFFF);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // Waits until the box is gone, so that a following call cannot find this one again and take it
    // for the next message.
    WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); });
    return strText;
}

// Runs the dialog on this thread until it closes; script plays the user once
// it shows. The dialog is closed after the script if it still runs.
void RunDialog(CTarnwickDlg& dlg, const std::function<void(HWND)>& script,
               const std::wstring& strFile = {}) {
    // The dialog needs its message loop on the calling thread, so the script runs on a second one.
    // A failed ASSERT in the script returns from the script only; the WM_CLOSE after it still ends
    // the dialog, and DoModal returns.
    std::atomic<bool> ended{false};
    std::thread user([&] {
        HWND hwnd = nullptr;
        if (WaitFor([&] { return (hwnd = dlg.GetSafeHwnd()) != nullptr && IsWindowVisible(hwnd); }))
            script(hwnd);
        else
            ADD_FAILURE() << "the dialog did not come up";
        if (HWND still = dlg.GetSafeHwnd(); !ended && still)
            PostMessageW(still, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(dlg.DoModal(strFile), IDOK);
    ended = true;
    // Scripts capture the test's locals by reference, so the thread must have ended before this
    // function returns.
    user.join();
}

// Types the path into the path box as one change.
void TypePath(HWND dlg, const std::wstring& strPath) {
    // SendMessage returns only when the dialog's thread has handled the text and the change it
    // sets off. Callers can therefore look at the version, checksum and Update button right away,
    // but a message box opened on the way holds them here until it is answered.
    SendMessageW(GetDlgItem(dlg, IDC_FILE_PATH), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(strPath.c_str()));
}

bool Enabled(HWND dlg, int nId) {
    return IsWindowEnabled(GetDlgItem(dlg, nId)) != FALSE;
}

// Counts a control's turns to disabled as they happen (EnableWindow sends
// WM_ENABLE), so that a short one cannot be missed between two looks.
class DisableCounter {
public:
    // A window procedure is a plain function without an object, so the old procedure and the count
    // are static. Only one counter may exist at a time: a second would overwrite the procedure the
    // first one has to call and put back.
    explicit DisableCounter(HWND control) : m_hControl(control) {
        s_previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
    }
    // Must run while the control still exists; the scripts ensure this by keeping the counter as a
    // local, gone before the dialog is closed.
    ~DisableCounter() {
        SetWindowLongPtrW(m_hControl, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s_previous));
    }
    int Count() const { return s_disables.load(); }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        // wParam is FALSE when the window is being disabled and TRUE when it is enabled, so only
        // the turns to disabled count.
        if (message == WM_ENABLE && !wParam)
            ++s_disables;
        // Every message goes on to the old procedure, so the button paints, clicks and enables as
        // before.
        return CallWindowProcW(s_previous, hwnd, message, wParam, lParam);
    }
    HWND m_hControl;
    static inline WNDPROC s_previous = nullptr;
    static inline std::atomic<int> s_disables{0};
};

void SaveShot(HWND dlg, const std::wstring& name) {
    Sleep(200); // the last change painted
    EXPECT_TRUE(SaveBmp(Screenshot(dlg), name)) << "cannot write the screenshot";
}

// The drives outlast a single test, so they are emptied on both sides of it: before, against
// leftovers of a run that was cut short, and after, for whatever runs next. The firmware file lies
// in a temporary folder, so copying it to a drive never meets the source itself.
class TarnwickWindow : public testing::Test {
protected:
    void SetUp() override {
        ClearDrives();
        // Spaces, an ampersand and a name beyond the ANSI code page: the path reaches the copy
        // as it was chosen.
        m_image = m_dir.Path() / L"固件 & v1 (pad).dat";
        WriteFile(m_image, Image());
    }
    void TearDown() override { ClearDrives(); }

    TempDir m_dir;
    fs::path m_image;
};

// Same set-up under a suite name of its own, because these tests need drives labelled as gamepads.
// On unlabelled drives Update ends in the message that there is no gamepad drive.
class TarnwickWithGamepads : public TarnwickWindow {};

} // namespace

// The template's controls, in dialog units: ids, or the label's text.
struct TemplateControl {
    // Used to find the control when pszLabel is null; labels carry -1 here and are found by their
    // text.
    int nId;
    const wchar_t* pszLabel;
    int x, y, cx, cy;
};

TEST_F(TarnwickWindow, LayoutFollowsTheTemplateAndStartsEmpty) {
    const TemplateControl controls[] = {
        {IDC_FILE_PATH, nullptr, 84, 19, 433, 14},
        {IDC_BTN_OPEN, nullptr, 535, 19, 50, 14},
        {IDC_CHECKSUM, nullptr, 84, 41, 40, 8},
        {IDC_FIRMWARE_VERSION, nullptr, 84, 59, 28, 8},
        {IDC_DRIVE_ROOT, nullptr, 84, 79, 40, 8},
        {IDC_GAMEPAD_VERSION, nullptr, 84, 98, 28, 8},
        {IDC_RESULT, nullptr, 158, 80, 295, 27},
        {IDC_BTN_UPDATE, nullptr, 283, 121, 50, 16},
        {-1, L"File:", 15, 19, 21, 14},
        {-1, L"CheckSum:", 15, 41, 37, 8},
        {-1, L"Version:", 15, 59, 33, 8},
        {-1, L"Drive:", 15, 79, 25, 8},
        {-1, L"Gamepad Version:", 15, 98, 65, 8},
    };
    CTarnwickDlg dlg;
    RunDialog(dlg, [&](HWND hwnd) {
        wchar_t szCaption[32] = {};
        GetWindowTextW(hwnd, szCaption, 32);
        EXPECT_STREQ(szCaption, L"Tarnwick");

        // The template's font (9 points) at the run's DPI, which the dialog
        // units follow.
        if (const char* dpi = std::getenv("VELMOR_DPI")) {
            LOGFONTW font{};
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof font,
                       &font);
            // A negative height means character height without internal leading. At 96 DPI, 9
            // points give MulDiv(9, 96, 72) = 12, so -12 is expected; at 144 DPI it is -18.
            EXPECT_EQ(font.lfHeight, -MulDiv(9, std::atoi(dpi), 72));
        } else {
            ADD_FAILURE() << "VELMOR_DPI names the LogPixels of the run's Wine prefix";
        }
        // The client area in dialog units. MapDialogRect turns them into pixels using this
        // dialog's own font, so the expected size follows the DPI without a table of pixel values.
        RECT size{0, 0, 602, 154};
        MapDialogRect(hwnd, &size);
        RECT client{};
        GetClientRect(hwnd, &client);
        EXPECT_EQ(client.right, size.right);
        EXPECT_EQ(client.bottom, size.bottom);

        // Centred on the desktop.
        RECT window{};
        RECT desktop{};
        GetWindowRect(hwnd, &window);
        GetWindowRect(GetDesktopWindow(), &desktop);
        // The desktop window starts at 0, so half its right edge is its centre. One pixel of slack
        // covers the rounding when a size is odd.
        EXPECT_NEAR((window.left + window.right) / 2, desktop.right / 2, 1);
        EXPECT_NEAR((window.top + window.bottom) / 2, desktop.bottom / 2, 1);

        HDC dc = GetDC(hwnd);
        // Text is measured with the font selected into the DC, so the dialog's font has to go in
        // before any label width is taken; the old one goes back before the release.
        HGDIOBJ hOld =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
        for (const TemplateControl& control : controls) {
            SCOPED_TRACE(control.pszLabel ? tarnwick::Utf8FromWide(control.pszLabel)
                                          : std::to_string(control.nId));
            // The template gives position and size, a RECT holds edges: the Open button at x 535
            // with width 50 ends at 585.
            RECT want{control.x, control.y, control.x + control.cx, control.y + control.cy};
            MapDialogRect(hwnd, &want);
            HWND hControl = control.pszLabel
                                ? FindWindowExW(hwnd, nullptr, L"Static", control.pszLabel)
                                : GetDlgItem(hwnd, control.nId);
            ASSERT_NE(hControl, nullptr);
            RECT got{};
            GetWindowRect(hControl, &got);
            // GetWindowRect gives screen coordinates while the template counts from the client
            // area; the RECT is converted as its two corner points.
            MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&got), 2);
            EXPECT_EQ(got.top, want.top);
            EXPECT_EQ(got.bottom, want.bottom);
            if (!control.pszLabel) {
                EXPECT_EQ(got.left, want.left);
                EXPECT_EQ(got.right, want.right);
                continue;
            }
            // A label may grow where the font standing in for the template's is wider, and
            // then shows its whole text: to the right, or both ways when centred.
            EXPECT_LE(got.left, want.left);
            EXPECT_GE(got.right, want.right);
            if (GetWindowLongW(hControl, GWL_STYLE) & SS_CENTER)
                EXPECT_NEAR(got.left + got.right, want.left + want.right, 1);
            else
                EXPECT_EQ(got.left, want.left);
            SIZE text{};
            GetTextExtentPoint32W(dc, control.pszLabel, static_cast<int>(wcslen(control.pszLabel)),
                                  &text);
            EXPECT_LE(text.cx, got.right - got.left) << "the label is cut";
        }
        SelectObject(dc, hOld);
        ReleaseDC(hwnd, dc);

        for (int nId : {IDC_FIRMWARE_VERSION, IDC_DRIVE_ROOT, IDC_GAMEPAD_VERSION, IDC_CHECKSUM,
                        IDC_RESULT, IDC_FILE_PATH})
            EXPECT_EQ(Text(hwnd, nId), L"") << nId;
        EXPECT_FALSE(Enabled(hwnd, IDC_BTN_UPDATE));
        EXPECT_TRUE(Enabled(hwnd, IDC_BTN_OPEN));
        // tarnwick-window.bmp at 96 dpi, tarnwick-window-dpiN.bmp at another.
        const char* dpi = std::getenv("VELMOR_DPI");
        // A run at 144 DPI writes tarnwick-window-dpi144.bmp, so runs at several resolutions do
        // not overwrite each other's picture.
        SaveShot(hwnd, dpi && std::atoi(dpi) != 96
                           ? L"tarnwick-window-dpi" + std::to_wstring(std::atoi(dpi)) + L".bmp"
                           : std::wstring(L"tarnwick-window.bmp"));
    });
}

TEST_F(TarnwickWithGamepads, TheScanShowsTheLaterGamepadDrive) {
    CTarnwickDlg dlg;
    RunDialog(dlg, [&](HWND hwnd) {
        // Nothing is clicked: the dialog finds the drives by itself, so the test can only wait.
        // Both drives qualify, E: as V1_05 and F: as V2_10, and the one listed last stays on show.
        EXPECT_TRUE(WaitFor([&] { return Text(hwnd, IDC_GAMEPAD_VERSION) == L"V2.10"; }, 10000));
        EXPECT_EQ(Text(hwnd, IDC_DRIVE_ROOT), L"F:\\");
        SaveShot(hwnd, L"tarnwick-gamepad-drives.bmp");
    });
}

// The result rule: a copy that ends in under 3 seconds was refused by the gamepad.
TEST_F(TarnwickWithGamepads, UpdateCopiesOntoEveryGamepadDriveAndShowsTheResult) {
    // Two successive readings lie one step apart, so 3 sits exactly on the limit and counts as
    // success, while 2 falls just under it.
    const struct {
        int64_t nClockStep;
        const char* pszResultStart;
    } rows[] = {
        {3, tarnwick::kResultSuccess},
        {2, tarnwick::kResultCheckModel},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.nClockStep);
        // SetUp runs once for both rows. Without this, files left by the first row would satisfy
        // the comparison in the second even if nothing had been copied.
        ClearDrives();
        CTarnwickDlg dlg(FixedStepClock(row.nClockStep));
        RunDialog(dlg, [&](HWND hwnd) {
            TypePath(hwnd, m_image.wstring());
            EXPECT_EQ(Text(hwnd, IDC_FIRMWARE_VERSION), L"V1.05");
            EXPECT_EQ(Text(hwnd, IDC_CHECKSUM).size(), 8u);
            ASSERT_TRUE(Enabled(hwnd, IDC_BTN_UPDATE));
            DisableCounter disables(GetDlgItem(hwnd, IDC_BTN_UPDATE));
            // The static count carries over from the row before, so only a rise above this value
            // shows that Update was disabled this time.
            const int before = disables.Count();
            Click(GetDlgItem(hwnd, IDC_BTN_UPDATE));
            // Update goes down while the copy runs and up again after it.
            EXPECT_TRUE(WaitFor([&] { return disables.Count() > before; }));
            // Has to follow the wait for the disabling: Update is still enabled just after the
            // click, so alone this could pass before the copy began.
            EXPECT_TRUE(WaitFor([&] { return Enabled(hwnd, IDC_BTN_UPDATE); }));
            const std::wstring strResult = Text(hwnd, IDC_RESULT);
            // rfind with position 0 can match only at the start, so this is a "starts with" test;
            // whatever follows the fixed part of the result is left open.
            EXPECT_EQ(strResult.rfind(Wide(row.pszResultStart), 0), 0u)
                << tarnwick::Utf8FromWide(strResult);
            // Holds for the refused row too: that verdict comes from the elapsed time alone, and
            // the whole file is on both drives either way.
            for (wchar_t cDrive : {L'E', L'F'})
                EXPECT_EQ(ReadFile(Root(cDrive) / m_image.filename()), Image()) << char(cDrive);
            SaveShot(hwnd, row.nClockStep >= 3 ? L"tarnwick-copied.bmp" : L"tarnwick-refused.bmp");
        });
    }
}

TEST_F(TarnwickWindow, FileNamedOnTheCommandLineIsChosenAndChecked) {
    CTarnwickDlg dlg;
    RunDialog(
        dlg,
        [&](HWND hwnd) {
            // The window may be visible before the named file has been read, so the version is
            // waited for; path and button are looked at after it.
            EXPECT_TRUE(WaitFor([&] { return Text(hwnd, IDC_FIRMWARE_VERSION) == L"V1.05"; }));
            EXPECT_EQ(Text(hwnd, IDC_FILE_PATH), m_image.wstring());
            EXPECT_TRUE(Enabled(hwnd, IDC_BTN_UPDATE));
        },
        m_image.wstring());
}

TEST_F(TarnwickWindow, BadPathTellsAndTakesUpdateAway) {
    std::vector<uint8_t> bad = Image();
    // One changed byte is enough for the firmware check to turn the image down.
    bad[12] = 'Q';
    const fs::path broken = m_dir.Path() / L"broken.dat";
    WriteFile(broken, bad);
    CTarnwickDlg dlg;
    RunDialog(dlg, [&](HWND hwnd) {
        TypePath(hwnd, m_image.wstring());
        // Starts from an accepted file, so that the bad path has an enabled button, a version and
        // a checksum to take away.
        ASSERT_TRUE(Enabled(hwnd, IDC_BTN_UPDATE));

        // The message box comes while the path box's change is handled: the user answers it
        // from here.
        std::future<void> typed = std::async(
            std::launch::async, [&] { TypePath(hwnd, (m_dir.Path() / L"missing.dat").wstring()); });
        EXPECT_EQ(AnswerMessage(hwnd).rfind(
                      L"Can't open the file:\n" + (m_dir.Path() / L"missing.dat").wstring(), 0),
                  0u);
        // Returns once the change has been handled to its end, after the box was answered;
        // checking the controls earlier would race with the dialog.
        typed.get();
        EXPECT_FALSE(Enabled(hwnd, IDC_BTN_UPDATE));
        EXPECT_EQ(Text(hwnd, IDC_FIRMWARE_VERSION), L"");
        EXPECT_EQ(Text(hwnd, IDC_CHECKSUM), L"");

        typed = std::async(std::launch::async, [&] { TypePath(hwnd, broken.wstring()); });
        EXPECT_EQ(AnswerMessage(hwnd).rfind(L"Firmware is invalid, please check the file!\n", 0),
                  0u);
        typed.get();
        EXPECT_FALSE(Enabled(hwnd, IDC_BTN_UPDATE));

        TypePath(hwnd, m_image.wstring());
        EXPECT_TRUE(Enabled(hwnd, IDC_BTN_UPDATE));
        TypePath(hwnd, L""); // clearing the box takes everything back
        EXPECT_FALSE(Enabled(hwnd, IDC_BTN_UPDATE));
        EXPECT_EQ(Text(hwnd, IDC_FIRMWARE_VERSION), L"");
        EXPECT_EQ(Text(hwnd, IDC_CHECKSUM), L"");
    });
}

TEST_F(TarnwickWindow, OpenChoosesAndChecksTheFile) {
    CTarnwickDlg dlg;
    RunDialog(dlg, [&](HWND hwnd) {
        Click(GetDlgItem(hwnd, IDC_BTN_OPEN));
        HWND files = nullptr;
        // The file dialog is recognised by elimination, as the dialog owned by the window that is
        // not captioned "Tarnwick".
        ASSERT_TRUE(WaitFor([&] {
            return (files = FindOwnedDialog(hwnd, [](HWND w) { return !IsMessageBox(w); })) !=
                   nullptr;
        }));
        ASSERT_TRUE(ChooseFile(files, m_image.wstring()));
        EXPECT_TRUE(WaitFor([&] { return Text(hwnd, IDC_FIRMWARE_VERSION) == L"V1.05"; }));
        EXPECT_EQ(Text(hwnd, IDC_FILE_PATH), m_image.wstring());
        EXPECT_TRUE(Enabled(hwnd, IDC_BTN_UPDATE));
    });
}

TEST_F(TarnwickWindow, UpdateWithoutGamepadDriveTellsTheUser) {
    CTarnwickDlg dlg;
    RunDialog(dlg, [&](HWND hwnd) {
        TypePath(hwnd, m_image.wstring());
        Click(GetDlgItem(hwnd, IDC_BTN_UPDATE));
        EXPECT_EQ(AnswerMessage(hwnd), Wide(tarnwick::kMsgNoGamepadDrive));
        // Update has to come back after the message, so that the user can plug in a gamepad and
        // try again.
        EXPECT_TRUE(WaitFor([&] { return Enabled(hwnd, IDC_BTN_UPDATE); }));
        EXPECT_EQ(Text(hwnd, IDC_RESULT), L"");
    });
}

TEST_F(TarnwickWithGamepads, CloseWaitsUntilTheCopyHasItsResult) {
    std::promise<void> started;
    // The writer is called for each drive, and setting a promise twice throws, so only the first
    // call signals.
    std::atomic<bool> bStartedOnce{false};
    std::promise<void> release;
    // Shared, because the calls for both drives wait on it and a plain future gives its result
    // only once.
    std::shared_future<void> released = release.get_future().share();
    const tarnwick::DriveWriter systemWriter = tarnwick::SystemDriveAccess().writer(false);
    CTarnwickDlg dlg(FixedStepClock(3),
                     [&](const std::vector<uint8_t>& image, const std::string& strSource,
                         const tarnwick::GamepadDrive& drive, const tarnwick::SecondsClock& clock) {
                         if (!bStartedOnce.exchange(true))
                             started.set_value(); // the first drive
                         released.wait();
                         return systemWriter(image, strSource, drive, clock);
                     });
    std::atomic<bool> closed{false};
    RunDialog(dlg, [&](HWND hwnd) {
        TypePath(hwnd, m_image.wstring());
        Click(GetDlgItem(hwnd, IDC_BTN_UPDATE));
        // The close request must meet a copy under way, so it waits until a writer has been
        // entered and is held there.
        started.get_future().wait();
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        // EXPECT, not ASSERT, up to the release: leaving the script early would keep the writer
        // waiting, the dialog would go on refusing to close, and DoModal would not return.
        EXPECT_TRUE(
            WaitFor([&] { return Text(hwnd, IDC_RESULT) == Wide(tarnwick::kNoticePleaseWait); }));
        EXPECT_TRUE(IsWindowVisible(hwnd));
        release.set_value();
        // The copy has ended when Update takes clicks again; only then may the window close.
        EXPECT_TRUE(WaitFor([&] { return Enabled(hwnd, IDC_BTN_UPDATE); }));
        EXPECT_EQ(Text(hwnd, IDC_RESULT), Wide(tarnwick::kResultSuccess));
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        // RunDialog posts a WM_CLOSE of its own after the script, so whether this one was enough
        // has to be recorded here.
        closed = WaitFor([&] { return dlg.GetSafeHwnd() == nullptr; });
    });
    EXPECT_TRUE(closed) << "the dialog did not close once the copy had ended";
    for (wchar_t cDrive : {L'E', L'F'})
        EXPECT_EQ(ReadFile(Root(cDrive) / m_image.filename()), Image()) << char(cDrive);
}
