/*
 * Works out what the front ends show and when they may close. Pictures, places and texts come from
 * the arguments and the chosen language, with nothing kept between calls. A close request passes
 * CloseQuestion, which asks only while there is a transfer to abort. CloseProtocol stops the
 * workers, lets the front end process its events while they end, and joins them.
 */
#include "engine/WindowDecisions.h"

#include "engine/Session.h"
#include "engine/UpdateWindow.h"
#include "res/Language.h"
#include "res/resource.h"

int TemplateStatePicture() {
    return LANG_BASE_ENGLISH + SKIN_STATE_INSERT;
}

// Minimise and Close have no disabled picture of their own, so their normal one stands in.
// Update's ids follow the language at the moment of the call.
std::array<SkinButtonSpec, 3> SkinButtonSpecs() {
    return {{
        {IDC_BTN_MINIMIZE, IDB_MIN_NORMAL, IDB_MIN_HOVER, IDB_MIN_NORMAL, {381, 4}},
        {IDC_BTN_CLOSE, IDB_CLOSE_NORMAL, IDB_CLOSE_HOVER, IDB_CLOSE_NORMAL, {398, 4}},
        {IDC_BTN_UPDATE,
         GetLangResId(SKIN_UPDATE_NORMAL),
         GetLangResId(SKIN_UPDATE_HOVER),
         GetLangResId(SKIN_UPDATE_DISABLED),
         {161, 140}},
    }};
}

DeviceStateLook DeviceStateLookFor(bool present, const std::wstring& versionText) {
    // Both layouts end at x = 394: 216 + 178 in Japanese, 222 + 172 otherwise. Width and left edge
    // must change together to keep that edge.
    const bool japanese = GetLanguageId() == LANG_ID_JAPANESE;
    const int width = japanese ? 178 : 172;
    DeviceStateLook look;
    look.statePicture = GetLangResId(present ? SKIN_STATE_CONNECTED : SKIN_STATE_INSERT);
    look.versionPicture = GetLangResId(present ? SKIN_VERSION_ACTIVE : SKIN_VERSION_IDLE);
    look.statePlace = {28, 88, width, 29};
    look.versionPlace = {japanese ? 216 : 222, 88, width, 29};
    look.versionOnBack = VersionTextOnBack(present);
    look.versionText = present ? versionText : std::wstring();
    return look;
}

bool VersionTextOnBack(bool connected) {
    return connected;
}

std::wstring AccessibleName(int controlId) {
    switch (controlId) {
    case IDC_BTN_MINIMIZE:
        return L"Minimise";
    case IDC_BTN_CLOSE:
        return L"Close";
    case IDC_BTN_UPDATE:
        return L"Update";
    case IDC_STATE_PIC:
        return L"Receiver";
    case IDC_VERSION_PIC:
        return L"Firmware version";
    case IDC_PROGRESS:
        return L"Progress";
    default:
        return std::wstring();
    }
}

std::wstring ReceiverStateText(bool present, const std::wstring& version) {
    if (!present)
        return L"No receiver: plug in the receiver held in its update mode";
    if (version.empty())
        return L"Receiver connected";
    return L"Receiver connected, firmware " + version;
}

bool CloseNeedsConfirmation() {
    // The success and failure prompts still show while g_bTransferring is
    // set; by then the session is over and nothing is left to abort.
    return g_bTransferring == 1 && g_bUpdateOver == 0;
}

std::wstring CloseConfirmationText() {
    return L"\n   " + LoadLangString(IDS_CONFIRM_ABORT) + L"   \n";
}

WindowPoint PromptPlace(const WindowRect& window, int screenWidth, int screenHeight,
                        const WindowRect& workArea) {
    const WindowPoint at = PromptPosition(window, screenWidth, screenHeight);
    // With a window at (1400, 900) and a work area of 1920 x 1040 from (0, 0), the prompt would
    // start at (1460, 1025) and end at y = 1152, so it is centred at (810, 456) instead.
    const bool inside = at.x >= workArea.x && at.y >= workArea.y &&
                        at.x + kPromptWindowWidth <= workArea.x + workArea.width &&
                        at.y + kPromptWindowHeight <= workArea.y + workArea.height;
    if (inside)
        return at;
    return {workArea.x + (workArea.width - kPromptWindowWidth) / 2,
            workArea.y + (workArea.height - kPromptWindowHeight) / 2};
}

bool CloseQuestion::Request(const std::function<PromptAnswer()>& ask) {
    if (m_bConfirmed)
        return true;
    // ask may process events while the question is open, so a second request can arrive from
    // inside it.
    if (m_bAsking)
        return false;
    if (!CloseNeedsConfirmation())
        return true;
    m_bAsking = true;
    const PromptAnswer answer = ask();
    m_bAsking = false;
    // Cancel leaves this false and the next request asks again; after Ok every later request
    // passes unasked.
    m_bConfirmed = answer == PromptAnswer::Ok;
    return m_bConfirmed;
}

WindowPoint PromptPosition(const WindowRect& window, int screenWidth, int screenHeight) {
    WindowPoint at{window.x, window.y};
    // A 420 x 327 window at x = 0 on a 1920 x 1080 screen counts as centred at (750, 376), which
    // puts the prompt at (810, 501).
    if (window.x == 0 || window.y == 0)
        at = {(screenWidth - window.width) / 2, (screenHeight - window.height) / 2};
    return {at.x + kPromptOffset.x, at.y + kPromptOffset.y};
}

void CloseProtocol::Begin() {
    m_window.RequestStopWorkers();
}

bool CloseProtocol::DeferUntilShown(bool shown, bool initDone) {
    if (shown || !initDone || m_bJoined)
        return false;
    // Still setting up: a hidden dialog would take the close and then come up
    // regardless. Stop the work now and end the window the moment it is shown.
    m_bCloseWhenShown = true;
    // Finish calls Begin again, so RequestStopWorkers must bear being called more than once.
    Begin();
    return true;
}

bool CloseProtocol::TakeCloseWhenShown() {
    const bool take = m_bCloseWhenShown;
    m_bCloseWhenShown = false;
    return take;
}

void CloseProtocol::Finish(const std::function<void(const std::function<bool()>&)>& pumpWhile,
                           const std::function<void()>& beforeJoin) {
    Begin();
    if (m_bJoined)
        return;
    // Workers waiting for the window are served meanwhile (services return at
    // once now), so they reach their end.
    const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
    // The pump stops when the workers have ended or the deadline has passed, whichever comes
    // first. After the deadline JoinWorkers still waits for them, but without events being
    // processed.
    if (!m_window.WorkersFinished())
        pumpWhile([this, deadline] {
            return !m_window.WorkersFinished() && std::chrono::steady_clock::now() < deadline;
        });
    if (beforeJoin)
        beforeJoin();
    m_window.JoinWorkers();
    m_bJoined = true;
}
