// The application object of update: picks the receiver's platform, runs the
// main window until it closes, and ends the program.
#pragma once

#include <QApplication>
#include <string>

class CUpdateDlg;

class CUpdateApp : public QApplication {
    Q_OBJECT

public:
    struct Options {
        bool demo = false;      // the virtual receiver in place of the real one
        bool trace = false;     // developer trace lines on standard error
        std::string recordPath; // record the session's HID exchange here (empty: no)
        std::string imagePath;  // the image to write, as if chosen in the file dialog
    };

    CUpdateApp(int& argc, char** argv);
    ~CUpdateApp() override;

    // Runs the main window modally. Returns false: the program then ends.
    bool InitInstance(const Options& options);

    CUpdateDlg* m_pMainWnd = nullptr; // while the window runs
    int m_nStopStatus = 0;            // 128 + the signal that closed the window, or 0
    bool m_bWindowRan = false;        // false: the program could not start its window
};
