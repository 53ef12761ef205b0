// What Tarnwick's dialog decides, whatever draws it. The dialog has two strands: the file (no
// path, or a path checked valid or not) and the drive (the last gamepad drive of the latest scan,
// or none); a copy, while it runs, holds the path still and Update down; the result line keeps
// the last copy's result until the next copy or path change.
//
// A window routes its events here, then draws Fields(). A call that has something to tell the
// user returns the message for a message box; the window shows it after drawing the fields.
// Not thread-safe: the window's own thread only.
#pragma once

#include "core/CopyToDrives.h"
#include "core/FirmwareCheck.h"
#include "core/GamepadDrives.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// What the controls show. Texts are UTF-8; a result's lines end in "\r\n".
struct DialogFields {
    std::string strVersion;        // the version the file declares
    std::string strCheckSum;       // the file's CRC-32
    std::string strDriveRoot;      // the gamepad drive on show
    std::string strGamepadVersion; // its version, from the volume label
    std::string strResult;         // the last copy's result, or the notice while it runs
    bool bUpdateEnabled = false;
    bool bPathEditable = true; // the path box takes typing and Open takes clicks
};

class CTarnwickDialogState {
public:
    const DialogFields& Fields() const { return m_fields; }
    bool IsCopying() const { return m_bCopying; }

    // --- the file strand
    // A check's result shown as is: the version and checksum of a valid file, otherwise the
    // message. The strand stays where it is (a check asked for by another program).
    std::optional<std::string> OnFileChecked(const FirmwareCheckResult& result);
    // The path box was emptied: nothing to show, nothing to copy.
    void OnPathCleared();
    // The path box changed and its path was checked: a valid file enables Update; an invalid
    // one empties the version, checksum and result and disables it.
    std::optional<std::string> OnPathChecked(const FirmwareCheckResult& result);
    // A path may be typed or chosen only while no copy runs: the fields must describe the
    // copy's file.
    bool MayChangePath() const { return !m_bCopying; }

    // --- the drive strand
    // A scan's drives, in drive order: the last one stays on show. 0 with a drive, -4 without.
    int OnDrivesScanned(const std::vector<GamepadDrive>& drives);

    // --- the copy
    // False when a copy runs already (Update pressed twice).
    bool OnCopyStarted();
    // The check the copy made right before a drive: its failure makes the file invalid, so
    // the fields never describe another file than the copy's.
    std::optional<std::string> OnCopyFileChecked(const FirmwareCheckResult& result);
    void OnDriveCopyStarting();
    void OnDriveCopyResult(const DriveCopyResult& result);
    void OnCopyFinished();

    // Closing is refused while a copy runs (the user must see its result before pulling the
    // gamepad out); the notice then says why the window stays.
    bool MayClose();

private:
    void Refresh();

    DialogFields m_fields;
    bool m_bFileValid = false;
    bool m_bCopying = false;
    // The result line as the running copy left it: a refused close shows its notice over it,
    // and the copy's end puts it back, so a close asked right after the last drive's result
    // cannot hide that result.
    std::string m_strCopyShown;
};

// A copy's events, from the thread that runs it, as tasks on the dialog state: post hands each
// to the window's thread, which runs it and tells the message it returns, if any.
using DialogStateTask = std::function<std::optional<std::string>(CTarnwickDialogState&)>;

class CStatePostingCopyObserver : public CopyObserver {
public:
    explicit CStatePostingCopyObserver(std::function<void(DialogStateTask)> post)
        : m_post(std::move(post)) {}

    void OnFileChecked(const GamepadDrive& drive, const FirmwareCheckResult& result) override;
    void OnCopyStarting(const GamepadDrive& drive) override;
    void OnCopyResult(const DriveCopyResult& result) override;
    void OnNoGamepadDrive() override;

private:
    std::function<void(DialogStateTask)> m_post;
};

// Message boxes one at a time: a message that comes while a box is open (whose loop runs the
// work posted meanwhile) waits until it closes.
class CMessageTeller {
public:
    explicit CMessageTeller(std::function<void(const std::string&)> show)
        : m_show(std::move(show)) {}
    void Tell(const std::string& strMessage);

private:
    std::function<void(const std::string&)> m_show;
    std::deque<std::string> m_pending;
    bool m_bShowing = false;
};

} // namespace tarnwick
