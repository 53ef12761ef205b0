#pragma once

#include <QApplication>

#include <string>

class CTarnwickApp : public QApplication {
    Q_OBJECT

public:
    CTarnwickApp(int& argc, char** argv);

    // Runs the dialog, with strFile (bytes, as the system spells names) chosen as Open would
    // choose it unless empty; the program ends when the dialog closes.
    bool InitInstance(const std::string& strFile = {});
};
