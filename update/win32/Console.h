// Where update.exe tells the user something without its window: a window
// program has no console of its own, so the text goes to its redirected
// output, or to the console of the program that started it, or - started
// from Explorer or a shortcut, with no console to tell it on - to a message
// box.
#pragma once

#include <string>

#include "win32/Win32Api.h"

// The system calls this takes (tests pass their own).
class ConsoleCalls {
public:
    virtual ~ConsoleCalls() = default;
    // GetStdHandle: null or INVALID_HANDLE_VALUE when there is none.
    virtual HANDLE StdHandle(DWORD which);
    // AttachConsole(ATTACH_PARENT_PROCESS), then the console's output.
    virtual HANDLE ParentConsoleOutput();
    virtual bool Write(HANDLE out, const std::string& text);
    virtual void ShowMessageBox(const std::wstring& text, const std::wstring& caption);
};
ConsoleCalls& SystemConsoleCalls();

// The text (UTF-8) on the standard handle `which`, or the parent's console;
// false when there is neither.
bool WriteOut(DWORD which, const std::string& text, ConsoleCalls& calls = SystemConsoleCalls());
// A mistake in one line (UTF-8): on standard error, or in a message box when
// there is no console to write it on.
void TellMistake(const std::string& line, ConsoleCalls& calls = SystemConsoleCalls());

class CUpdateDlg;
// Runs the window until it closes: the program's exit status, 1 (and the
// user told) when the window could not be made.
int RunWindowToExit(CUpdateDlg& dlg, ConsoleCalls& calls = SystemConsoleCalls());
