/*
 * Writes a text to a standard handle or, where there is none, to the console of the starting
 * program, with a message box as the last resort for mistakes. WriteOut tries the handles in that
 * order, TellMistake adds the box, and RunWindowToExit uses both to report a window that could not
 * be made. Every system call goes through the ConsoleCalls object passed in.
 */
#include "win32/Console.h"

#include "common/PublicFunc.h"
#include "win32/UpdateDlg.h"

HANDLE ConsoleCalls::StdHandle(DWORD which) {
    return GetStdHandle(which);
}

HANDLE ConsoleCalls::ParentConsoleOutput() {
    // Fails when the parent has no console, which WriteOut treats as having nowhere to write.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return nullptr;
    return CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

bool ConsoleCalls::Write(HANDLE out, const std::string& text) {
    DWORD written = 0;
    return WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
}

void ConsoleCalls::ShowMessageBox(const std::wstring& text, const std::wstring& caption) {
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

ConsoleCalls& SystemConsoleCalls() {
    static ConsoleCalls calls;
    return calls;
}

bool WriteOut(DWORD which, const std::string& text, ConsoleCalls& calls) {
    auto missing = [](HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; };
    HANDLE out = calls.StdHandle(which);
    if (missing(out))
        out = calls.ParentConsoleOutput();
    if (missing(out))
        return false;
    return calls.Write(out, text);
}

void TellMistake(const std::string& line, ConsoleCalls& calls) {
    // A failed write also ends in the box, not just a missing handle.
    if (!WriteOut(STD_ERROR_HANDLE, line + "\r\n", calls))
        calls.ShowMessageBox(Utf8ToWide(line), L"update");
}

int RunWindowToExit(CUpdateDlg& dlg, ConsoleCalls& calls) {
    if (dlg.DoModal() >= 0)
        return 0;
    TellMistake("update: the window could not be made", calls);
    return 1;
}
