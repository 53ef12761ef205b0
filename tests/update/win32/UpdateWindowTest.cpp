// The Win32 update window under Wine, on its own X display: what it shows in
// each state (screenshots compared pixel for pixel with the pictures at their
// places), a whole update on the virtual receiver driven by clicks, and
// closing at any moment of it. The window runs on the test's main thread; a
// driver thread plays the user.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "WindowFixture.h"
#include "common/PublicFunc.h"
#include "common/Trace.h"
#include "engine/Session.h"
#include "hid/capture/RecordingHidPlatform.h"
#include "res/Language.h"
#include "sim/ImageBuilder.h"
#include "sim/VirtualHidPlatform.h"
#include "win32/UpdateDlg.h"

#include <shlobj.h>

namespace {

constexpr uint32_t kBack = 0xB4202D; // SKIN_COLOR_BACK as 0xRRGGBB

std::shared_ptr<sim::VirtualHidPlatform> Receiver(bool plugged = true,
                                                  std::chrono::microseconds latency = {}) {
    sim::ReceiverKnobs knobs;
    knobs.reportLatency = latency;
    // These tests are about the window, not the receiver's restart after an
    // update (the session tests cover that).
    knobs.stayInUpdateMode = true;
    return std::make_shared<sim::VirtualHidPlatform>(knobs, plugged);
}

// A folder with a two-section image, made the current one (the file dialog
// opens there).
struct DemoImage {
    std::filesystem::path dir;
    std::filesystem::path image;
    DemoImage() {
        dir = std::filesystem::temp_directory_path() /
              ("velmor-win-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(dir);
        image = dir / "velmor-V1.07.dat";
        EXPECT_TRUE(sim::ImageBuilder::TwoSections(24 * 1024, 8 * 1024, sim::VersionWord(107))
                        .WriteTo(image.string()));
        std::filesystem::current_path(dir);
    }
    ~DemoImage() {
        std::error_code ec;
        std::filesystem::current_path(dir.parent_path(), ec);
        std::filesystem::remove_all(dir, ec);
    }
};

struct WindowSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK MatchMainWindow(HWND window, LPARAM search) {
    auto* s = reinterpret_cast<WindowSearch*>(search);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != s->pid || !IsWindowVisible(window) || !GetDlgItem(window, IDC_GUIDE_TEXT))
        return TRUE;
    s->found = window;
    return FALSE;
}

// The update window of another process, once it shows.
HWND MainWindowOf(DWORD pid) {
    WindowSearch search{pid, nullptr};
    EnumWindows(&MatchMainWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitPrompt(HWND main, const std::wstring& containing = L"") {
    HWND prompt = nullptr;
    WaitFor([&] {
        prompt = FindPrompt(main);
        return prompt &&
               ControlText(prompt, IDC_PROMPT_TEXT).find(containing) != std::wstring::npos;
    });
    return prompt;
}

} // namespace

TEST(UpdateWindowLook, NoReceiverShowsTheInsertPicturesAndDisabledUpdate) {
    CUpdateDlg dlg(Receiver(false));
    RunWindow(dlg, [](CUpdateDlg& dlg, std::atomic<bool>&) {
        HWND main = dlg.GetSafeHwnd();
        RECT client;
        GetClientRect(main, &client);
        EXPECT_EQ(client.right, 420);
        EXPECT_EQ(client.bottom, 327);
        EXPECT_FALSE(IsWindowEnabled(dlg.GetDlgItem(IDC_BTN_UPDATE)));
        EXPECT_EQ(ControlText(main, IDC_VERSION_TEXT), L"");
        wchar_t title[64] = {};
        GetWindowTextW(main, title, 64);
        EXPECT_EQ(std::wstring(title), L"Harlune Tesk Tools V1.0");

        const RECT versionText{267, 93, 372, 107};
        EXPECT_TRUE(ShowsPicture(main, 28, 88, LANG_BASE_ENGLISH + SKIN_STATE_INSERT));
        EXPECT_TRUE(ShowsPicture(main, 222, 88, LANG_BASE_ENGLISH + SKIN_VERSION_IDLE, 0, 0, -1, -1,
                                 &versionText));
        // The empty version text on the dim colour.
        EXPECT_TRUE(ShowsColour(main, 267, 93, 105, 14, 0xC34D57));
        EXPECT_TRUE(ShowsPicture(main, 161, 140, LANG_BASE_ENGLISH + SKIN_UPDATE_DISABLED));
        EXPECT_TRUE(ShowsPicture(main, 381, 4, IDB_MIN_NORMAL));
        EXPECT_TRUE(ShowsPicture(main, 398, 4, IDB_CLOSE_NORMAL));
        // The background's band (but the buttons) and footer.
        EXPECT_TRUE(ShowsPicture(main, 0, 0, LANG_BASE_ENGLISH + SKIN_BACKGROUND, 0, 0, 380, 80));
        EXPECT_TRUE(
            ShowsPicture(main, 0, 300, LANG_BASE_ENGLISH + SKIN_BACKGROUND, 0, 300, 420, 27));
        EXPECT_TRUE(ShowsColour(main, 82, 180, 254, 5, kBack)) << "progress at 0";
    });
}

// What a screen reader is told: each skin control's name (a text the
// owner-drawn buttons and the pictures never draw), and the receiver's state
// and version in words as the state picture's text, following the receiver.
TEST(UpdateWindowLook, ControlsAreNamedForScreenReaders) {
    auto receiver = Receiver();
    CUpdateDlg dlg(receiver);
    RunWindow(dlg, [&](CUpdateDlg& dlg, std::atomic<bool>&) {
        HWND main = dlg.GetSafeHwnd();
        const struct {
            int id;
            const wchar_t* name;
        } named[] = {{IDC_BTN_MINIMIZE, L"Minimise"},
                     {IDC_BTN_CLOSE, L"Close"},
                     {IDC_BTN_UPDATE, L"Update"},
                     {IDC_VERSION_PIC, L"Firmware version"},
                     {IDC_PROGRESS, L"Progress"}};
        for (const auto& n : named)
            EXPECT_EQ(ControlText(main, n.id), n.name) << n.id;
        EXPECT_TRUE(WaitFor([&] {
            return ControlText(main, IDC_STATE_PIC) == L"Receiver connected, firmware V1.05";
        })) << "shown: "
            << WideToUtf8(ControlText(main, IDC_STATE_PIC));
        ASSERT_TRUE(receiver->Unplug());
        EXPECT_TRUE(WaitFor([&] {
            return ControlText(main, IDC_STATE_PIC) ==
                   L"No receiver: plug in the receiver held in its update mode";
        })) << "shown: "
            << WideToUtf8(ControlText(main, IDC_STATE_PIC));
        EXPECT_FALSE(IsWindowEnabled(dlg.GetDlgItem(IDC_BTN_UPDATE)));
        // The pictures are drawn as before, without their texts.
        EXPECT_TRUE(ShowsPicture(main, 28, 88, LANG_BASE_ENGLISH + SKIN_STATE_INSERT));
        EXPECT_TRUE(ShowsPicture(main, 161, 140, LANG_BASE_ENGLISH + SKIN_UPDATE_DISABLED));
        EXPECT_TRUE(ShowsPicture(main, 398, 4, IDB_CLOSE_NORMAL));
    });
}

// A picture the static hands back when the window puts another in its place
// is freed unless it is one of the window's own, which stay for the next
// time; the window and its prompts paint no background under their
// pictures (no flash of the class brush).
TEST(UpdateWindowLook, ReplacedPicturesAreFreedAndNoBackgroundIsErased) {
    auto receiver = Receiver();
    CUpdateDlg dlg(receiver);
    RunWindow(dlg, [&](CUpdateDlg& dlg, std::atomic<bool>&) {
        HWND main = dlg.GetSafeHwnd();
        HDC screen = GetDC(nullptr);
        HBITMAP planted = CreateCompatibleBitmap(screen, 10, 10);
        ReleaseDC(nullptr, screen);
        ASSERT_NE(planted, nullptr);
        // As a picture the static loaded itself: the window never had it.
        SendMessageW(dlg.GetDlgItem(IDC_STATE_PIC), STM_SETIMAGE, IMAGE_BITMAP,
                     reinterpret_cast<LPARAM>(planted));
        ASSERT_TRUE(receiver->Unplug());
        EXPECT_TRUE(WaitFor([&] { return GetObjectType(planted) == 0; })) << "not freed";
        EXPECT_TRUE(ShowsPicture(main, 28, 88, LANG_BASE_ENGLISH + SKIN_STATE_INSERT));
        ASSERT_TRUE(receiver->Plug());
        EXPECT_TRUE(ShowsPicture(main, 28, 88, LANG_BASE_ENGLISH + SKIN_STATE_CONNECTED));
        ASSERT_TRUE(receiver->Unplug());
        EXPECT_TRUE(ShowsPicture(main, 28, 88, LANG_BASE_ENGLISH + SKIN_STATE_INSERT));

        auto untouched = [](HWND window) {
            HDC dc = CreateCompatibleDC(nullptr);
            HDC screenDc = GetDC(nullptr);
            HBITMAP canvas = CreateCompatibleBitmap(screenDc, 8, 8);
            ReleaseDC(nullptr, screenDc);
            HGDIOBJ old = SelectObject(dc, canvas);
            const COLORREF marker = RGB(1, 2, 3);
            SetPixel(dc, 4, 4, marker);
            const LRESULT erased =
                SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            const bool kept = erased != 0 && GetPixel(dc, 4, 4) == marker;
            SelectObject(dc, old);
            DeleteObject(canvas);
            DeleteDC(dc);
            return kept;
        };
        EXPECT_TRUE(untouched(main));
        auto answer =
            std::async(std::launch::async, [&] { return dlg.ShowPrompt(L"Erase?", PROMPT_OK); });
        HWND prompt = WaitPrompt(main, L"Erase?");
        ASSERT_NE(prompt, nullptr);
        EXPECT_TRUE(untouched(prompt));
        Click(GetDlgItem(prompt, IDC_BTN_OK));
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    });
}

// Enter, Escape, Tab, Alt, the arrows and F1 neither close the window nor
// move the focus; the minimise button minimises it.
TEST(UpdateWindowRun, DroppedKeysAndMinimise) {
    CUpdateDlg dlg(Receiver());
    trace::Capture capture;
    RunWindow(dlg, [&](CUpdateDlg& dlg, std::atomic<bool>& ended) {
        HWND main = dlg.GetSafeHwnd();
        HWND update = dlg.GetDlgItem(IDC_BTN_UPDATE);
        SetForegroundWindow(main);
        // The dialog's own keyboard handling would move the focus on Tab and
        // the arrows; where it is shows whether the keys reached it.
        auto focus = [main] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info);
            return info.hwndFocus;
        };
        const HWND focusBefore = focus();
        for (HWND target : {main, update})
            for (WPARAM key :
                 {VK_RETURN, VK_ESCAPE, VK_TAB, VK_MENU, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_F1})
                PostMessageW(target, WM_KEYDOWN, key, 1);
        // Posted after the keys, so handled after them (the window traces it).
        PostMessageW(main, WM_USER + 100, 0x7711, 0);
        ASSERT_TRUE(WaitFor([&] { return capture.HasMessage("wParam=7711 lParam=0\n"); }));
        EXPECT_EQ(focus(), focusBefore);
        Click(dlg.GetDlgItem(IDC_BTN_MINIMIZE));
        ASSERT_TRUE(WaitFor([&] { return IsIconic(main) != 0; }));
        EXPECT_FALSE(ended.load());
        EXPECT_EQ(FindFileDialog(main), nullptr);
        EXPECT_EQ(FindPrompt(main), nullptr);
        PostMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
        EXPECT_TRUE(WaitFor([&] { return IsIconic(main) == 0; }));
        EXPECT_FALSE(ended.load());
    });
}

TEST(UpdateWindowLook, ReceiverShowsVersionHoverAndProgressTiles) {
    CUpdateDlg dlg(Receiver());
    RunWindow(dlg, [](CUpdateDlg& dlg, std::atomic<bool>&) {
        HWND main = dlg.GetSafeHwnd();
        ASSERT_TRUE(WaitFor([&] { return ControlText(main, IDC_VERSION_TEXT) == L"V1.05"; }));
        HWND update = dlg.GetDlgItem(IDC_BTN_UPDATE);
        EXPECT_TRUE(IsWindowEnabled(update));
        const RECT versionText{267, 93, 372, 107};
        EXPECT_TRUE(ShowsPicture(main, 28, 88, LANG_BASE_ENGLISH + SKIN_STATE_CONNECTED));
        EXPECT_TRUE(ShowsPicture(main, 222, 88, LANG_BASE_ENGLISH + SKIN_VERSION_ACTIVE, 0, 0, -1,
                                 -1, &versionText));
        EXPECT_TRUE(ShowsPicture(main, 161, 140, LANG_BASE_ENGLISH + SKIN_UPDATE_NORMAL));

        // The pointer over the button, then off it.
        SendMessageW(update, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
        EXPECT_TRUE(ShowsPicture(main, 161, 140, LANG_BASE_ENGLISH + SKIN_UPDATE_HOVER));
        SendMessageW(update, WM_MOUSEMOVE, 0, MAKELPARAM(-5, -5));
        EXPECT_TRUE(ShowsPicture(main, 161, 140, LANG_BASE_ENGLISH + SKIN_UPDATE_NORMAL));

        // One tile per 1/28 of the range, from the bar's left; the rest stays
        // the background.
        const Pixels tile = ResourcePicture(IDB_PROGRESS_TILE);
        for (int pos : {3, 4, 50, 99, 100}) {
            SCOPED_TRACE("position " + std::to_string(pos));
            dlg.SetProgressPos(pos); // as a worker calls it
            const int tiles = pos * 28 / 100;
            for (int i = 0; i < tiles; ++i)
                EXPECT_TRUE(ShowsPicture(main, 82 + i * 9, 180, IDB_PROGRESS_TILE));
            const int end = 82 + tiles * tile.width;
            EXPECT_TRUE(ShowsColour(main, end, 180, 336 - end, 5, kBack));
            EXPECT_TRUE(ShowsColour(main, 82, 183, 254, 2, kBack));
        }
        dlg.SetProgressPos(0);
        EXPECT_TRUE(ShowsColour(main, 82, 180, 254, 5, kBack));
    });
}

TEST(UpdateWindowLook, PromptsShowTheirPicturesAndAnswer) {
    CUpdateDlg dlg(Receiver());
    RunWindow(dlg, [](CUpdateDlg& dlg, std::atomic<bool>&) {
        HWND main = dlg.GetSafeHwnd();
        struct Case {
            PromptButtons buttonType;
            int clicked; // control to click, 0: close the prompt
            PromptAnswer answer;
        };
        const Case cases[] = {
            {PROMPT_OK_CANCEL, IDC_BTN_CANCEL, PromptAnswer::Cancel},
            {PROMPT_OK_CANCEL, IDC_BTN_OK, PromptAnswer::Ok},
            {PROMPT_LATEST_FIRMWARE, IDC_BTN_OK, PromptAnswer::Ok},
            {PROMPT_OK, 0, PromptAnswer::Cancel},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE("button type " + std::to_string(c.buttonType));
            const std::wstring text = L"\n   Question " + std::to_wstring(c.buttonType) + L"   \n";
            auto answer =
                std::async(std::launch::async, [&] { return dlg.ShowPrompt(text, c.buttonType); });
            HWND prompt = WaitPrompt(main, text);
            ASSERT_NE(prompt, nullptr);
            RECT at;
            GetWindowRect(prompt, &at);
            // The main window sits at the screen's corner: the prompt goes
            // over the centred place.
            const WindowPoint want = PromptPosition({0, 0, 420, 327}, GetSystemMetrics(SM_CXSCREEN),
                                                    GetSystemMetrics(SM_CYSCREEN));
            EXPECT_EQ(at.left, want.x);
            EXPECT_EQ(at.top, want.y);
            EXPECT_EQ(at.right - at.left, 300);
            EXPECT_EQ(at.bottom - at.top, 127);

            // The background above the text and below the buttons.
            EXPECT_TRUE(ShowsPicture(prompt, 0, 0, IDB_PROMPT_BACK, 0, 0, 300, 26));
            EXPECT_TRUE(ShowsPicture(prompt, 0, 113, IDB_PROMPT_BACK, 0, 113, 300, 14));
            EXPECT_EQ(ControlText(prompt, IDC_BTN_OK), L"OK");
            if (c.buttonType == PROMPT_OK_CANCEL) {
                EXPECT_EQ(ControlText(prompt, IDC_BTN_CANCEL), L"Cancel");
                EXPECT_TRUE(ShowsPicture(prompt, 60, 90, LANG_BASE_ENGLISH + SKIN_OK_NORMAL));
                EXPECT_TRUE(ShowsPicture(prompt, 170, 90, LANG_BASE_ENGLISH + SKIN_CANCEL_NORMAL));
            } else {
                EXPECT_TRUE(ShowsPicture(prompt, 214, 90, LANG_BASE_ENGLISH + SKIN_OK_NORMAL));
                EXPECT_EQ(GetDlgItem(prompt, IDC_BTN_CANCEL), nullptr);
            }
            if (c.clicked)
                Click(GetDlgItem(prompt, c.clicked));
            else
                PostMessageW(prompt, WM_CLOSE, 0, 0);
            ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            EXPECT_EQ(answer.get(), c.answer);
        }
    });
}

// A prompt belongs to the window (owned: no taskbar button of its own, stays
// above it) and opens over it by the offset rule, unless that would put it
// partly off the work area: then in the middle of the work area. A minimised
// window is restored first.
TEST(UpdateWindowLook, PromptsOpenOverTheirWindowOnTheScreen) {
    CUpdateDlg dlg(Receiver());
    RunWindow(dlg, [](CUpdateDlg& dlg, std::atomic<bool>&) {
        HWND main = dlg.GetSafeHwnd();
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        const POINT workCentre{work.left + (work.right - work.left - 300) / 2,
                               work.top + (work.bottom - work.top - 127) / 2};
        const struct {
            const char* name;
            POINT window;
            bool minimise;
            POINT want;
        } cases[] = {
            {"moved", {200, 150}, false, {260, 275}},
            {"minimised", {200, 150}, true, {260, 275}},
            {"near the bottom right", {work.right - 400, work.bottom - 200}, false, workCentre},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SetWindowPos(main, nullptr, c.window.x, c.window.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            if (c.minimise) {
                PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
                ASSERT_TRUE(WaitFor([&] { return IsIconic(main) != 0; }));
            }
            auto answer = std::async(std::launch::async,
                                     [&] { return dlg.ShowPrompt(L"Where am I?", PROMPT_OK); });
            HWND prompt = WaitPrompt(main, L"Where am I?");
            ASSERT_NE(prompt, nullptr);
            EXPECT_EQ(GetWindow(prompt, GW_OWNER), main);
            EXPECT_FALSE(IsIconic(main));
            RECT at;
            GetWindowRect(prompt, &at);
            EXPECT_EQ(at.left, c.want.x);
            EXPECT_EQ(at.top, c.want.y);
            EXPECT_GE(at.left, work.left);
            EXPECT_GE(at.top, work.top);
            EXPECT_LE(at.right, work.right);
            EXPECT_LE(at.bottom, work.bottom);
            Click(GetDlgItem(prompt, IDC_BTN_OK));
            ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            EXPECT_EQ(answer.get(), PromptAnswer::Ok);
        }
    });
}

// One prompt at a time: a second worker's prompt waits while the first is
// open (nothing opens over it), then shows; each worker gets its own answer.
TEST(UpdateWindowRun, APromptWaitsForTheOpenOne) {
    CUpdateDlg dlg(Receiver());
    trace::Capture capture;
    RunWindow(dlg, [&](CUpdateDlg& dlg, std::atomic<bool>&) {
        HWND main = dlg.GetSafeHwnd();
        auto first = std::async(std::launch::async,
                                [&] { return dlg.ShowPrompt(L"first", PROMPT_OK_CANCEL); });
        HWND prompt = WaitPrompt(main, L"first");
        ASSERT_NE(prompt, nullptr);
        auto second = std::async(std::launch::async,
                                 [&] { return dlg.ShowPrompt(L"second", PROMPT_OK_CANCEL); });
        ASSERT_TRUE(WaitFor([&] { return capture.HasMessage("prompt waits for the one open\n"); }));
        // Whatever the second call makes exists once a message posted now
        // has been handled (the window traces it); a dialog shows only once
        // its loop is idle, so hidden ones count too.
        PostMessageW(main, WM_USER + 100, 0x7701, 0);
        ASSERT_TRUE(WaitFor([&] { return capture.HasMessage("wParam=7701 lParam=0\n"); }));
        EXPECT_EQ(CountPrompts(false), 1);
        EXPECT_EQ(FindPrompt(main), prompt);
        Click(GetDlgItem(prompt, IDC_BTN_OK));
        // The first's loop ends once the second is answered (it lies below
        // the second's); the user sees only the second now.
        HWND next = WaitPrompt(main, L"second");
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(CountPrompts(), 1);
        Click(GetDlgItem(next, IDC_BTN_CANCEL));
        ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(first.get(), PromptAnswer::Ok);
        EXPECT_EQ(second.get(), PromptAnswer::Cancel);
    });
}

TEST(UpdateWindowRun, WholeDemoUpdateByClicks) {
    DemoImage demo;
    auto receiver = Receiver();
    CUpdateDlg dlg(receiver);
    RunWindow(dlg, [&](CUpdateDlg& dlg, std::atomic<bool>& ended) {
        HWND main = dlg.GetSafeHwnd();
        Click(dlg.GetDlgItem(IDC_BTN_UPDATE));
        HWND files = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (files = FindFileDialog(main)) != nullptr; }));
        EXPECT_FALSE(IsWindowEnabled(dlg.GetDlgItem(IDC_BTN_UPDATE)));
        ASSERT_TRUE(ChooseFile(files, demo.image.wstring()));

        HWND confirm = WaitPrompt(main, L"V1.07");
        ASSERT_NE(confirm, nullptr);
        Click(GetDlgItem(confirm, IDC_BTN_OK));

        HWND success = WaitPrompt(main, L"Firmware upgraded successful!");
        ASSERT_NE(success, nullptr);
        EXPECT_EQ(SendMessageW(dlg.GetDlgItem(IDC_PROGRESS), PBM_GETPOS, 0, 0), 100);
        EXPECT_TRUE(ShowsPicture(main, 82 + 27 * 9, 180, IDB_PROGRESS_TILE));
        Click(GetDlgItem(success, IDC_BTN_OK));

        ASSERT_TRUE(WaitFor([&] { return dlg.WorkersFinished() && g_bUpdateOver == 1; }));
        EXPECT_EQ(GetSessionResult().outcome, SessionOutcome::Succeeded);
        const sim::VirtualReceiver state = receiver->ReceiverSnapshot();
        EXPECT_TRUE(state.SessionCompleted());
        EXPECT_TRUE(state.Violations().empty()) << state.ViolationsText();
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(dlg.GetDlgItem(IDC_BTN_UPDATE)) != 0; }));

        Click(dlg.GetDlgItem(IDC_BTN_CLOSE));
        EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
    });
}

// An image named on the command line or dropped on the window is taken as
// the file dialog's answer: no dialog opens, Update runs, the image's version
// is confirmed and the image written.
TEST(UpdateWindowRun, AnImageGivenOrDroppedIsTakenAsIfChosen) {
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "command line");
        DemoImage demo;
        auto receiver = Receiver();
        CUpdateDlg dlg(receiver);
        if (!dropped)
            dlg.ChooseImage(demo.image.wstring());
        RunWindow(
            dlg,
            [&](CUpdateDlg& dlg, std::atomic<bool>&) {
                HWND main = dlg.GetSafeHwnd();
                if (dropped) {
                    ASSERT_TRUE(WaitFor([&] { return dlg.WorkersFinished(); }));
                    const std::wstring name = demo.image.wstring();
                    const SIZE_T bytes = sizeof(DROPFILES) + (name.size() + 2) * sizeof(wchar_t);
                    HGLOBAL drop = GlobalAlloc(GHND, bytes);
                    auto* files = static_cast<DROPFILES*>(GlobalLock(drop));
                    files->pFiles = sizeof(DROPFILES);
                    files->fWide = TRUE;
                    name.copy(reinterpret_cast<wchar_t*>(files + 1), name.size());
                    GlobalUnlock(drop);
                    PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
                }
                HWND confirm = WaitPrompt(main, L"V1.07");
                ASSERT_NE(confirm, nullptr);
                EXPECT_EQ(FindFileDialog(main), nullptr);
                Click(GetDlgItem(confirm, IDC_BTN_OK));
                HWND success = WaitPrompt(main, L"Firmware upgraded successful!");
                ASSERT_NE(success, nullptr);
                Click(GetDlgItem(success, IDC_BTN_OK));
                ASSERT_TRUE(WaitFor([&] { return dlg.WorkersFinished(); }));
                EXPECT_EQ(GetSessionResult().outcome, SessionOutcome::Succeeded);
                EXPECT_TRUE(receiver->ReceiverSnapshot().SessionCompleted());
            },
            false);
    }
}

// Closing at any moment of an update outside the write (closes during the
// write: ClosesDuringAWriteAskByEveryRoute): the window ends at once (within
// the close bound and the driver's patience), every worker is joined, and
// nothing is reported written that was not.
TEST(UpdateWindowRun, ClosingAtAnyMoment) {
    enum class Moment { Idle, FileDialog, Confirmation, SuccessPrompt };
    const struct {
        Moment moment;
        const char* name;
    } moments[] = {
        {Moment::Idle, "idle, close button"},
        {Moment::FileDialog, "in the file dialog"},
        {Moment::Confirmation, "at the confirmation"},
        {Moment::SuccessPrompt, "in the success prompt"},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.name);
        DemoImage demo;
        auto receiver = Receiver();
        CUpdateDlg dlg(receiver);
        RunWindow(dlg, [&](CUpdateDlg& dlg, std::atomic<bool>& ended) {
            HWND main = dlg.GetSafeHwnd();
            auto closeWith = [&](bool button) {
                if (button)
                    Click(dlg.GetDlgItem(IDC_BTN_CLOSE));
                else
                    PostMessageW(main, WM_CLOSE, 0, 0);
            };
            if (m.moment == Moment::Idle) {
                closeWith(true);
                EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
                return;
            }
            Click(dlg.GetDlgItem(IDC_BTN_UPDATE));
            HWND files = nullptr;
            ASSERT_TRUE(WaitFor([&] { return (files = FindFileDialog(main)) != nullptr; }));
            if (m.moment == Moment::FileDialog) {
                closeWith(false);
                EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
                return;
            }
            ASSERT_TRUE(ChooseFile(files, demo.image.wstring()));
            HWND confirm = WaitPrompt(main, L"V1.07");
            ASSERT_NE(confirm, nullptr);
            if (m.moment == Moment::Confirmation) {
                closeWith(false);
                EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
                return;
            }
            Click(GetDlgItem(confirm, IDC_BTN_OK));
            HWND success = WaitPrompt(main, L"Firmware upgraded successful!");
            ASSERT_NE(success, nullptr);
            closeWith(false);
            EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
        });
        EXPECT_TRUE(dlg.WorkersFinished());
        if (m.moment != Moment::SuccessPrompt && m.moment != Moment::Idle) {
            EXPECT_NE(GetSessionResult().outcome, SessionOutcome::Succeeded);
        }
        EXPECT_TRUE(receiver->ReceiverSnapshot().Violations().empty());
    }
}

// The sleep and shut-down calls the window makes, as a test sees them.
class RecordedPowerCalls : public PowerCalls {
public:
    EXECUTION_STATE SetExecutionState(EXECUTION_STATE state) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_state = state;
        return ES_CONTINUOUS;
    }
    BOOL CreateShutdownReason(HWND window, const wchar_t* reason) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_reasons[window] = reason;
        return TRUE;
    }
    BOOL DestroyShutdownReason(HWND window) override {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_reasons.erase(window) == 1;
    }
    // Sleep held off and a reason given for the window.
    bool Holding(HWND window) const {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_reasons.find(window);
        return m_state == (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) && found != m_reasons.end() &&
               !found->second.empty();
    }
    // Nothing held any more (after something was).
    bool Released() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_state == ES_CONTINUOUS && m_reasons.empty();
    }

private:
    mutable std::mutex m_lock;
    EXECUTION_STATE m_state = 0;
    std::map<HWND, std::wstring> m_reasons;
};

// Overlapping holds (a session overtaken by the next ends after that one
// began) last until the last is released.
TEST(WriteHold, LastsUntilEveryTakeIsReleased) {
    RecordedPowerCalls calls;
    HWND window = reinterpret_cast<HWND>(0x1234);
    {
        WriteHold hold(calls);
        hold.Take(window, L"writing");
        hold.Take(window, L"writing");
        hold.Release();
        EXPECT_TRUE(calls.Holding(window));
        hold.Release();
        EXPECT_TRUE(calls.Released());
        hold.Release(); // one too many does not go below nothing
        hold.Take(window, L"writing");
        EXPECT_TRUE(calls.Holding(window));
    }
    EXPECT_TRUE(calls.Released()) << "the window's end lets go";
}

// While image data is being written every close asks the abort question,
// whichever way it comes (the close button; WM_CLOSE from the window
// manager; the system menu's and the taskbar's SC_CLOSE; Alt+F4), and a
// second close while it is open adds no second question. Cancel keeps the
// window and the write goes on; OK ends both. Meanwhile the machine does not
// sleep and a log-off or shut-down is refused with a reason, until the
// session ends.
TEST(UpdateWindowRun, ClosesDuringAWriteAskByEveryRoute) {
    enum class Route { CloseButton, CloseMessage, SystemMenu, AltF4 };
    const struct {
        Route route;
        const char* name;
    } routes[] = {
        {Route::CloseButton, "close button"},
        {Route::CloseMessage, "WM_CLOSE"},
        {Route::SystemMenu, "SC_CLOSE"},
        {Route::AltF4, "Alt+F4"},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.name);
        DemoImage demo;
        auto receiver = Receiver(true, std::chrono::microseconds(3000));
        RecordedPowerCalls power;
        trace::Capture capture;
        CUpdateDlg dlg(receiver, power);
        RunWindow(dlg, [&](CUpdateDlg& dlg, std::atomic<bool>& ended) {
            HWND main = dlg.GetSafeHwnd();
            HWND progress = dlg.GetDlgItem(IDC_PROGRESS);
            auto closeIt = [&] {
                switch (r.route) {
                case Route::CloseButton:
                    Click(dlg.GetDlgItem(IDC_BTN_CLOSE));
                    break;
                case Route::CloseMessage:
                    PostMessageW(main, WM_CLOSE, 0, 0);
                    break;
                case Route::SystemMenu:
                    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
                    break;
                case Route::AltF4:
                    PostMessageW(main, WM_SYSKEYDOWN, VK_F4, (1 << 29) | 1);
                    break;
                }
            };
            EXPECT_NE(SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
            Click(dlg.GetDlgItem(IDC_BTN_UPDATE));
            HWND files = nullptr;
            ASSERT_TRUE(WaitFor([&] { return (files = FindFileDialog(main)) != nullptr; }));
            ASSERT_TRUE(ChooseFile(files, demo.image.wstring()));
            HWND confirm = WaitPrompt(main, L"V1.07");
            ASSERT_NE(confirm, nullptr);
            Click(GetDlgItem(confirm, IDC_BTN_OK));
            ASSERT_TRUE(WaitFor([&] { return SendMessageW(progress, PBM_GETPOS, 0, 0) >= 10; }));
            EXPECT_TRUE(power.Holding(main));
            EXPECT_EQ(SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);

            closeIt();
            HWND ask = WaitPrompt(main, L"will you abort it?");
            ASSERT_NE(ask, nullptr);
            closeIt();
            // The second close (and what it posts on) has been handled once
            // messages posted after it have been: the window traces them.
            for (unsigned round = 1; round <= 3; ++round) {
                PostMessageW(main, WM_USER + 100, 0x7700 + round, 0);
                char line[40];
                std::snprintf(line, sizeof line, "wParam=%x lParam=0\n", 0x7700 + round);
                ASSERT_TRUE(WaitFor([&] { return capture.HasMessage(line); }));
            }
            EXPECT_EQ(CountPrompts(false), 1);
            // Data goes on after the refusal: counted as the session traces
            // each chunk sent, which no short state can hide.
            auto chunksSent = [&] {
                const std::string text = capture.Text();
                int n = 0;
                for (std::size_t at = 0;
                     (at = text.find("SET_FIRMWARE_DATA read_pos", at)) != std::string::npos; ++at)
                    ++n;
                return n;
            };
            Click(GetDlgItem(ask, IDC_BTN_CANCEL));
            ASSERT_TRUE(WaitFor([&] { return FindPrompt(main) == nullptr; }));
            const int before = chunksSent();
            EXPECT_TRUE(WaitFor([&] { return chunksSent() > before; }));
            EXPECT_FALSE(ended.load());

            closeIt();
            ask = WaitPrompt(main, L"will you abort it?");
            ASSERT_NE(ask, nullptr);
            Click(GetDlgItem(ask, IDC_BTN_OK));
            EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
        });
        EXPECT_TRUE(dlg.WorkersFinished());
        EXPECT_NE(GetSessionResult().outcome, SessionOutcome::Succeeded);
        EXPECT_TRUE(power.Released());
        EXPECT_TRUE(receiver->ReceiverSnapshot().Violations().empty());
    }
}

// The sleep and shut-down hold ends with the session, not with the window.
TEST(UpdateWindowRun, AWholeWriteHoldsOffSleepAndShutDownUntilItEnds) {
    DemoImage demo;
    auto receiver = Receiver(true, std::chrono::microseconds(1000));
    RecordedPowerCalls power;
    CUpdateDlg dlg(receiver, power);
    RunWindow(dlg, [&](CUpdateDlg& dlg, std::atomic<bool>& ended) {
        HWND main = dlg.GetSafeHwnd();
        Click(dlg.GetDlgItem(IDC_BTN_UPDATE));
        HWND files = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (files = FindFileDialog(main)) != nullptr; }));
        ASSERT_TRUE(ChooseFile(files, demo.image.wstring()));
        HWND confirm = WaitPrompt(main, L"V1.07");
        ASSERT_NE(confirm, nullptr);
        Click(GetDlgItem(confirm, IDC_BTN_OK));
        HWND success = WaitPrompt(main, L"Firmware upgraded successful!");
        ASSERT_NE(success, nullptr);
        Click(GetDlgItem(success, IDC_BTN_OK));
        EXPECT_TRUE(WaitFor([&] { return power.Released(); }));
        EXPECT_NE(SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
        EXPECT_FALSE(ended.load());
        // No write: the close does not ask.
        Click(dlg.GetDlgItem(IDC_BTN_CLOSE));
        EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
    });
}

// --record takes any file name, also one the ANSI code page cannot spell.
TEST(Recording, TakesAnyFileName) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("velmor-rec-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / L"r\u00e9cord-\u8a18\u9332.hidcap";
    std::string error;
    auto recording = capture::WrapForRecording(Receiver(), WideToUtf8(file.wstring()), &error);
    ASSERT_NE(recording, nullptr) << error;
    recording.reset();
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// update.exe as a user starts it, with --language: each set's title, guide
// and pictures (the footer of the background names the tool in the set's
// language), the receiver of the demo found. A picture of each window is
// left beside the test program (update-window-LANG.bmp).
TEST(UpdateWindowLanguage, EachLanguageSetShowsItsTexts) {
    std::wstring program;
    if (const char* list = std::getenv("VELMOR_WIN_EXES")) {
        for (std::string rest = list; !rest.empty();) {
            const std::size_t bar = rest.find('|');
            const std::string exe = rest.substr(0, bar);
            rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
            if (exe.size() >= 11 && exe.compare(exe.size() - 11, 11, "/update.exe") == 0)
                program = Utf8ToWide(exe);
        }
    }
    ASSERT_FALSE(program.empty()) << "VELMOR_WIN_EXES names update.exe";
    // Beside the test program: the other cases leave the current folder elsewhere.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::filesystem::path shots = std::filesystem::path(self).parent_path();
    const struct {
        const wchar_t* option;
        int base;
        const wchar_t* title;
        SIZE update;
    } sets[] = {
        {L"en", LANG_BASE_ENGLISH, L"Harlune Tesk Tools V1.0", {100, 28}},
        {L"ja",
         LANG_BASE_JAPANESE,
         L"Harlune Velmor\u30ec\u30b7\u30fc\u30d0\u30fc\u30c4\u30fc\u30eb V1.0",
         {100, 28}},
        {L"zh", LANG_BASE_CHINESE, L"Harlune Tesk Tools V1.0", {110, 32}},
    };
    for (const auto& set : sets) {
        SCOPED_TRACE(WideToUtf8(set.option));
        std::wstring command =
            L"\"" + program + L"\" --demo --language " + std::wstring(set.option);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &process));
        HWND main = nullptr;
        EXPECT_TRUE(WaitFor([&] { return (main = MainWindowOf(process.dwProcessId)) != nullptr; }))
            << "update.exe showed no window";
        if (main) {
            // The demo receiver found and its version shown.
            EXPECT_TRUE(WaitFor([&] { return ControlText(main, IDC_VERSION_TEXT) == L"V1.05"; }));
            wchar_t title[128] = {};
            GetWindowTextW(main, title, 128);
            EXPECT_EQ(std::wstring(title), set.title);
            EXPECT_EQ(ControlText(main, IDC_GUIDE_TEXT), LoadStringById(set.base + IDS_GUIDE));
            RECT update{};
            GetClientRect(GetDlgItem(main, IDC_BTN_UPDATE), &update);
            EXPECT_EQ(update.right, set.update.cx);
            EXPECT_EQ(update.bottom, set.update.cy);
            EXPECT_TRUE(ShowsPicture(main, 28, 88, set.base + SKIN_STATE_CONNECTED));
            EXPECT_TRUE(ShowsPicture(main, 161, 140, set.base + SKIN_UPDATE_NORMAL));
            EXPECT_TRUE(ShowsPicture(main, 0, 300, set.base + SKIN_BACKGROUND, 0, 300, 420, 27));
            Sleep(200); // the last change painted
            EXPECT_TRUE(SaveBmp(
                Screenshot(main),
                (shots / (L"update-window-" + std::wstring(set.option) + L".bmp")).wstring()));
            PostMessageW(main, WM_CLOSE, 0, 0);
        }
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
        DWORD status = 1;
        GetExitCodeProcess(process.hProcess, &status);
        EXPECT_EQ(status, 0u);
        if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

// The resources every program carries: no elevation (Windows elevates a
// program named "update" without a manifest), common controls 6, long paths,
// per-monitor DPI awareness, the version block; update.exe also its icon and
// window templates.
TEST(WindowsPrograms, CarryManifestAndVersion) {
    const char* list = std::getenv("VELMOR_WIN_EXES");
    ASSERT_NE(list, nullptr);
    std::string rest = list;
    int programs = 0;
    while (!rest.empty()) {
        const std::size_t bar = rest.find('|');
        const std::string exe = rest.substr(0, bar);
        rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
        SCOPED_TRACE(exe);
        ++programs;
        HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr);
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        ASSERT_NE(found, nullptr);
        const std::string manifest(
            static_cast<const char*>(LockResource(LoadResource(module, found))),
            SizeofResource(module, found));
        for (const char* want : {"level=\"asInvoker\"", "Microsoft.Windows.Common-Controls",
                                 "\"6.0.0.0\"", "<longPathAware", "PerMonitorV2"})
            EXPECT_NE(manifest.find(want), std::string::npos) << want;
        EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)), nullptr);
        if (exe.find("update.exe") != std::string::npos) {
            EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(IDI_MAIN), MAKEINTRESOURCEW(14)),
                      nullptr);
            EXPECT_NE(
                FindResourceW(module, MAKEINTRESOURCEW(IDD_UPDATE_DIALOG), MAKEINTRESOURCEW(5)),
                nullptr);
        }
        FreeLibrary(module);
    }
    EXPECT_GE(programs, 4);
}
