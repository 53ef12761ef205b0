// The window contract of the engine: everything the update engine and the
// receiver scan use of the main window. The engine reaches the window only
// through g_pUpdateDlg. The Qt dialog, the terminal front end and the tests'
// scripted window implement the services.
//
// What every caller relies on:
//  1. A service has finished its visible effect when it returns.
//  2. ShowPrompt and ShowOpenFileDialog are modal for the calling thread: it
//     waits for the user's answer while the window keeps running.
//  3. No service waits for a worker thread or takes a lock a worker holds.
//  4. Services may be called from the user-interface thread and any worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Hid.h"
#include "ImagePlan.h"
#include "Session.h"

// ShowPrompt button types and results.
constexpr uint32_t PROMPT_OK = 0;
constexpr uint32_t PROMPT_OK_CANCEL = 1;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Open-file dialog flags, as the file choice passes them.
constexpr uint32_t OFN_HIDEREADONLY = 0x4;
constexpr uint32_t OFN_OVERWRITEPROMPT = 0x2;

constexpr std::size_t FIRMWARE_HEADER_SIZE = 28;

class CUpdateWindow : public CHidOwner {
public:
    CUpdateWindow(); // default HID platform
    explicit CUpdateWindow(std::shared_ptr<HidPlatform> platform);
    virtual ~CUpdateWindow();

    CUpdateWindow(const CUpdateWindow&) = delete;
    CUpdateWindow& operator=(const CUpdateWindow&) = delete;

    // --- Window services -------------------------------------------------
    // The prompt dialog with the text; IDOK or IDCANCEL (Escape, close).
    int ShowPrompt(const std::wstring& text, uint32_t buttonType) override = 0;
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
                                    const std::wstring& initialName, uint32_t flags,
                                    std::wstring* chosenPath) = 0;

    // --- Session hooks ---------------------------------------------------
    // An update session starts (the thread that pressed Update) and has
    // ended with its result (the session's worker, after its last service
    // call). Both run once per OnBtnUpdate that returned true, also for a
    // session that a newer one overtook in its last turn: its end then comes
    // after the newer one's start, so a window holding something for the
    // length of a transfer counts starts and ends. Defaults do
    // nothing; a window may hold resources for the length of a transfer.
    virtual void OnSessionStarted() {}
    virtual void OnSessionEnded(const SessionResult& result) { (void)result; }
    // The boot loader is about to erase the flash for the boot section (the
    // session's worker); the progress stands still until it is done.
    virtual void OnBootErase() {}
    // The chosen image, read and checked (on the session's worker, before
    // its confirmation). A front end that has planned the same file already
    // gives that plan, so that one reading of the file is what it showed
    // and what is sent.
    virtual std::shared_ptr<const ImagePlan> PlanChosenImage(const std::wstring& path);
    // Update was pressed while another program of ours holds the receiver
    // (its update or version query): nothing was written, the receiver is
    // still shown present and Update stays usable for a later try. The
    // default says so in a prompt.
    virtual void OnDeviceBusy();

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

    // --- What the window does with the engine (Workers.cpp) -------------
    // The first scan at start: state reset, device state shown, version query.
    void InitialScan();
    // The Update button: false (and nothing changes) when the device cannot
    // be opened; otherwise the button is disabled and a session starts.
    bool OnBtnUpdate();
    // Device arrival and removal, on the window's own thread.
    void OnHidArrival(const std::string& path) override;
    void OnHidRemoval(const std::string& path) override;

    // Closing: after RequestStopWorkers every service call should return at
    // once (a prompt answers IDCANCEL: see IsClosing); the engine writes no
    // new report, erase waits give up, and the workers end within one read
    // time-out (200 ms at most). The one wait that cannot be cut short is a
    // report write already handed to the system when the close began: the
    // worker ends when it returns (hidraw: up to the kernel's USB time-out,
    // 5 s; Windows: the 1 s write time-out). Only that one: no write starts
    // after the close. A window whose services run on its own
    // thread keeps processing events until WorkersFinished(), then calls
    // JoinWorkers(). StopWorkers() does all three for windows whose services
    // never wait for another thread. A derived window must have stopped the
    // workers before its own members go.
    void RequestStopWorkers();
    // No device event reaches the window from now on; one being delivered is
    // waited for. A derived window calls it first thing in its destructor:
    // an event must not meet it once its own members are going.
    void StopDeviceEvents();
    bool WorkersFinished() const;
    void JoinWorkers();
    void StopWorkers();
    bool IsClosing() const { return m_bClosing.load(); }

    struct WorkerThread;
    enum class WorkerKind { Update, Version };
    // Starts a worker; false once the window is closing. deviceOpen: the
    // number of the device open made for it (CHid::OpenDevicePath), closed
    // when the worker ends unless the device was opened again since.
    bool StartWorker(WorkerKind kind, uint64_t deviceOpen = 0);

private:
    // A scan on a device event found the receiver in update mode.
    void ShowReceiverFound();

    mutable std::mutex m_versionLock;
    std::wstring m_strVersionText; // guarded by m_versionLock

    // The last worker started; each worker ends (or waits for) the one
    // before it, so only the last needs joining here.
    mutable std::mutex m_workerLock;
    std::shared_ptr<WorkerThread> m_pWorkerThread; // guarded by m_workerLock
    std::atomic<bool> m_bClosing{false};
};

// The one main window; set by its constructor.
extern CUpdateWindow* g_pUpdateDlg;
