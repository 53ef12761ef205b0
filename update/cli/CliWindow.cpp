#include "CliWindow.h"

#include <cwctype>

#include "PublicFunc.h"
#include "resource.h"

CliWindow::CliWindow(std::shared_ptr<HidPlatform> platform, Options options)
    : CUpdateWindow(std::move(platform)), m_options(std::move(options)) {}

CliWindow::~CliWindow() {
    StopWorkers();
}

void CliWindow::Say(const std::string& line) {
    std::lock_guard<std::mutex> hold(m_outLock);
    std::fputs(line.c_str(), m_options.out);
    std::fputc('\n', m_options.out);
    std::fflush(m_options.out);
}

int CliWindow::ShowPrompt(const std::wstring& text, uint32_t buttonType) {
    if (IsClosing())
        return IDCANCEL;
    if (text == LoadLangString(IDS_UPDATE_SUCCESS))
        m_succeeded = true;
    const std::string narrow = WideToUtf8(text);
    if (buttonType != PROMPT_OK_CANCEL) {
        Say(narrow);
        return IDOK;
    }
    if (m_options.assumeYes) {
        Say(narrow + " [y/N] y");
        return IDOK;
    }
    {
        std::lock_guard<std::mutex> hold(m_outLock);
        std::fprintf(m_options.out, "%s [y/N] ", narrow.c_str());
        std::fflush(m_options.out);
    }
    char answer[32] = {};
    if (m_options.in == nullptr || std::fgets(answer, sizeof answer, m_options.in) == nullptr)
        return IDCANCEL;
    return (answer[0] == 'y' || answer[0] == 'Y') ? IDOK : IDCANCEL;
}

void CliWindow::EnableUpdateButton(bool enable) {
    m_updateEnabled = enable;
}

void CliWindow::ShowDeviceState(bool present) {
    const bool was = m_present.exchange(present);
    if (was != present || !present)
        Say(present ? "Receiver connected" : "Insert the receiver (held in update mode)");
}

void CliWindow::SetProgressPos(int pos) {
    // A line per tenth keeps a log readable.
    if (pos > 0 && pos / 10 != m_lastProgressTenth.exchange(pos / 10))
        Say("Progress: " + std::to_string(pos) + "%");
    if (pos == 0)
        m_lastProgressTenth = 0;
}

void CliWindow::SetVersionLabel(const std::wstring& text) {
    if (!text.empty())
        Say("Receiver firmware: " + WideToUtf8(text));
}

bool CliWindow::ShowOpenFileDialog(const std::wstring&, const std::wstring&, const std::wstring&,
                                   uint32_t, std::wstring* chosenPath) {
    if (IsClosing() || m_options.imagePath.empty())
        return false;
    *chosenPath = m_options.imagePath;
    Say("Firmware image: " + WideToUtf8(m_options.imagePath));
    return true;
}
