// The window as the session sees it: the services a session calls and what
// the engine keeps in the window. The session reaches the one window only
// through g_pUpdateDlg; the window contract (UpdateWindow.h) builds on this
// and is what the front ends implement.
//
// What every caller of a service relies on:
//  1. A service has finished its visible effect when it returns.
//  2. ShowPrompt and ShowOpenFileDialog are modal for the calling thread: it
//     waits for the user's answer while the window keeps running.
//  3. No service waits for a worker thread or takes a lock a worker holds.
//  4. Services may be called from the user-interface thread and any worker.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/FirmwareImage.h"
#include "engine/ImagePlan.h"
#include "engine/Packets.h"
#include "engine/SessionResult.h"
#include "engine/Workers.h"
#include "hid/Hid.h"

// What the open-file dialog is asked for, as the file choice passes it.
enum OpenFileFlags : uint32_t {
    OPEN_FILE_HIDE_READ_ONLY = 0x4, // no "open as read-only" choice
    OPEN_FILE_OVERWRITE_PROMPT = 0x2,
};

class CSessionWindow : public CHidOwner {
public:
    explicit CSessionWindow(std::shared_ptr<HidPlatform> platform);
    virtual ~CSessionWindow();

    CSessionWindow(const CSessionWindow&) = delete;
    CSessionWindow& operator=(const CSessionWindow&) = delete;

    // --- Window services -------------------------------------------------
    // The prompt dialog with the text and the given buttons.
    PromptAnswer ShowPrompt(const std::wstring& text, PromptButtons buttons) override = 0;
    // The Update button becomes usable or not.
    virtual void EnableUpdateButton(bool enable) = 0;
    // Status pictures for a present or absent receiver; the version label
    // shows the version text when present and nothing when absent.
    virtual void ShowDeviceState(bool present) = 0;
    // Scans and passes the result to EnableUpdateButton and ShowDeviceState.
    virtual void RefreshDeviceState();
    // The text of the chosen language set; empty when the set lacks it.
    std::wstring LoadLangString(int n) override;
    // The progress bar, 0 to 100.
    virtual void SetProgressPos(int pos) = 0;
    // The version label (control 116) shows text.
    virtual void SetVersionLabel(const std::wstring& text) = 0;
    // A modal dialog for choosing an existing file; false when not ended with
    // OK. filter is "label(*.dat)|*.dat||".
    virtual bool ShowOpenFileDialog(const std::wstring& filter, const std::wstring& defaultExt,
                                    const std::wstring& initialName, OpenFileFlags flags,
                                    std::wstring* chosenPath) = 0;

    // --- Session hooks ---------------------------------------------------
    // An update session has ended with its result (the session's worker,
    // after its last service call). Runs once per session that began (see
    // CUpdateWindow::OnSessionStarted). The default does nothing.
    virtual void OnSessionEnded(const SessionResult& result) { (void)result; }
    // The boot loader is about to erase the flash for the boot section (the
    // session's worker); the progress stands still until it is done.
    virtual void OnBootErase() {}
    // The chosen image, read and checked (on the session's worker, before
    // its confirmation). A front end that has planned the same file already
    // gives that plan, so that one reading of the file is what it showed
    // and what is sent.
    virtual std::shared_ptr<const ImagePlan> PlanChosenImage(const std::wstring& path);

    // --- What the engine keeps in the window ----------------------------
    CHid m_Hid;

    std::wstring m_strFilePathName;
    uint8_t m_FileHeader[FIRMWARE_HEADER_SIZE] = {};
    // The plan of the confirmed image: what this session sends.
    std::shared_ptr<const ImagePlan> m_pFirmwarePlan;
    uint8_t m_FirmwareData[128] = {};
    uint32_t m_SectionVersion = 0;
    uint32_t m_SectionAddress = 0;
    uint32_t m_SectionLength = 0;
    uint32_t m_SendOffset = 0;

    // The receiver's version text: written by a worker, shown by the window.
    std::wstring GetVersionText() const;
    void SetVersionText(const std::wstring& text);

    // The version query and the update session run here, one at a time.
    WorkerChain m_Workers;
    // A close has begun: every service should return at once (a prompt
    // answers Cancel), and the engine starts nothing new.
    bool IsClosing() const { return m_Workers.Closed(); }

private:
    mutable std::mutex m_versionLock;
    std::wstring m_strVersionText; // guarded by m_versionLock
};

// The one main window; set by its constructor.
extern CSessionWindow* g_pUpdateDlg;

// The session's reports go to the window's device until it closes; boot
// writes go to m_SectionAddress.
ReportLink SessionLink();
