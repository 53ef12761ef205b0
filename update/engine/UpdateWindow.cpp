#include "UpdateWindow.h"

#include "Language.h"

CUpdateWindow* g_pUpdateDlg = nullptr;

CUpdateWindow::CUpdateWindow() : CUpdateWindow(GetDefaultHidPlatform()) {}

CUpdateWindow::CUpdateWindow(std::shared_ptr<HidPlatform> platform) : m_Hid(std::move(platform)) {
    m_Hid.m_hOwnerWnd = this; // receives the device events and the scan's prompts
    g_pUpdateDlg = this;
}

CUpdateWindow::~CUpdateWindow() {
    StopWorkers();
    if (g_pUpdateDlg == this)
        g_pUpdateDlg = nullptr;
}

void CUpdateWindow::StopDeviceEvents() {
    if (m_Hid.m_hDevNotify) {
        m_Hid.Platform().RegisterNotification(nullptr);
        m_Hid.m_hDevNotify = false;
    }
}

void CUpdateWindow::RefreshDeviceState() {
    const bool receiver = m_Hid.DetectDevice() && g_DeviceType == DEVICE_TYPE_BOOT;
    EnableUpdateButton(receiver);
    ShowDeviceState(receiver);
}

std::shared_ptr<const ImagePlan> CUpdateWindow::PlanChosenImage(const std::wstring& path) {
    return std::make_shared<const ImagePlan>(PlanFirmwareImage(path));
}

void CUpdateWindow::OnDeviceBusy() {
    ShowPrompt(L"The receiver is in use by another program (an update or a version query).\n\n"
               L"Wait until it has finished, then press Update again.",
               PROMPT_OK);
}

std::wstring CUpdateWindow::LoadLangString(int n) {
    return ::LoadLangString(n);
}

std::wstring CUpdateWindow::GetVersionText() const {
    std::lock_guard<std::mutex> hold(m_versionLock);
    return m_strVersionText;
}

void CUpdateWindow::SetVersionText(const std::wstring& text) {
    std::lock_guard<std::mutex> hold(m_versionLock);
    m_strVersionText = text;
}
