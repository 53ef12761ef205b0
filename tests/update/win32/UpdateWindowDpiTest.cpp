// The Win32 update window at its monitor's DPI (the Wine prefix's LogPixels,
// VELMOR_DPI: 96, 144 or 192), what it leaves behind after many prompts, and
// what update.exe does when it cannot show its window or has no console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <vector>

#include "WindowFixture.h"
#include "common/PublicFunc.h"
#include "engine/FirmwareImage.h"
#include "res/Language.h"
#include "sim/ImageBuilder.h"
#include "sim/VirtualHidPlatform.h"
#include "win32/Console.h"
#include "win32/WinSkin.h"

namespace {

std::shared_ptr<sim::VirtualHidPlatform> Receiver() {
    sim::ReceiverKnobs knobs;
    knobs.stayInUpdateMode = true;
    return std::make_shared<sim::VirtualHidPlatform>(knobs, true);
}

// The DPI the run's Wine prefix was set to; 0 when the run does not say.
UINT RunDpi() {
    const char* dpi = std::getenv("VELMOR_DPI");
    return dpi ? static_cast<UINT>(std::atoi(dpi)) : 0;
}

// Pictures of the window are left beside the test program.
std::filesystem::path ShotPath(const std::wstring& name) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path() / name;
}

HWND WaitPrompt(HWND main, const std::wstring& text) {
    HWND prompt = nullptr;
    WaitFor([&] {
        prompt = FindPrompt(main);
        return prompt && ControlText(prompt, IDC_PROMPT_TEXT) == text;
    });
    return prompt;
}

RECT PlaceIn(HWND parent, HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The height of the control's font.
LONG FontHeight(HWND control) {
    LOGFONTW font{};
    auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    if (handle == nullptr || GetObjectW(handle, sizeof font, &font) == 0)
        return 0;
    return font.lfHeight;
}

// The text, in the control's font and wrapped to its width, fits the control.
testing::AssertionResult TextFits(HWND control, UINT format) {
    RECT client{};
    GetClientRect(control, &client);
    const std::wstring text = [&] {
        std::wstring t(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
        t.resize(static_cast<std::size_t>(
            GetWindowTextW(control, t.data(), static_cast<int>(t.size()))));
        return t;
    }();
    HDC dc = GetDC(control);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT needed{0, 0, client.right, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | format);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    if (needed.bottom <= client.bottom && needed.right <= client.right)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the text needs " << needed.right << " x " << needed.bottom << ", its control is "
           << client.right << " x " << client.bottom << ": " << WideToUtf8(text);
}

// The prompt's text lies inside the prompt above its buttons, whole.
testing::AssertionResult TextInsidePrompt(HWND prompt) {
    HWND text = GetDlgItem(prompt, IDC_PROMPT_TEXT);
    RECT client{};
    GetClientRect(prompt, &client);
    const RECT place = PlaceIn(prompt, text);
    const RECT ok = PlaceIn(prompt, GetDlgItem(prompt, IDC_BTN_OK));
    if (place.left < 0 || place.top < 0 || place.right > client.right || place.bottom > ok.top)
        return testing::AssertionFailure()
               << "the text's control (" << place.left << ", " << place.top << ") - ("
               << place.right << ", " << place.bottom << ") is not inside the prompt ("
               << client.right << " x " << client.bottom << ") above its buttons (" << ok.top
               << ")";
    return TextFits(text, DT_CENTER);
}

// Every text the engine shows in a prompt, in the chosen language.
std::vector<std::wstring> PromptTexts() {
    return {FormatFileVersionPrompt(sim::VersionWord(107), 105),
            CloseConfirmationText(),
            LoadLangString(IDS_UPDATE_SUCCESS),
            LoadLangString(IDS_UPDATE_FAILED),
            LoadLangString(IDS_UPDATE_FAILED_BOOT),
            LoadLangString(IDS_OPEN_FILE_ERROR),
            LoadLangString(IDS_ALREADY_LATEST),
            L"The receiver is in use by another program (an update or a version query).\n\n"
            L"Wait until it has finished, then press Update again."};
}

// The window's pictures at their places of dpi, compared with the skin
// pictures scaled to it.
void ExpectSkinAt(HWND main, UINT dpi) {
    auto s = [dpi](int v) { return ScaleToDpi(v, dpi); };
    auto at = [&](int x, int y, int id) {
        return ShowsPixels(main, s(x), s(y), SkinPixels(id, dpi), id);
    };
    const RECT versionText{s(267), s(93), s(267) + s(105), s(93) + s(14)};
    EXPECT_TRUE(at(28, 88, LANG_BASE_ENGLISH + SKIN_STATE_CONNECTED));
    EXPECT_TRUE(ShowsPixels(main, s(222), s(88),
                            SkinPixels(LANG_BASE_ENGLISH + SKIN_VERSION_ACTIVE, dpi),
                            SKIN_VERSION_ACTIVE, 0, 0, -1, -1, &versionText));
    EXPECT_TRUE(at(161, 140, LANG_BASE_ENGLISH + SKIN_UPDATE_NORMAL));
    EXPECT_TRUE(at(381, 4, IDB_MIN_NORMAL));
    EXPECT_TRUE(at(398, 4, IDB_CLOSE_NORMAL));
    const Pixels background = SkinPixels(LANG_BASE_ENGLISH + SKIN_BACKGROUND, dpi);
    EXPECT_TRUE(ShowsPixels(main, 0, 0, background, SKIN_BACKGROUND, 0, 0, s(380), s(80)));
    EXPECT_TRUE(ShowsPixels(main, 0, s(300), background, SKIN_BACKGROUND, 0, s(300), s(420),
                            s(327) - s(300)));
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, s(420));
    EXPECT_EQ(client.bottom, s(327));
    EXPECT_EQ(FontHeight(GetDlgItem(main, IDC_VERSION_TEXT)), -s(12));
    EXPECT_TRUE(TextFits(GetDlgItem(main, IDC_GUIDE_TEXT), 0));
}

} // namespace

// The window, its pictures, places, fonts and progress tiles and every
// prompt grow with the DPI; each prompt's text stays whole inside it, above
// its buttons. Pictures of the window and of a prompt are left beside the
// test program (update-window-dpiN.bmp, update-prompt-dpiN.bmp).
TEST(UpdateWindowDpi, WindowAndPromptsScaleWithTheDpi) {
    const UINT dpi = RunDpi();
    ASSERT_NE(dpi, 0u) << "VELMOR_DPI names the LogPixels of the run's Wine prefix";
    auto s = [dpi](int v) { return ScaleToDpi(v, dpi); };
    CUpdateDlg dlg(Receiver());
    RunWindow(dlg, [&](CUpdateDlg& dlg, std::atomic<bool>&) {
        HWND main = dlg.GetSafeHwnd();
        ASSERT_EQ(WindowDpi(main), dpi);
        ASSERT_TRUE(WaitFor([&] { return ControlText(main, IDC_VERSION_TEXT) == L"V1.05"; }));
        ExpectSkinAt(main, dpi);

        // Each tile at its scaled place (where the next one starts, the
        // next one's picture).
        const Pixels tile = SkinPixels(IDB_PROGRESS_TILE, dpi);
        dlg.SetProgressPos(50);
        for (int i = 0; i < 14; ++i)
            EXPECT_TRUE(ShowsPixels(main, s(82) + s(i * 9), s(180), tile, IDB_PROGRESS_TILE, 0, 0,
                                    i == 13 ? -1 : s((i + 1) * 9) - s(i * 9)))
                << "tile " << i;
        Sleep(200); // the last change painted
        const std::wstring suffix = L"-dpi" + std::to_wstring(dpi) + L".bmp";
        EXPECT_TRUE(SaveBmp(Screenshot(main), ShotPath(L"update-window" + suffix).wstring()));
        dlg.SetProgressPos(0);

        bool first = true;
        for (const std::wstring& text : PromptTexts()) {
            SCOPED_TRACE(WideToUtf8(text));
            auto answer = std::async(std::launch::async,
                                     [&] { return dlg.ShowPrompt(text, PROMPT_OK_CANCEL); });
            HWND prompt = WaitPrompt(main, text);
            ASSERT_NE(prompt, nullptr);
            RECT window{};
            GetWindowRect(prompt, &window);
            EXPECT_EQ(window.right - window.left, s(300));
            EXPECT_EQ(window.bottom - window.top, s(127));
            EXPECT_TRUE(TextInsidePrompt(prompt));
            if (first) {
                const Pixels back = SkinPixels(IDB_PROMPT_BACK, dpi);
                EXPECT_TRUE(ShowsPixels(prompt, 0, 0, back, IDB_PROMPT_BACK, 0, 0, s(300), s(26)));
                EXPECT_TRUE(ShowsPixels(prompt, 0, s(113), back, IDB_PROMPT_BACK, 0, s(113), s(300),
                                        s(127) - s(113)));
                EXPECT_TRUE(ShowsPixels(prompt, s(60), s(90),
                                        SkinPixels(LANG_BASE_ENGLISH + SKIN_OK_NORMAL, dpi),
                                        SKIN_OK_NORMAL));
                EXPECT_TRUE(ShowsPixels(prompt, s(170), s(90),
                                        SkinPixels(LANG_BASE_ENGLISH + SKIN_CANCEL_NORMAL, dpi),
                                        SKIN_CANCEL_NORMAL));
                Sleep(200);
                EXPECT_TRUE(
                    SaveBmp(Screenshot(prompt), ShotPath(L"update-prompt" + suffix).wstring()));
                first = false;
            }
            Click(GetDlgItem(prompt, IDC_BTN_CANCEL));
            ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            EXPECT_EQ(answer.get(), PromptAnswer::Cancel);
        }
    });
}

// Moved to a monitor of another scale (WM_DPICHANGED with the rectangle
// Windows suggests), the window takes that rectangle and lays itself out,
// pictures and fonts, at the new DPI; back on the first one it looks as it
// did, pixel for pixel. A prompt does the same.
TEST(UpdateWindowDpi, FollowsItsWindowToAMonitorOfAnotherScale) {
    const UINT dpi = RunDpi();
    ASSERT_NE(dpi, 0u) << "VELMOR_DPI names the LogPixels of the run's Wine prefix";
    const UINT other = dpi == 96 ? 144 : 96;
    CUpdateDlg dlg(Receiver());
    RunWindow(dlg, [&](CUpdateDlg& dlg, std::atomic<bool>&) {
        HWND main = dlg.GetSafeHwnd();
        ASSERT_TRUE(WaitFor([&] { return ControlText(main, IDC_VERSION_TEXT) == L"V1.05"; }));
        for (const UINT to : {other, dpi}) {
            SCOPED_TRACE("to " + std::to_string(to) + " dpi");
            RECT suggested{20, 10, 20 + ScaleToDpi(420, to), 10 + ScaleToDpi(327, to)};
            SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(to, to),
                         reinterpret_cast<LPARAM>(&suggested));
            RECT window{};
            GetWindowRect(main, &window);
            EXPECT_EQ(window.left, 20);
            EXPECT_EQ(window.top, 10);
            ExpectSkinAt(main, to);
        }
        // A prompt moved to the other monitor follows it too.
        auto answer =
            std::async(std::launch::async, [&] { return dlg.ShowPrompt(L"Moved", PROMPT_OK); });
        HWND prompt = WaitPrompt(main, L"Moved");
        ASSERT_NE(prompt, nullptr);
        auto s = [other](int v) { return ScaleToDpi(v, other); };
        RECT suggested{30, 40, 30 + s(300), 40 + s(127)};
        SendMessageW(prompt, WM_DPICHANGED, MAKEWPARAM(other, other),
                     reinterpret_cast<LPARAM>(&suggested));
        RECT window{};
        GetWindowRect(prompt, &window);
        EXPECT_EQ(window.left, 30);
        EXPECT_EQ(window.right - window.left, s(300));
        EXPECT_EQ(window.bottom - window.top, s(127));
        EXPECT_TRUE(TextInsidePrompt(prompt));
        EXPECT_TRUE(ShowsPixels(prompt, s(214), s(90),
                                SkinPixels(LANG_BASE_ENGLISH + SKIN_OK_NORMAL, other),
                                SKIN_OK_NORMAL));
        EXPECT_TRUE(ShowsPixels(prompt, 0, 0, SkinPixels(IDB_PROMPT_BACK, other), IDB_PROMPT_BACK,
                                0, 0, s(300), s(26)));
        Click(GetDlgItem(prompt, IDC_BTN_OK));
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    });
}

// In each language set, at the run's DPI: the guide whole inside its panel
// (the Japanese one is the longest) and every prompt's text whole inside its
// prompt, each in a font that asks for the set's character set, so that a
// system without the named face picks one that has the script.
TEST(UpdateWindowDpi, EachLanguageSetsTextsFitAndAskForItsScript) {
    const struct {
        uint16_t language;
        BYTE charset;
    } sets[] = {{LANG_ID_ENGLISH_US, DEFAULT_CHARSET},
                {LANG_ID_JAPANESE, SHIFTJIS_CHARSET},
                {LANG_ID_CHINESE_PRC, GB2312_CHARSET}};
    auto charset = [](HWND control) {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
                   &font);
        return font.lfCharSet;
    };
    for (const auto& set : sets) {
        SCOPED_TRACE("language " + std::to_string(set.language));
        SetLanguageIdForTesting(set.language);
        CUpdateDlg dlg(Receiver());
        RunWindow(dlg, [&](CUpdateDlg& dlg, std::atomic<bool>&) {
            HWND main = dlg.GetSafeHwnd();
            HWND guide = GetDlgItem(main, IDC_GUIDE_TEXT);
            EXPECT_TRUE(TextFits(guide, 0));
            EXPECT_EQ(charset(guide), set.charset);
            for (const std::wstring& text : PromptTexts()) {
                SCOPED_TRACE(WideToUtf8(text));
                auto answer = std::async(std::launch::async,
                                         [&] { return dlg.ShowPrompt(text, PROMPT_OK_CANCEL); });
                HWND prompt = WaitPrompt(main, text);
                ASSERT_NE(prompt, nullptr);
                EXPECT_TRUE(TextInsidePrompt(prompt));
                EXPECT_EQ(charset(GetDlgItem(prompt, IDC_PROMPT_TEXT)), set.charset);
                Click(GetDlgItem(prompt, IDC_BTN_OK));
                ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            }
        });
    }
    SetLanguageIdForTesting(LANG_ID_ENGLISH_US);
}

namespace {

// GDI objects of this process. Windows counts them; Wine does not
// (GetGuiResources answers 0), but it takes a handle's table index alone
// (high word 0) for that object's handle, so every live index answers its
// type.
int GdiObjects() {
    if (const DWORD count = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); count != 0)
        return static_cast<int>(count);
    int count = 0;
    for (UINT_PTR index = 1; index < 0x10000; ++index)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0)
            ++count;
    return count;
}

BOOL CALLBACK CountWindow(HWND window, LPARAM count) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t name[8] = {};
    GetClassNameW(window, name, 8);
    // Not the input method's window, which the system gives each thread
    // with windows.
    if (pid == GetCurrentProcessId() && std::wstring(name) != L"IME") {
        ++*reinterpret_cast<int*>(count);
        EnumChildWindows(window, &CountWindow, count);
    }
    return TRUE;
}

// The windows of this process, top-level and children (Wine counts no USER
// objects either).
int UserWindows() {
    int count = 0;
    EnumWindows(&CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// A count once it has stayed the same for a while (the window paints with
// objects of the moment).
int Settled(int (*count)()) {
    int last = count();
    for (int i = 0; i < 50; ++i) {
        Sleep(100);
        const int now = count();
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

} // namespace

// 200 prompts, one after another, leave as many GDI objects (pictures, fonts,
// brushes) and windows as there were before them. The counters are seen to
// count a font, a bitmap, a brush and a window left behind.
TEST(UpdateWindowRun, TwoHundredPromptsLeaveNoObjectsBehind) {
    CUpdateDlg dlg(Receiver());
    RunWindow(dlg, [&](CUpdateDlg& dlg, std::atomic<bool>&) {
        HWND main = dlg.GetSafeHwnd();
        auto prompt = [&](int i) {
            const std::wstring text = L"Prompt " + std::to_wstring(i);
            auto answer = std::async(std::launch::async, [&] {
                return dlg.ShowPrompt(text, i % 2 ? PROMPT_OK_CANCEL : PROMPT_OK);
            });
            HWND shown = WaitPrompt(main, text);
            if (shown)
                Click(GetDlgItem(shown, IDC_BTN_OK));
            return shown != nullptr &&
                   answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
                   answer.get() == PromptAnswer::Ok;
        };
        // The skin's pictures are loaded once, by the first prompts; the
        // system's caches (fonts, device contexts) fill in the first few.
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(prompt(i));
        const int gdi = Settled(&GdiObjects);
        const int windows = Settled(&UserWindows);
        ASSERT_GT(gdi, 0);

        HDC screen = GetDC(nullptr);
        HGDIOBJ left[] = {CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial"),
                          CreateCompatibleBitmap(screen, 4, 4), CreateSolidBrush(RGB(1, 2, 3))};
        ReleaseDC(nullptr, screen);
        HWND leftWindow = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 4, 4, nullptr, nullptr,
                                          nullptr, nullptr);
        EXPECT_EQ(Settled(&GdiObjects), gdi + 3);
        EXPECT_EQ(Settled(&UserWindows), windows + 1);
        for (HGDIOBJ object : left)
            DeleteObject(object);
        DestroyWindow(leftWindow);

        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(prompt(i)) << "prompt " << i;
        EXPECT_EQ(Settled(&GdiObjects), gdi);
        EXPECT_EQ(Settled(&UserWindows), windows);
    });
}

namespace {

// The console calls as a program started one way or another meets them.
struct FakeConsole : ConsoleCalls {
    bool standardHandle = false;
    bool parentConsole = false;
    std::string written;
    std::vector<std::wstring> boxes;

    HANDLE StdHandle(DWORD) override {
        return standardHandle ? reinterpret_cast<HANDLE>(0x10) : nullptr;
    }
    HANDLE ParentConsoleOutput() override {
        return parentConsole ? reinterpret_cast<HANDLE>(0x20) : nullptr;
    }
    bool Write(HANDLE, const std::string& text) override {
        written += text;
        return true;
    }
    void ShowMessageBox(const std::wstring& text, const std::wstring& caption) override {
        boxes.push_back(caption + L": " + text);
    }
};

} // namespace

// A mistake goes to the redirected output or the console update.exe was
// started from; started without either (Explorer, a shortcut) it shows in a
// message box.
TEST(UpdateProgram, AMistakeIsToldOnTheConsoleElseInAMessageBox) {
    const std::string line = "update: unknown option '--bogus' (see update --help)";
    const struct {
        const char* name;
        bool standardHandle, parentConsole, box;
    } cases[] = {
        {"redirected", true, false, false},
        {"from a console", false, true, false},
        {"no console", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsole console;
        console.standardHandle = c.standardHandle;
        console.parentConsole = c.parentConsole;
        TellMistake(line, console);
        if (c.box) {
            EXPECT_EQ(console.written, "");
            EXPECT_EQ(console.boxes, std::vector<std::wstring>{L"update: " + Utf8ToWide(line)});
        } else {
            EXPECT_EQ(console.written, line + "\r\n");
            EXPECT_TRUE(console.boxes.empty());
        }
    }
}

// A window that cannot be made ends the program with a failure, told; one
// that was shown and closed with success.
TEST(UpdateProgram, AWindowThatCannotBeMadeEndsItWithAFailure) {
    {
        CUpdateDlg dlg(Receiver());
        dlg.SetTemplateForTests(0x7FF0); // no such template
        FakeConsole console;
        EXPECT_EQ(RunWindowToExit(dlg, console), 1);
        EXPECT_EQ(console.boxes,
                  std::vector<std::wstring>{L"update: update: the window could not be made"});
    }
    CUpdateDlg dlg(Receiver());
    FakeConsole console;
    std::thread user([&] {
        HWND shown = nullptr;
        EXPECT_TRUE(WaitFor([&] { return (shown = dlg.GetSafeHwnd()) && IsWindowVisible(shown); }));
        if (shown)
            PostMessageW(shown, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunWindowToExit(dlg, console), 0);
    user.join();
    EXPECT_TRUE(console.boxes.empty());
}
