/*
 * Shows the main window as a modeless dialog with its own message loop, and carries out the
 * drawing, prompts and file choice asked of it on the window's thread. OnWindowThread sends calls
 * from other threads there and waits for them, while device events and session starts and ends are
 * posted. m_callLock ties the count of calls in flight to the closing of the window. DoModal
 * creates the window, OnInitDialog sets it up, WM_CLOSE ends the loop, and FinishClosing waits for
 * outstanding work before it destroys the window.
 */
#include "win32/UpdateDlg.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/Trace.h"
#include "engine/Session.h"
#include "res/Language.h"
#include "win32/PromptDlg.h"
#include "win32/WinSkin.h"

namespace {

// A call sent from a worker: lParam points at the function to run.
constexpr UINT WM_APP_CALL = WM_APP + 1;
// Device events queued by other threads are waiting.
constexpr UINT WM_APP_DEVICE = WM_APP + 2;
// A session has ended on a worker thread: wParam 0.
constexpr UINT WM_APP_SESSION = WM_APP + 3;
// Update is to be pressed for a chosen image, if it can be.
constexpr UINT WM_APP_CHOSEN = WM_APP + 4;
const wchar_t* const kWriteReason = L"A receiver firmware update is being written";
constexpr UINT WM_USER_MESSAGE = WM_USER + 100;

// A place of the 96-dpi layout, at dpi.
void Place(HWND control, const WindowRect& place, UINT dpi) {
    const WindowRect r = ScaleToDpi(place, dpi);
    SetWindowPos(control, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The guide's font height at 96 dpi, as large as the guide's place lets it be
// (the Japanese guide is longer than the others).
int GuideFontHeight(HWND guide, int height, UINT dpi, BYTE charset, const wchar_t* face) {
    // The length can be an overestimate, so the buffer gets one more for the null and is then cut
    // to what GetWindowTextW really copied.
    const int length = GetWindowTextLengthW(guide);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(guide, text.data(), length + 1)));
    const WindowRect place = ScaleToDpi(kGuideTextPlace, dpi);
    HDC dc = GetDC(guide);
    // Starting at 15, the sizes 15 down to 10 are measured; 9 is returned unmeasured as the
    // smallest.
    for (; height > 9; --height) {
        HFONT font = CreateSkinFont(height, dpi, charset, face);
        HGDIOBJ old = SelectObject(dc, font);
        RECT needed{0, 0, place.width, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
                  DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
        SelectObject(dc, old);
        DeleteObject(font);
        // The width counts too, because DT_CALCRECT widens the rectangle for a word longer than
        // the line.
        if (needed.bottom <= place.height && needed.right <= place.width)
            break;
    }
    ReleaseDC(guide, dc);
    return height;
}

void RedrawNow(HWND control) {
    // RDW_UPDATENOW paints before the call returns, so the change shows even if the thread does
    // not get back to its message loop for a while.
    RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Keys that would move the focus, press a button, close the dialog or open a menu or help.
// PreTranslateMessage drops them before the dialog manager sees them.
bool IsDroppedKey(WPARAM key) {
    switch (key) {
    case VK_TAB:
    case VK_RETURN:
    case VK_MENU:
    case VK_ESCAPE:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_F1:
        return true;
    default:
        return false;
    }
}

// "label(*.dat)|*.dat||" as the file dialog's list of label and pattern
// strings, each ending in a null, the list in two.
std::wstring FileDialogFilter(const std::wstring& filter) {
    std::wstring list = filter;
    for (wchar_t& c : list)
        if (c == L'|')
            c = L'\0';
    // "a|*.a||" becomes a, null, *.a, null, null, and one more null here. The extra one closes the
    // list even when the filter ends in a single bar.
    list.push_back(L'\0');
    return list;
}

// Picture statics ignore a text; screen readers read a control's text: keep
// it as a plain window does (never drawn).
LRESULT CALLBACK KeepText(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR) {
    if (message == WM_SETTEXT)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

// Where PromptPlace puts a prompt, with the offset and the prompt's size of
// that DPI.
WindowPoint ScaledPromptPlace(const WindowRect& window, int screenWidth, int screenHeight,
                              const WindowRect& work, UINT dpi) {
    // PromptPosition works with the 96-dpi offset, so just the difference is added: an offset of
    // 40 that scales to 60 moves the prompt by 20.
    WindowPoint at = PromptPosition(window, screenWidth, screenHeight);
    at.x += ScaleToDpi(kPromptOffset.x, dpi) - kPromptOffset.x;
    at.y += ScaleToDpi(kPromptOffset.y, dpi) - kPromptOffset.y;
    const int width = ScaleToDpi(kPromptWindowWidth, dpi);
    const int height = ScaleToDpi(kPromptWindowHeight, dpi);
    // The prompt has to lie wholly inside the work area; if one edge sticks out, it is centred
    // there instead. A 300-pixel prompt in a work area 1920 wide starts 810 from its left edge.
    if (at.x >= work.x && at.y >= work.y && at.x + width <= work.x + work.width &&
        at.y + height <= work.y + work.height)
        return at;
    return {work.x + (work.width - width) / 2, work.y + (work.height - height) / 2};
}

BOOL CALLBACK CancelDialog(HWND window, LPARAM mainWindow) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    // #32770 is the system's class for dialogs, which covers prompts and message boxes. The main
    // window is a dialog as well and has to be left out. Posting lets each dialog end from its own
    // loop.
    if (window != reinterpret_cast<HWND>(mainWindow) && std::wstring(name) == L"#32770")
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

} // namespace

CUpdateDlg::CUpdateDlg(std::shared_ptr<HidPlatform> platform, PowerCalls& power)
    : CUpdateWindow(std::move(platform)), m_writeHold(power), m_closing(*this) {
    m_hIcon = LoadSkinIcon(32);
    m_hSmallIcon = LoadSkinIcon(16);
    m_bConnected = false;
    g_bTransferring = 0;
    SetVersionText(L"");
}

CUpdateDlg::~CUpdateDlg() {
    // Needed when the object dies with its window still up; after a completed DoModal the handle
    // is already null.
    if (m_hWnd)
        FinishClosing();
    // Fonts and brushes go after the window, whose controls were drawn with them.
    for (HGDIOBJ object :
         {static_cast<HGDIOBJ>(m_hTemplateFont), static_cast<HGDIOBJ>(m_hGuideFont),
          static_cast<HGDIOBJ>(m_brBack), static_cast<HGDIOBJ>(m_brDim)})
        if (object)
            DeleteObject(object);
    for (HICON icon : {m_hIcon, m_hSmallIcon})
        if (icon)
            DestroyIcon(icon);
    TRACE("~CUpdateDlg call\n");
}

int CUpdateDlg::DoModal() {
    // Set before the dialog is created: WM_INITDIALOG runs inside CreateDialogParamW, and the
    // calls made there compare their thread with this one.
    m_uiThread = GetCurrentThreadId();
    if (!CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_nTemplate), nullptr,
                            &DialogProc, reinterpret_cast<LPARAM>(this)))
        return -1;
    ShowWindow(m_hWnd, SW_SHOW);
    UpdateWindow(m_hWnd);
    DragAcceptFiles(m_hWnd, TRUE);
    // An image chosen before there was a window has waited for this; ChooseImage posts the press
    // itself once the window exists.
    if (!m_strChosenImage.empty())
        PressUpdateForChosenImage();
    // Posted rather than handled here, so that a close held back until the window is shown takes
    // the same way through WM_CLOSE as others.
    if (m_closing.TakeCloseWhenShown())
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    MSG msg;
    while (!m_bEnded) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // 0 is WM_QUIT and -1 an error; both end the loop. The quit is put back because this loop
        // has consumed it.
        if (got <= 0) {
            if (got == 0)
                PostQuitMessage(static_cast<int>(msg.wParam)); // for the loop outside
            break;
        }
        if (PreTranslateMessage(msg))
            continue;
        if (msg.message != WM_NCLBUTTONDOWN && IsDialogMessageW(m_hWnd, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Also reached when the loop ended through WM_QUIT, without a WM_CLOSE before it.
    FinishClosing();
    return IDOK;
}

bool CUpdateDlg::PreTranslateMessage(const MSG& msg) const {
    if (msg.message == WM_HOTKEY)
        return true;
    // Returning true drops the message. Alt arrives as WM_SYSKEYDOWN, so both kinds are looked at;
    // the F4 of Alt+F4 is not in the list and still closes the window.
    if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) &&
        (msg.hwnd == m_hWnd || IsChild(m_hWnd, msg.hwnd)))
        return IsDroppedKey(msg.wParam);
    return false;
}

HWND CUpdateDlg::GetDlgItem(int nID) const {
    // Null before the window is made and after FinishClosing has cleared the handle.
    return m_hWnd ? ::GetDlgItem(m_hWnd, nID) : nullptr;
}

HBITMAP CUpdateDlg::Picture(int id) {
    return SkinPicture(id, m_nDpi);
}

void CUpdateDlg::SetPicture(int nID, int pictureId, const WindowRect& place) {
    HWND control = GetDlgItem(nID);
    auto previous = reinterpret_cast<HBITMAP>(SendMessageW(
        control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(Picture(pictureId))));
    // The static hands back what it showed: one of the skin's shared
    // pictures (kept for the next time), or a bitmap of its own - the
    // template's picture, or a copy it made of one of ours - which is ours to
    // free now.
    if (previous != nullptr && !IsSkinPicture(previous))
        DeleteObject(previous);
    // The place is in 96-dpi pixels and is scaled here, so callers must not scale it themselves.
    Place(control, place, m_nDpi);
    RedrawNow(control);
}

// --- Setting up -----------------------------------------------------------

void CUpdateDlg::OnInitDialog() {
    m_bInitDone = true;
    // Comes first because Picture and Place below work with m_nDpi.
    m_nDpi = WindowDpi(m_hWnd);
    KeepDialogFromRescaling(m_hWnd);
    TRACE("updateDlg PreSubclassWindow\n");
    SetWindowLongW(m_hWnd, GWL_STYLE,
                   GetWindowLongW(m_hWnd, GWL_STYLE) | WS_SYSMENU | WS_MINIMIZEBOX);
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
    // Set before PlaceTemplateControls, whose MakeFonts measures this text to choose the guide's
    // font size.
    SetDlgItemTextW(m_hWnd, IDC_GUIDE_TEXT, LoadLangString(IDS_GUIDE).c_str());
    PlaceTemplateControls();
    m_Progress.Attach(GetDlgItem(IDC_PROGRESS));
    m_Progress.SetDpi(m_nDpi);
    // The buttons must be there before InitialScan, which may enable or disable the update button.
    CreateSkinButtons();
    m_Progress.SetRange(0, 100);
    m_Progress.SetPos(0);
    m_Progress.SetOwner(m_hWnd);
    const std::wstring title = LoadLangString(IDS_APP_TITLE) + L" V1.0";
    SetWindowTextW(m_hWnd, title.c_str());
    // The engine's state, the first scan and, with the receiver there, the
    // first version query.
    InitialScan();
    // Replaces the English background that PlaceTemplateControls put up with the one of the chosen
    // language.
    SetPicture(IDC_BACKGROUND, GetLangResId(SKIN_BACKGROUND),
               {0, 0, kUpdateWindowWidth, kUpdateWindowHeight});
}

void CUpdateDlg::PlaceTemplateControls() {
    SetWindowPos(m_hWnd, nullptr, 0, 0, ScaleToDpi(kUpdateWindowWidth, m_nDpi),
                 ScaleToDpi(kUpdateWindowHeight, m_nDpi), SWP_NOZORDER | SWP_NOACTIVATE);
    // Template units follow the template font, which systems substitute in
    // their own ways: every control goes to its pixel place.
    SetPicture(IDC_BACKGROUND, LANG_BASE_ENGLISH + SKIN_BACKGROUND,
               {0, 0, kUpdateWindowWidth, kUpdateWindowHeight});
    // Measured at the base DPI because SetPicture scales the place. A picture 100 wide at 96 dpi
    // is 150 at 144 dpi; passing 150 would make the control 225 wide.
    const SIZE stateSize = GetBitmapSize(SkinPicture(TemplateStatePicture(), kBaseDpi));
    SetPicture(IDC_STATE_PIC, TemplateStatePicture(),
               {kTemplateStatePic.x, kTemplateStatePic.y, stateSize.cx, stateSize.cy});
    Place(GetDlgItem(IDC_VERSION_PIC), kTemplateVersionPic, m_nDpi);
    // 137 and 139 name pictures the resources lack: they show nothing; 135
    // is hidden in the template.
    ShowWindow(GetDlgItem(IDC_INSERT_TEXT), SW_HIDE);
    ShowWindow(GetDlgItem(IDC_STATE_PIC2), SW_HIDE);
    ShowWindow(GetDlgItem(IDC_VERSION_PIC2), SW_HIDE);
    Place(GetDlgItem(IDC_VERSION_TEXT), kVersionTextPlace, m_nDpi);
    Place(GetDlgItem(IDC_GUIDE_TEXT), kGuideTextPlace, m_nDpi);
    Place(GetDlgItem(IDC_PROGRESS), kTemplateProgress, m_nDpi);
    // Needs the guide's text in its control already.
    MakeFonts();
    m_brBack = CreateSolidBrush(kSkinBack);
    m_brDim = CreateSolidBrush(kSkinDim);
}

void CUpdateDlg::CreateSkinButtons() {
    SIZE updateSize{};
    for (const SkinButtonSpec& spec : SkinButtonSpecs()) {
        auto button = std::make_unique<CButtonEx>();
        button->SetBitmaps(spec.normal, spec.hover, spec.disabled);
        button->Create(m_hWnd, {spec.at.x, spec.at.y}, spec.id);
        // An id other than minimise and close counts as the update button. One of these must be
        // among the specs, since m_pBtnUpdate is used without a check after the loop.
        if (spec.id == IDC_BTN_MINIMIZE)
            m_pBtnMinimize = std::move(button);
        else if (spec.id == IDC_BTN_CLOSE)
            m_pBtnClose = std::move(button);
        else
            m_pBtnUpdate = std::move(button);
    }
    RECT rect;
    GetClientRect(m_pBtnUpdate->GetSafeHwnd(), &rect);
    updateSize = {rect.right, rect.bottom};
    TRACE("[]Width=%d Height=%d\n", static_cast<int>(updateSize.cx),
          static_cast<int>(updateSize.cy));
    // Moves the bar from the template's place to its final one, which OnDpiChanged uses from then
    // on.
    Place(m_Progress.GetSafeHwnd(), kProgressPlace, m_nDpi);
    RedrawNow(m_Progress.GetSafeHwnd());
    // Names for screen readers, which the owner-drawn buttons, the pictures
    // and the bar never draw.
    for (int id : {IDC_STATE_PIC, IDC_VERSION_PIC})
        SetWindowSubclass(GetDlgItem(id), &KeepText, 1, 0);
    // KeepText has to be on the picture statics before this, or they would ignore the text.
    // IDC_STATE_PIC is not in the list because its text changes with the receiver;
    // UpdateAccessibleState sets it.
    for (int id : {IDC_BTN_MINIMIZE, IDC_BTN_CLOSE, IDC_BTN_UPDATE, IDC_VERSION_PIC, IDC_PROGRESS})
        SetWindowTextW(GetDlgItem(id), AccessibleName(id).c_str());
    UpdateAccessibleState();
    // The background lies under every other control and paints none of them
    // over.
    HWND background = GetDlgItem(IDC_BACKGROUND);
    SetWindowLongW(background, GWL_STYLE, GetWindowLongW(background, GWL_STYLE) | WS_CLIPSIBLINGS);
    SetWindowPos(background, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CUpdateDlg::MakeFonts() {
    // The old fonts are held back until both controls have been given their new ones, because a
    // control goes on using its font until the next WM_SETFONT.
    HFONT oldTemplate =
        std::exchange(m_hTemplateFont, CreateSkinFont(-12, m_nDpi, DEFAULT_CHARSET, L"SimSun"));
    SendDlgItemMessageW(m_hWnd, IDC_VERSION_TEXT, WM_SETFONT,
                        reinterpret_cast<WPARAM>(m_hTemplateFont), TRUE);
    const BYTE charset = LanguageCharset();
    const wchar_t* face = UseChineseFont() ? L"微软雅黑" : L"Arial";
    // Looks for the largest height that fits, starting at 18 for the Chinese face and at 15 for
    // Arial.
    const int height = GuideFontHeight(GetDlgItem(IDC_GUIDE_TEXT), UseChineseFont() ? 18 : 15,
                                       m_nDpi, charset, face);
    HFONT oldGuide = std::exchange(m_hGuideFont, CreateSkinFont(height, m_nDpi, charset, face));
    SendDlgItemMessageW(m_hWnd, IDC_GUIDE_TEXT, WM_SETFONT, reinterpret_cast<WPARAM>(m_hGuideFont),
                        TRUE);
    for (HFONT old : {oldTemplate, oldGuide})
        if (old)
            DeleteObject(old);
}

void CUpdateDlg::OnDpiChanged(UINT dpi, const RECT& suggested) {
    // Has to change before the rest, since SetPicture, Place and MakeFonts all read it.
    m_nDpi = dpi;
    // The rectangle comes with WM_DPICHANGED and is already in pixels of the new DPI, so it is not
    // scaled.
    SetWindowPos(m_hWnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SetPicture(IDC_BACKGROUND, GetLangResId(SKIN_BACKGROUND),
               {0, 0, kUpdateWindowWidth, kUpdateWindowHeight});
    // Before the first ShowDeviceState the window still has the template's picture and places, and
    // these are scaled instead.
    if (m_bStateShown) {
        const DeviceStateLook look = DeviceStateLookFor(m_bConnected, GetVersionText());
        SetPicture(IDC_STATE_PIC, look.statePicture, look.statePlace);
        SetPicture(IDC_VERSION_PIC, look.versionPicture, look.versionPlace);
    } else {
        const SIZE stateSize = GetBitmapSize(SkinPicture(TemplateStatePicture(), kBaseDpi));
        SetPicture(IDC_STATE_PIC, TemplateStatePicture(),
                   {kTemplateStatePic.x, kTemplateStatePic.y, stateSize.cx, stateSize.cy});
        Place(GetDlgItem(IDC_VERSION_PIC), kTemplateVersionPic, m_nDpi);
    }
    Place(GetDlgItem(IDC_VERSION_TEXT), kVersionTextPlace, m_nDpi);
    Place(GetDlgItem(IDC_GUIDE_TEXT), kGuideTextPlace, m_nDpi);
    Place(m_Progress.GetSafeHwnd(), kProgressPlace, m_nDpi);
    m_Progress.SetDpi(m_nDpi);
    for (CButtonEx* button : {m_pBtnMinimize.get(), m_pBtnClose.get(), m_pBtnUpdate.get()})
        if (button)
            button->SetDpi(m_nDpi);
    // The guide's font height is searched for again, as the text may wrap differently at the new
    // DPI.
    MakeFonts();
    RedrawWindow(m_hWnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CUpdateDlg::UpdateAccessibleState() {
    wchar_t version[64] = {};
    // Read back from the control, not from GetVersionText, because SetVersionLabel can put other
    // text there. At most 63 characters are taken.
    GetDlgItemTextW(m_hWnd, IDC_VERSION_TEXT, version, 64);
    SetDlgItemTextW(m_hWnd, IDC_STATE_PIC, ReceiverStateText(m_bConnected, version).c_str());
}

HBRUSH CUpdateDlg::OnCtlColor(HDC dc, HWND control) {
    const int id = GetDlgCtrlID(control);
    // Null leaves the other controls to the default colours.
    if (id != IDC_VERSION_TEXT && id != IDC_GUIDE_TEXT)
        return nullptr;
    const bool back = id == IDC_GUIDE_TEXT || VersionTextOnBack(m_bConnected);
    SetTextColor(dc, RGB(255, 255, 255));
    // Text background and returned brush have to be the same colour, or the letters would stand in
    // boxes of another shade. The guide lies on kSkinBack; for the version text it depends on
    // whether the receiver is there.
    SetBkColor(dc, back ? kSkinBack : kSkinDim);
    return back ? m_brBack : m_brDim;
}

// --- Window services ------------------------------------------------------

bool CUpdateDlg::OnWindowThread(const std::function<void()>& f) {
    // Runs f on the window's thread and tells whether it ran. The caller is held until f is done,
    // so f may refer to the caller's local variables.
    if (IsClosing())
        return false;
    // Called directly on the window's own thread, without being counted as a call in flight.
    if (GetCurrentThreadId() == m_uiThread) {
        f();
        return true;
    }
    {
        // Check and count happen under one lock: either FinishClosing sees this call counted and
        // waits for it, or this call sees the gate closed and gives up.
        std::lock_guard<std::mutex> hold(m_callLock);
        if (m_bCallsClosed || m_hWnd == nullptr)
            return false;
        ++m_nCallsInFlight;
    }
    bool ran = false;
    std::function<void()> call = [&] {
        // Asked again on the window's thread, because closing may have begun while the message was
        // on its way.
        if (IsClosing())
            return;
        f();
        ran = true;
    };
    // Sent without holding m_callLock. The window's thread takes that lock itself in FinishClosing
    // and could otherwise never get to this message.
    SendMessageW(m_hWnd, WM_APP_CALL, 0, reinterpret_cast<LPARAM>(&call));
    std::lock_guard<std::mutex> hold(m_callLock);
    --m_nCallsInFlight;
    return ran;
}

PromptAnswer CUpdateDlg::ShowPrompt(const std::wstring& text, PromptButtons buttonType) {
    // Stays Cancel when the window is closing and the prompt is never shown.
    PromptAnswer result = PromptAnswer::Cancel;
    OnWindowThread([&] { result = DoShowPrompt(text, buttonType); });
    return result;
}

void CUpdateDlg::WaitForOpenPrompts() {
    // Answered prompts do not count although they are still in the list: their DoModal lies
    // further down this same stack and cannot return before this wait does. Waiting for them would
    // never end.
    auto open = [this] {
        return std::any_of(m_openPrompts.begin(), m_openPrompts.end(),
                           [](const CPromptDlg* p) { return !p->Answered(); });
    };
    if (open())
        TRACE("prompt waits for the one open\n");
    // The wait ends after 100 ms at the latest, so a start of closing is noticed even when no
    // message comes.
    while (!IsClosing() && open()) {
        // The open prompt's own loop lies below this one: its keys go to it
        // from here.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Put back for the loops below on the stack, which have to end as well.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
            // Gives the open prompt its Tab, Enter and Escape. The main window is left out, so its
            // messages are dispatched without the dialog manager.
            if (root && root != m_hWnd && IsDialogMessageW(root, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

PromptAnswer CUpdateDlg::DoShowPrompt(const std::wstring& text, PromptButtons buttonType) {
    // One prompt at a time: one that comes while another is open waits until
    // that one is answered, so that none opens over another (the success
    // prompt is always seen).
    WaitForOpenPrompts();
    // Closing may have begun during the wait; no new prompt may open then.
    if (IsClosing())
        return PromptAnswer::Cancel;
    // A minimised window has no place on the screen to open a prompt over.
    if (m_hWnd && IsIconic(m_hWnd))
        ShowWindow(m_hWnd, SW_RESTORE);
    RECT window{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (m_hWnd) {
        GetWindowRect(m_hWnd, &window);
        GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
    } else {
        // Without a window the prompt is placed by an empty rectangle and the primary monitor's
        // work area.
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &monitor.rcWork, 0);
    }
    const RECT& work = monitor.rcWork;
    const WindowPoint at = ScaledPromptPlace(
        {window.left, window.top, window.right - window.left, window.bottom - window.top},
        GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
        {work.left, work.top, work.right - work.left, work.bottom - work.top}, m_nDpi);
    CPromptDlg dlg;
    dlg.SetOwner(m_hWnd);
    dlg.SetPosition(at.x, at.y);
    dlg.SetText(text);
    TRACE("buttonType=%d\n", static_cast<int>(buttonType));
    dlg.SetButtonType(buttonType);
    // The list holds the address of a local object, so it must be taken out again before dlg goes
    // out of scope.
    m_openPrompts.push_back(&dlg);
    const int x = dlg.DoModal();
    std::erase(m_openPrompts, &dlg);
    // A prompt answered while this one waited has its loop below: it sleeps
    // until a message comes (its own wake-up was taken here).
    if (!m_openPrompts.empty() && m_hWnd)
        PostMessageW(m_hWnd, WM_NULL, 0, 0);
    TRACE("x=%d\n", x);
    // An OK that arrives once closing has begun counts as Cancel, so nothing new is started on the
    // strength of it.
    return IsClosing() || x != IDOK ? PromptAnswer::Cancel : PromptAnswer::Ok;
}

void CUpdateDlg::EnableUpdateButton(bool enable) {
    OnWindowThread([&] {
        // Null before CreateSkinButtons and after FinishClosing.
        if (!m_pBtnUpdate)
            return;
        EnableWindow(m_pBtnUpdate->GetSafeHwnd(), enable);
        RedrawNow(m_pBtnUpdate->GetSafeHwnd());
    });
}

void CUpdateDlg::ShowDeviceState(bool present) {
    OnWindowThread([&] {
        // Set before the redraws below: painting the version text asks OnCtlColor, which picks the
        // background colour by this flag.
        m_bConnected = present;
        // From now on OnDpiChanged lays out the receiver's state instead of the template's
        // picture.
        m_bStateShown = true;
        const DeviceStateLook look = DeviceStateLookFor(present, GetVersionText());
        SetPicture(IDC_STATE_PIC, look.statePicture, look.statePlace);
        SetPicture(IDC_VERSION_PIC, look.versionPicture, look.versionPlace);
        SetDlgItemTextW(m_hWnd, IDC_VERSION_TEXT, look.versionText.c_str());
        RedrawNow(GetDlgItem(IDC_VERSION_TEXT));
        // Comes last because it reads the version text just put into the control.
        UpdateAccessibleState();
    });
}

void CUpdateDlg::SetProgressPos(int pos) {
    OnWindowThread([&] { m_Progress.SetPos(pos); });
}

void CUpdateDlg::SetVersionLabel(const std::wstring& text) {
    OnWindowThread([&] {
        SetDlgItemTextW(m_hWnd, IDC_VERSION_TEXT, text.c_str());
        RedrawNow(GetDlgItem(IDC_VERSION_TEXT));
        UpdateAccessibleState();
    });
}

bool CUpdateDlg::ShowOpenFileDialog(const std::wstring& filter, const std::wstring& defaultExt,
                                    const std::wstring& initialName, OpenFileFlags flags,
                                    std::wstring* chosenPath) {
    // Stays false when the window is closing. The path is written on the window's thread while the
    // caller waits, so the two never touch it at once.
    bool chosen = false;
    OnWindowThread(
        [&] { chosen = DoShowOpenFileDialog(filter, defaultExt, initialName, flags, chosenPath); });
    return chosen;
}

bool CUpdateDlg::DoShowOpenFileDialog(const std::wstring& filter, const std::wstring& defaultExt,
                                      const std::wstring& initialName, OpenFileFlags flags,
                                      std::wstring* chosenPath) {
    if (!m_strChosenImage.empty()) {
        // Taken out as it is read, so a chosen image serves one press and the next one opens the
        // dialog. If the file is gone, the dialog opens right away.
        const std::wstring chosen = std::exchange(m_strChosenImage, std::wstring());
        // As the dialog would: only a file that is there.
        const DWORD attributes = GetFileAttributesW(chosen.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            *chosenPath = chosen;
            return true;
        }
    }
    const std::wstring filterList = FileDialogFilter(filter);
    // Room for the longest path Windows handles, 32767 characters and a null.
    std::vector<wchar_t> file(32768, L'\0');
    // Copies one character less than the buffer holds; the zeros it was filled with end the name.
    initialName.copy(file.data(), std::min(initialName.size(), file.size() - 1));
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filterList.c_str();
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = defaultExt.c_str();
    // The file is read, so it must exist.
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    if (flags & OPEN_FILE_HIDE_READ_ONLY)
        ofn.Flags |= OFN_HIDEREADONLY;
    if (flags & OPEN_FILE_OVERWRITE_PROMPT)
        ofn.Flags |= OFN_OVERWRITEPROMPT;
    // False covers Cancel and errors. A file picked while the window was closing is refused too,
    // and chosenPath then stays as it was.
    if (!GetOpenFileNameW(&ofn) || IsClosing())
        return false;
    *chosenPath = file.data();
    return true;
}

void CUpdateDlg::ChooseImage(const std::wstring& path) {
    // Kept until DoShowOpenFileDialog takes it; a second choice before that replaces the first.
    m_strChosenImage = path;
    if (m_hWnd)
        PressUpdateForChosenImage();
}

void CUpdateDlg::PressUpdateForChosenImage() {
    // Posted so that the update starts from the message loop, not inside the setup or the drop
    // that chose the image.
    PostMessageW(m_hWnd, WM_APP_CHOSEN, 0, 0);
}

void CUpdateDlg::OnDropFiles(HDROP drop) {
    // One file dropped is chosen as the image.
    if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
        // The length DragQueryFileW reports leaves out the null, hence one more.
        std::vector<wchar_t> name(DragQueryFileW(drop, 0, nullptr, 0) + 1, L'\0');
        if (DragQueryFileW(drop, 0, name.data(), static_cast<UINT>(name.size())) > 0)
            ChooseImage(name.data());
    }
    // Frees the drop's memory in either case, also when several files were dropped and none is
    // chosen.
    DragFinish(drop);
}

// --- Device events --------------------------------------------------------

void CUpdateDlg::OnHidArrival(const std::string& path) {
    // The path does not travel to the window's thread: WM_APP_DEVICE carries 1 for an arrival, and
    // OnMessage then calls the base class with an empty path.
    if (GetCurrentThreadId() != m_uiThread) {
        if (m_hWnd)
            PostMessageW(m_hWnd, WM_APP_DEVICE, 1, 0);
        return;
    }
    if (!IsClosing())
        CUpdateWindow::OnHidArrival(path);
}

void CUpdateDlg::OnHidRemoval(const std::string& path) {
    // The same way round as for an arrival, with 0 in wParam.
    if (GetCurrentThreadId() != m_uiThread) {
        if (m_hWnd)
            PostMessageW(m_hWnd, WM_APP_DEVICE, 0, 0);
        return;
    }
    if (!IsClosing())
        CUpdateWindow::OnHidRemoval(path);
}

void CUpdateDlg::OnDeviceChange(WPARAM event) {
    // With the HID class registered, arrival and removal come through the
    // platform; without it, every change of the device nodes puts the window
    // right as a removal does (found in update mode: present; not found:
    // absent).
    if (event == DBT_DEVNODES_CHANGED && !m_Hid.m_hDevNotify && !IsClosing())
        CUpdateWindow::OnHidRemoval(std::string());
}

// --- Commands and closing -------------------------------------------------

void CUpdateDlg::OnBtnClose() {
    PostMessageW(m_hWnd, WM_CLOSE, 0, 0); // asks first during a write, as every close does
}

void CUpdateDlg::OnSessionStarted() {
    // The hold is taken and released on the window's thread alone, so m_writeHold needs no lock of
    // its own here.
    if (GetCurrentThreadId() == m_uiThread) {
        m_writeHold.Take(m_hWnd, kWriteReason);
        return;
    }
    // Keeps FinishClosing from clearing the handle between the check and the post. Posting under
    // the lock cannot block; sending could, since the window's thread may be waiting for the same
    // lock.
    std::lock_guard<std::mutex> hold(m_callLock);
    if (m_hWnd)
        PostMessageW(m_hWnd, WM_APP_SESSION, 1, 0);
}

void CUpdateDlg::OnSessionEnded(const SessionResult& result) {
    if (GetCurrentThreadId() == m_uiThread) {
        m_writeHold.Release();
    } else {
        // The window's end lets go of whatever is still held.
        std::lock_guard<std::mutex> hold(m_callLock);
        if (m_hWnd)
            PostMessageW(m_hWnd, WM_APP_SESSION, 0, 0);
    }
    TRACE("session ended: %s\n", result.outcome == SessionOutcome::Succeeded
                                     ? "succeeded"
                                     : SessionFailureText(result.failure));
}

void CUpdateDlg::BeginClosing() {
    // Comes before the dialogs are cancelled, so that whoever was waiting on one finds the window
    // closing and opens no further one.
    m_closing.Begin();
    // The thread id is 0 until DoModal has run, and then there are no dialogs to cancel.
    if (m_uiThread)
        EnumThreadWindows(m_uiThread, &CancelDialog, reinterpret_cast<LPARAM>(m_hWnd));
}

void CUpdateDlg::PumpMessages(DWORD waitMs) {
    // Waits at most waitMs, then empties the queue. Taking messages also lets calls sent by other
    // threads run, which is what their senders are waiting for.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, waitMs, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void CUpdateDlg::FinishClosing() {
    // Repeats what WM_CLOSE did on an ordinary close, and does it for the first time when the loop
    // ended another way. It also cancels dialogs opened in between.
    BeginClosing();
    m_closing.Finish(
        [this](const std::function<bool()>& keepWaiting) {
            // Messages are pumped during the wait because a worker may be held in OnWindowThread
            // until this thread answers.
            while (keepWaiting())
                PumpMessages(10);
        },
        [this] {
            {
                std::lock_guard<std::mutex> hold(m_callLock);
                // From here OnWindowThread turns callers away before counting them, so the count
                // below can only fall.
                m_bCallsClosed = true;
            }
            // Calls already on their way are taken (they return at once now).
            for (;;) {
                {
                    std::lock_guard<std::mutex> hold(m_callLock);
                    if (m_nCallsInFlight == 0)
                        break;
                }
                // Pumped outside the lock, which the returning senders need in order to lower the
                // count.
                PumpMessages(10);
            }
        });
    m_writeHold.ReleaseAll();
    if (m_hWnd) {
        // The buttons go while their parent still exists, because each destroys its own window.
        m_pBtnUpdate.reset();
        m_pBtnClose.reset();
        m_pBtnMinimize.reset();
        HWND window = m_hWnd;
        {
            std::lock_guard<std::mutex> hold(m_callLock);
            // Cleared before the window is destroyed, so other threads stop posting to it and a
            // second FinishClosing skips this part.
            m_hWnd = nullptr;
        }
        DestroyWindow(window);
    }
}

INT_PTR CALLBACK CUpdateDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CUpdateDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CUpdateDlg*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        {
            std::lock_guard<std::mutex> hold(self->m_callLock);
            // Stored here because CreateDialogParamW has not returned yet and OnInitDialog already
            // needs the handle.
            self->m_hWnd = hwnd;
        }
        self->OnInitDialog();
        return TRUE;
    }
    // Some messages, such as WM_SETFONT, come before WM_INITDIALOG, when no object is known yet.
    if (self == nullptr)
        return FALSE;
    const INT_PTR handled = self->OnMessage(message, wParam, lParam);
    return handled;
}

INT_PTR CUpdateDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // The function lives on the sender's stack, which stays in place until this message has been
    // answered.
    case WM_APP_CALL:
        (*reinterpret_cast<std::function<void()>*>(lParam))();
        return TRUE;
    case WM_APP_DEVICE:
        if (!IsClosing()) {
            if (wParam)
                CUpdateWindow::OnHidArrival(std::string());
            else
                CUpdateWindow::OnHidRemoval(std::string());
        }
        return TRUE;
    case WM_APP_SESSION:
        // OnSessionStarted posts 1 and OnSessionEnded 0; posted messages keep their order, so a
        // worker's start is handled before its end.
        if (wParam)
            m_writeHold.Take(m_hWnd, kWriteReason);
        else
            m_writeHold.Release();
        return TRUE;
    case WM_APP_CHOSEN:
        // With the button disabled nothing is started, but the image stays stored, and the next
        // press takes it instead of opening the dialog.
        if (!m_strChosenImage.empty() && m_pBtnUpdate &&
            IsWindowEnabled(m_pBtnUpdate->GetSafeHwnd()) && !IsClosing())
            CUpdateWindow::OnBtnUpdate();
        return TRUE;
    case WM_DPICHANGED:
        OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return TRUE;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return TRUE;
    // The answer goes through DWLP_MSGRESULT, as the return value just says that the message was
    // handled. FALSE there objects to the end of the Windows session while a write is held.
    case WM_QUERYENDSESSION:
        // The reason given with the hold tells the user why.
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, m_writeHold.Held() ? FALSE : TRUE);
        return TRUE;
    case WM_DEVICECHANGE:
        OnDeviceChange(wParam);
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_DRAWITEM:
        return CButtonEx::OnParentDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_ERASEBKGND:
        // The background picture covers the whole window: a fill with the
        // class brush first would only flash under it.
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, 1);
        return TRUE;
    case WM_CTLCOLORSTATIC:
        // The brush is the return value itself, unlike the answers passed through DWLP_MSGRESULT.
        return reinterpret_cast<INT_PTR>(
            OnCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_LBUTTONDOWN:
        TRACE("[updateDlg]OnLButtonDown\n");
        // Starts the system's own move of the window from a press on its surface.
        SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MOVE + 1, 0);
        return TRUE;
    case WM_SYSCOMMAND:
        TRACE("message=0x%04X\n", WM_SYSCOMMAND);
        // Traced and then left to the system, which does the moving, minimising and closing.
        return FALSE;
    case WM_USER_MESSAGE:
        TRACE("wParam=%x lParam=%x\n", static_cast<unsigned>(wParam),
              static_cast<unsigned>(lParam));
        if (wParam == 0)
            TRACE("m_MsgText=%s\n", "");
        return TRUE;
    case WM_COMMAND:
        // BN_CLICKED is 0, so the IDOK and IDCANCEL of the dialog manager pass this check and end
        // in the default below.
        if (IsClosing() || HIWORD(wParam) != BN_CLICKED)
            return TRUE;
        switch (LOWORD(wParam)) {
        case IDC_BTN_UPDATE:
            // Called directly, so prompts and the file dialog run their own loops inside this
            // message.
            CUpdateWindow::OnBtnUpdate();
            break;
        case IDC_BTN_MINIMIZE:
            SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            break;
        case IDC_BTN_CLOSE:
            OnBtnClose();
            break;
        default:
            break; // IDOK and IDCANCEL of the dialog manager do not end it
        }
        return TRUE;
    case WM_CLOSE:
        // A close that comes too early is not lost: DoModal posts it again once the window is
        // shown.
        if (m_closing.DeferUntilShown(IsWindowVisible(m_hWnd) != FALSE, m_bInitDone)) {
            BeginClosing();
            return TRUE;
        }
        // Whatever sent it (the close button, Alt+F4, the taskbar, the system
        // menu, the window manager), a close during a write asks first.
        if (!IsClosing() && !m_closeQuestion.Request([this] {
                // Already on the window's thread, so the prompt is called without OnWindowThread.
                // If the request is not granted, the window stays open.
                return DoShowPrompt(CloseConfirmationText(), PROMPT_OK_CANCEL);
            }))
            return TRUE;
        BeginClosing();
        ShowWindow(m_hWnd, SW_HIDE);
        // Ends the loop in DoModal without destroying the window here; FinishClosing does that
        // once the loops on the stack have ended.
        m_bEnded = true;
        PostMessageW(m_hWnd, WM_NULL, 0, 0); // wakes the loop
        return TRUE;
    case WM_DESTROY:
        TRACE("CUpdateDlg OnDestroy\n");
        return FALSE;
    default:
        return FALSE;
    }
}
