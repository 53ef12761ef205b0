/*
 * Publishes the one window to the engine and packs its device, closing check and boot section into
 * the link that reports are sent through.
 */
#include "engine/SessionWindow.h"

#include "res/Language.h"

CSessionWindow* g_pUpdateDlg = nullptr;

CSessionWindow::CSessionWindow(std::shared_ptr<HidPlatform> platform) : m_Hid(std::move(platform)) {
    m_Hid.m_hOwnerWnd = this; // receives the device events and the scan's prompts
    g_pUpdateDlg = this;
}

CSessionWindow::~CSessionWindow() {
    // A window built later has taken the pointer over; destroying the older one must not clear it.
    if (g_pUpdateDlg == this)
        g_pUpdateDlg = nullptr;
}

void CSessionWindow::RefreshDeviceState() {
    // The scan runs first, so the type compared is the one it found; a known device of another
    // type counts as absent.
    const bool receiver = m_Hid.DetectDevice() && g_DeviceType == DEVICE_TYPE_BOOT;
    EnableUpdateButton(receiver);
    ShowDeviceState(receiver);
}

std::shared_ptr<const ImagePlan> CSessionWindow::PlanChosenImage(const std::wstring& path) {
    return std::make_shared<const ImagePlan>(PlanFirmwareImage(path));
}

std::wstring CSessionWindow::LoadLangString(int n) {
    return ::LoadLangString(n);
}

std::wstring CSessionWindow::GetVersionText() const {
    std::lock_guard<std::mutex> hold(m_versionLock);
    return m_strVersionText;
}

void CSessionWindow::SetVersionText(const std::wstring& text) {
    std::lock_guard<std::mutex> hold(m_versionLock);
    m_strVersionText = text;
}

ReportLink SessionLink() {
    CSessionWindow* dlg = g_pUpdateDlg;
    ReportLink link;
    if (dlg == nullptr)
        return link;
    link.hid = &dlg->m_Hid;
    link.closing = [dlg] { return dlg->IsClosing(); };
    // The address is shared by pointer but the length is copied now, so a link made before a
    // section header is loaded keeps the old length.
    link.bootAddress = &dlg->m_SectionAddress;
    link.bootLength = dlg->m_SectionLength;
    return link;
}
