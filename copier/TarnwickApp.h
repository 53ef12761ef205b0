#pragma once

#include <QApplication>

class CTarnwickApp : public QApplication {
    Q_OBJECT

public:
    CTarnwickApp(int& argc, char** argv);

    // Runs the dialog; the program ends when it closes.
    bool InitInstance();
};
