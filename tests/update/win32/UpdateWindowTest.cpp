// The Win32 update window under Wine, on its own X display: what it shows in
// each state (screenshots compared pixel for pixel with the pictures at their
// places), a whole update on the virtual receiver driven by clicks, and
// closing at any moment of it. The window runs on the test's main thread; a
// driver thread plays the user.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "ImageBuilder.h"
#include "Language.h"
#include "Session.h"
#include "UpdateDlg.h"
#include "VirtualHidPlatform.h"
#include "WindowFixture.h"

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

// Enter, Escape, Tab, Alt, the arrows and F1 neither close the window nor
// move the focus; the minimise button minimises it.
TEST(UpdateWindowRun, DroppedKeysAndMinimise) {
    CUpdateDlg dlg(Receiver());
    RunWindow(dlg, [](CUpdateDlg& dlg, std::atomic<bool>& ended) {
        HWND main = dlg.GetSafeHwnd();
        HWND update = dlg.GetDlgItem(IDC_BTN_UPDATE);
        SetForegroundWindow(main);
        for (HWND target : {main, update})
            for (WPARAM key :
                 {VK_RETURN, VK_ESCAPE, VK_TAB, VK_MENU, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_F1})
                PostMessageW(target, WM_KEYDOWN, key, 1);
        // Posted after the keys, so handled after them.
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
            uint32_t buttonType;
            int clicked; // control to click, 0: close the prompt
            int answer;
        };
        const Case cases[] = {
            {PROMPT_OK_CANCEL, IDC_BTN_CANCEL, IDCANCEL},
            {PROMPT_OK_CANCEL, IDC_BTN_OK, IDOK},
            {PROMPT_LATEST_FIRMWARE, IDC_BTN_OK, IDOK},
            {PROMPT_OK, 0, IDCANCEL},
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
            if (c.buttonType == PROMPT_OK_CANCEL) {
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

// Closing at any moment of an update: the window ends (within the close
// bound and the driver's patience), every worker is joined, and nothing is
// reported written that was not.
TEST(UpdateWindowRun, ClosingAtAnyMoment) {
    enum class Moment {
        Idle,
        FileDialog,
        Confirmation,
        MidTransfer,
        MidTransferKept,
        SuccessPrompt
    };
    const struct {
        Moment moment;
        const char* name;
    } moments[] = {
        {Moment::Idle, "idle, close button"},
        {Moment::FileDialog, "in the file dialog"},
        {Moment::Confirmation, "at the confirmation"},
        {Moment::MidTransfer, "mid transfer, abort confirmed"},
        {Moment::MidTransferKept, "mid transfer, abort refused, then closed"},
        {Moment::SuccessPrompt, "in the success prompt"},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.name);
        DemoImage demo;
        const bool slow = m.moment == Moment::MidTransfer || m.moment == Moment::MidTransferKept;
        auto receiver = Receiver(true, std::chrono::microseconds(slow ? 3000 : 0));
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
            if (slow) {
                ASSERT_TRUE(WaitFor([&] {
                    return SendMessageW(dlg.GetDlgItem(IDC_PROGRESS), PBM_GETPOS, 0, 0) >= 10;
                }));
                closeWith(true);
                HWND ask = WaitPrompt(main, L"abort");
                ASSERT_NE(ask, nullptr);
                if (m.moment == Moment::MidTransferKept) {
                    Click(GetDlgItem(ask, IDC_BTN_CANCEL));
                    const LRESULT before =
                        SendMessageW(dlg.GetDlgItem(IDC_PROGRESS), PBM_GETPOS, 0, 0);
                    // Still open, and the transfer goes on.
                    EXPECT_TRUE(WaitFor([&] {
                        return SendMessageW(dlg.GetDlgItem(IDC_PROGRESS), PBM_GETPOS, 0, 0) >
                               before;
                    }));
                    EXPECT_FALSE(ended.load());
                    closeWith(false);
                } else {
                    Click(GetDlgItem(ask, IDC_BTN_OK));
                }
                EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
                return;
            }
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
