#include "win32/TarnwickWinDlg.h"

#include "core/TarnwickTexts.h"
#include "windows/WinText.h"

#include <commdlg.h>

#include <algorithm>

std::wstring g_strFirmwarePath;
std::string g_szFirmwarePathA;

namespace {

// Work from the worker is waiting in the inbox.
constexpr UINT WM_APP_TASKS = WM_APP + 1;
constexpr UINT WM_USER_CHECK_FILE = WM_USER + 100;
constexpr UINT_PTR SCAN_TIMER = 1;
constexpr UINT SCAN_PERIOD_MS = 1000;
// Where the values start, in dialog units.
constexpr LONG kValueColumnDu = 84;

std::wstring Wide(const std::string& strUtf8) {
    return tarnwick::WideFromUtf8(strUtf8);
}

std::wstring WindowText(HWND hwnd) {
    std::wstring str(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    str.resize(static_cast<size_t>(GetWindowTextW(hwnd, str.data(), static_cast<int>(str.size()))));
    return str;
}

} // namespace

CTarnwickDlg::CTarnwickDlg(tarnwick::SecondsClock clock, tarnwick::DriveWriter writer)
    : m_teller([this](const std::string& strText) {
          MessageBoxW(m_hWnd, Wide(strText).c_str(), Wide(tarnwick::kCaption).c_str(), MB_OK);
      }),
      m_work(m_state, tarnwick::SystemDriveAccess(), std::move(clock), std::move(writer),
             {.wake =
                  [this] {
                      if (HWND hwnd = m_hWnd.load())
                          PostMessageW(hwnd, WM_APP_TASKS, 0, 0);
                  },
              .draw = [this](const std::optional<std::string>& message) { Draw(message); }}) {
    m_hIcon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                   GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    m_hSmallIcon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
}

CTarnwickDlg::~CTarnwickDlg() {
    // A scan in progress finishes; its result is dropped with the window.
    m_work.Stop();
    for (HICON hIcon : {m_hIcon, m_hSmallIcon})
        if (hIcon)
            DestroyIcon(hIcon);
}

INT_PTR CTarnwickDlg::DoModal(const std::wstring& strFile) {
    m_strInitialFile = strFile;
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TARNWICK_DIALOG),
                           nullptr, &DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CTarnwickDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CTarnwickDlg* pDlg = nullptr;
    if (message == WM_INITDIALOG) {
        pDlg = reinterpret_cast<CTarnwickDlg*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        pDlg->m_hWnd = hwnd;
    } else {
        pDlg = reinterpret_cast<CTarnwickDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    return pDlg ? pDlg->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CTarnwickDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog();
        return TRUE;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_TIMER:
        if (wParam == SCAN_TIMER)
            OnTimer();
        return TRUE;
    case WM_CLOSE:
        OnClose();
        return TRUE;
    case WM_PAINT:
        if (!IsIconic(m_hWnd))
            return FALSE;
        OnPaint();
        return TRUE;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(m_hIcon);
    case WM_APP_TASKS:
        m_work.RunPosted();
        return TRUE;
    case WM_USER_CHECK_FILE:
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, OnCheckFileRequest(wParam, lParam));
        return TRUE;
    case WM_DESTROY:
        KillTimer(m_hWnd, SCAN_TIMER);
        m_hWnd = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

void CTarnwickDlg::OnInitDialog() {
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
    WidenCutLabels();
    CenterOnDesktop();
    SetTimer(m_hWnd, SCAN_TIMER, SCAN_PERIOD_MS, nullptr);
    for (int nId :
         {IDC_FIRMWARE_VERSION, IDC_DRIVE_ROOT, IDC_GAMEPAD_VERSION, IDC_CHECKSUM, IDC_RESULT})
        SetDlgItemTextW(m_hWnd, nId, L"");
    if (!m_strInitialFile.empty()) {
        // Once the dialog shows: a message about the file needs the dialog on screen.
        m_work.Post([this] { OpenFirmwareFile(m_strInitialFile); });
    }
}

// The labels' text in the template's font fits their widths. Where that font is
// missing (SimSun comes with Windows, not with every system that runs it), the
// one that stands in is often wider: a label that would be cut reaches into the
// free space to its right, up to the value column.
void CTarnwickDlg::WidenCutLabels() {
    RECT column{kValueColumnDu - 2, 0, 0, 0};
    MapDialogRect(m_hWnd, &column);
    HFONT hFont = reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    for (HWND hChild = GetWindow(m_hWnd, GW_CHILD); hChild != nullptr;
         hChild = GetWindow(hChild, GW_HWNDNEXT)) {
        RECT place{};
        GetWindowRect(hChild, &place);
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&place), 2);
        if (static_cast<WORD>(GetDlgCtrlID(hChild)) != 0xFFFF || place.left >= column.left)
            continue; // not a label
        const std::wstring strText = WindowText(hChild);
        HDC dc = GetDC(hChild);
        HGDIOBJ hOld = SelectObject(dc, hFont);
        SIZE size{};
        GetTextExtentPoint32W(dc, strText.c_str(), static_cast<int>(strText.size()), &size);
        SelectObject(dc, hOld);
        ReleaseDC(hChild, dc);
        const LONG nWidth = place.right - place.left;
        if (size.cx > nWidth && GetWindowLongW(hChild, GWL_STYLE) & SS_CENTER) {
            // A centred label keeps its centre and grows both ways.
            const LONG nGrow = std::min<LONG>(size.cx - nWidth, 2 * place.left);
            SetWindowPos(hChild, nullptr, place.left - nGrow / 2, place.top, nWidth + nGrow,
                         place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (size.cx > nWidth) {
            SetWindowPos(hChild, nullptr, 0, 0, std::min<LONG>(size.cx, column.left - place.left),
                         place.bottom - place.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
}

void CTarnwickDlg::CenterOnDesktop() {
    RECT desktop{};
    RECT window{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(m_hWnd, &window);
    const int nWidth = window.right - window.left;
    const int nHeight = window.bottom - window.top;
    SetWindowPos(m_hWnd, nullptr, (desktop.right - desktop.left) / 2 - nWidth / 2,
                 (desktop.bottom - desktop.top) / 2 - nHeight / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTarnwickDlg::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client{};
    GetClientRect(m_hWnd, &client);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    DrawIcon(dc, (client.right - cxIcon + 1) / 2, (client.bottom - cyIcon + 1) / 2, m_hIcon);
    EndPaint(m_hWnd, &ps);
}

void CTarnwickDlg::OnCommand(int nId, int nCode) {
    switch (nId) {
    case IDC_BTN_OPEN:
        if (nCode == BN_CLICKED)
            OnBnClickedOpen();
        break;
    case IDC_BTN_UPDATE:
        if (nCode == BN_CLICKED)
            CopyFirmwareToDrives();
        break;
    case IDC_FILE_PATH:
        if (nCode == EN_CHANGE)
            OnEnChangeFilePath();
        break;
    case IDCANCEL: // Esc and the close box
        OnClose();
        break;
    default:
        break;
    }
}

void CTarnwickDlg::OnClose() {
    if (!m_state.MayClose()) {
        Draw(); // the notice says why the dialog stays; the copy's own result follows it
        return;
    }
    EndDialog(m_hWnd, IDOK);
}

void CTarnwickDlg::SetText(int nId, const std::string& strUtf8) {
    HWND hControl = GetDlgItem(m_hWnd, nId);
    const std::wstring str = Wide(strUtf8);
    if (WindowText(hControl) != str) // setting the same text again only flickers
        SetWindowTextW(hControl, str.c_str());
}

void CTarnwickDlg::Draw(const std::optional<std::string>& message) {
    const tarnwick::DialogFields& fields = m_state.Fields();
    SetText(IDC_FIRMWARE_VERSION, fields.strVersion);
    SetText(IDC_CHECKSUM, fields.strCheckSum);
    SetText(IDC_DRIVE_ROOT, fields.strDriveRoot);
    SetText(IDC_GAMEPAD_VERSION, fields.strGamepadVersion);
    SetText(IDC_RESULT, fields.strResult);
    HWND hUpdate = GetDlgItem(m_hWnd, IDC_BTN_UPDATE);
    HWND hOpen = GetDlgItem(m_hWnd, IDC_BTN_OPEN);
    HWND hPath = GetDlgItem(m_hWnd, IDC_FILE_PATH);
    // A disabled button that keeps the focus leaves the keyboard with nothing to work on.
    const HWND hFocus = GetFocus();
    if ((hFocus == hUpdate && !fields.bUpdateEnabled) || (hFocus == hOpen && !fields.bPathEditable))
        SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hPath), TRUE);
    EnableWindow(hUpdate, fields.bUpdateEnabled);
    // While a copy runs, the path it copies stays in the box: the box takes no typing and Open
    // no clicks.
    SendMessageW(hPath, EM_SETREADONLY, !fields.bPathEditable, 0);
    EnableWindow(hOpen, fields.bPathEditable);
    if (message)
        m_teller.Tell(*message);
}

int CTarnwickDlg::CheckFirmwareFile() {
    const tarnwick::FirmwareCheckResult result =
        tarnwick::CheckFirmwareFile(tarnwick::Utf8FromWide(g_strFirmwarePath));
    Draw(m_state.OnFileChecked(result));
    return result.nResult;
}

LRESULT CTarnwickDlg::OnCheckFileRequest(WPARAM wParam, LPARAM /*lParam*/) {
    if (wParam == 1)
        CheckFirmwareFile();
    return 0;
}

void CTarnwickDlg::OnBnClickedOpen() {
    std::wstring strFolder(GetCurrentDirectoryW(0, nullptr), L'\0');
    strFolder.resize(GetCurrentDirectoryW(static_cast<DWORD>(strFolder.size()), strFolder.data()));
    // Room for a long path: the program is long-path aware.
    std::vector<wchar_t> name(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = L"File Type(*.dat)\0*.dat\0";
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrInitialDir = strFolder.empty() ? nullptr : strFolder.c_str();
    ofn.lpstrDefExt = L"*.*";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING;
    if (GetOpenFileNameW(&ofn))
        OpenFirmwareFile(name.data());
}

void CTarnwickDlg::OpenFirmwareFile(const std::wstring& strPath) {
    if (!m_state.MayChangePath())
        return; // the path being copied stays in the box
    g_strFirmwarePath = strPath;
    // Setting the box reports a change even for the same text: the check runs again.
    SetDlgItemTextW(m_hWnd, IDC_FILE_PATH, strPath.c_str());
}

void CTarnwickDlg::OnEnChangeFilePath() {
    g_strFirmwarePath = WindowText(GetDlgItem(m_hWnd, IDC_FILE_PATH));
    g_szFirmwarePathA = tarnwick::Utf8FromWide(g_strFirmwarePath);
    if (g_szFirmwarePathA.empty()) {
        m_state.OnPathCleared();
        Draw();
        return;
    }
    Draw(m_state.OnPathChecked(tarnwick::CheckFirmwareFile(g_szFirmwarePathA)));
}

int CTarnwickDlg::ShowGamepadDrives(const std::vector<tarnwick::GamepadDrive>& drives) {
    // Drives come in drive order; the last one stays on show.
    const int nResult = m_state.OnDrivesScanned(drives);
    Draw();
    return nResult;
}

int CTarnwickDlg::ScanGamepadDrives() {
    return ShowGamepadDrives(m_work.ListDrives());
}

void CTarnwickDlg::OnTimer() {
    m_work.Scan();
}

void CTarnwickDlg::CopyFirmwareToDrives() {
    m_work.Copy(g_szFirmwarePathA);
}
