// A window that answers every service at once, for the fuzz targets.
#pragma once

#include "engine/UpdateWindow.h"

class NullWindow : public CUpdateWindow {
public:
    using CUpdateWindow::CUpdateWindow;
    // Stops the workers while the overrides and fields below still exist; once the base destructor
    // runs, virtual calls no longer reach this class.
    ~NullWindow() override { StopWorkers(); }
    PromptAnswer ShowPrompt(const std::wstring&, PromptButtons) override { return m_promptAnswer; }
    void EnableUpdateButton(bool) override {}
    void ShowDeviceState(bool) override {}
    void SetProgressPos(int) override {}
    void SetVersionLabel(const std::wstring&) override {}
    bool ShowOpenFileDialog(const std::wstring&, const std::wstring&, const std::wstring&,
                            OpenFileFlags, std::wstring* chosen) override {
        // An empty m_chosenFile plays a cancelled dialog: the result is false and chosen stays
        // untouched.
        if (m_chosenFile.empty())
            return false;
        *chosen = m_chosenFile;
        return true;
    }

    PromptAnswer m_promptAnswer = PromptAnswer::Ok;
    std::wstring m_chosenFile;
};
