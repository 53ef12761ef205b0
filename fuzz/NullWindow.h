// A window that answers every service at once, for the fuzz targets.
#pragma once

#include "UpdateWindow.h"

class NullWindow : public CUpdateWindow {
public:
    using CUpdateWindow::CUpdateWindow;
    ~NullWindow() override { StopWorkers(); }
    int ShowPrompt(const std::wstring&, uint32_t) override { return m_promptAnswer; }
    void EnableUpdateButton(bool) override {}
    void ShowDeviceState(bool) override {}
    void SetProgressPos(int) override {}
    void SetVersionLabel(const std::wstring&) override {}
    bool ShowOpenFileDialog(const std::wstring&, const std::wstring&, const std::wstring&, uint32_t,
                            std::wstring* chosen) override {
        if (m_chosenFile.empty())
            return false;
        *chosen = m_chosenFile;
        return true;
    }

    int m_promptAnswer = IDOK;
    std::wstring m_chosenFile;
};
