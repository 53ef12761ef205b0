// What every front end of the update window decides alike: the layout, which
// pictures show which device state, what the close button does and where a
// prompt goes, and the close protocol. The front ends only draw and route
// their toolkit's events here. The device-change rows and when Update is
// usable live in the window contract itself (UpdateWindow.h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "hid/Hid.h"

class CUpdateWindow;

struct WindowPoint {
    int x = 0;
    int y = 0;
};

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// --- Layout (client pixels) ----------------------------------------------
constexpr int kUpdateWindowWidth = 420;
constexpr int kUpdateWindowHeight = 327;
// The places of window template 102, before the first device state.
constexpr WindowRect kTemplateStatePic{29, 69, 173, 29};
constexpr WindowRect kTemplateVersionPic{225, 69, 173, 50};
constexpr WindowRect kVersionTextPlace{267, 93, 105, 14};
constexpr WindowRect kGuideTextPlace{35, 224, 353, 68};
constexpr WindowRect kTemplateProgress{81, 176, 260, 9};
// The bar's place once the skin buttons exist.
constexpr WindowRect kProgressPlace{82, 180, 254, 5};
// Where a prompt goes, from the window's top-left corner.
constexpr WindowPoint kPromptOffset{60, 125};

// The template's own picture for control 136 (absolute id); the one it names
// for 138 is not in the resources.
int TemplateStatePicture();

// The three skin buttons, each the size of its normal picture.
struct SkinButtonSpec {
    int id;                      // IDC_BTN_*
    int normal, hover, disabled; // absolute picture ids
    WindowPoint at;
};
// Minimise, close, Update, for the chosen language.
std::array<SkinButtonSpec, 3> SkinButtonSpecs();

// --- Device state ----------------------------------------------------------
struct DeviceStateLook {
    int statePicture;   // absolute picture id for control 136
    int versionPicture; // absolute picture id for control 138
    WindowRect statePlace;
    WindowRect versionPlace;
    bool versionOnBack;       // control 116 on SKIN_COLOR_BACK, else SKIN_COLOR_DIM
    std::wstring versionText; // what control 116 shows
};
// versionText: the receiver's last version text (shown only when present).
DeviceStateLook DeviceStateLookFor(bool present, const std::wstring& versionText);
// The colour of control 116 for the last state shown.
bool VersionTextOnBack(bool connected);

// --- Accessibility ----------------------------------------------------------
// What screen readers say for the skin's controls, whose pictures carry no
// text of their own: the buttons, the pictures and the bar (IDC_*); empty
// for a control that shows its own text.
std::wstring AccessibleName(int controlId);
// The receiver's state and firmware version in words, as the pictures and
// the version field show them (version: the version field's text).
std::wstring ReceiverStateText(bool present, const std::wstring& version);

// --- Close requests and prompts --------------------------------------------
// Whether a close asks first (image data is being written and the session is
// not over yet), and with what.
bool CloseNeedsConfirmation();
std::wstring CloseConfirmationText();

// Every close request of the window - its close button, the keyboard, the
// taskbar, the system menu, the window manager - goes through here, so that
// none ends a write without the abort question. One question at a time: a
// request that comes while it is open is dropped (the open one decides).
class CloseQuestion {
public:
    // ask shows the abort question and returns its answer. True when
    // the window is to close now.
    bool Request(const std::function<PromptAnswer()>& ask);
    bool Asking() const { return m_bAsking; }

private:
    bool m_bAsking = false;
    bool m_bConfirmed = false;
};

// Where a prompt goes: at the window plus the offset, or at the centred
// window plus the offset when the window touches the screen's left or top.
WindowPoint PromptPosition(const WindowRect& window, int screenWidth, int screenHeight);

// The prompt's size on the screen.
constexpr int kPromptWindowWidth = 300;
constexpr int kPromptWindowHeight = 127;
// Where a prompt goes for real: where PromptPosition puts it when the whole
// prompt is then inside the work area (the screen without its panels),
// else centred on the work area, so that no prompt opens out of sight.
WindowPoint PromptPlace(const WindowRect& window, int screenWidth, int screenHeight,
                        const WindowRect& workArea);

// --- Closing -----------------------------------------------------------------
// The close protocol every front end follows:
//  1. Begin: no new work, every window service returns at once; the front end
//     then cancels its open prompts and file dialog.
//  2. A close asked for before the window is shown (a prompt of the first scan
//     is open) is deferred: the work stops now and the window closes the
//     moment it is shown.
//  3. Finish: the front end keeps processing its events while the workers end
//     (bounded by kCloseWait), then the workers are joined, once.
class CloseProtocol {
public:
    // The bound of a close: once closing has begun, every service returns at
    // once, the engine writes no new report, erase waits give up and a read
    // ends within its time-out (200 ms at most), so the workers normally end
    // well within this second. The one thing that cannot be cut short is a
    // report write already inside the kernel when the close began: on real
    // hidraw, write() ignores O_NONBLOCK and may block for the USB time-out
    // (HidrawHandle::kKernelWriteBoundMs, 5 s). The join then waits for that
    // one write, so a close ends within about 1 s, and within 1 s plus one
    // such time-out while a write is stuck. The window is already hidden
    // meanwhile.
    static constexpr std::chrono::milliseconds kCloseWait{1000};

    explicit CloseProtocol(CUpdateWindow& window) : m_window(window) {}

    void Begin();
    // A close request: true when the front end must ignore it for now (the
    // window is set up but not shown yet); the work has been stopped then.
    bool DeferUntilShown(bool shown, bool initDone);
    // Once shown: true when a deferred close is to be carried out now.
    bool TakeCloseWhenShown();
    // pumpWhile(keepWaiting) processes the front end's events until
    // keepWaiting() is false; beforeJoin runs after it (e.g. to stop
    // accepting calls from workers). Does nothing the second time.
    void Finish(const std::function<void(const std::function<bool()>&)>& pumpWhile,
                const std::function<void()>& beforeJoin = {});
    bool Finished() const { return m_bJoined; }

private:
    CUpdateWindow& m_window;
    bool m_bCloseWhenShown = false;
    bool m_bJoined = false;
};
