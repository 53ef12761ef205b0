#pragma once

#include "core/CopyToDrives.h"
#include "core/GamepadDrives.h"
#include "core/TarnwickDialogState.h"
#include "core/TarnwickDialogWork.h"
#include "core/TarnwickIds.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The path as typed or chosen, and the same path as the system spells file names (the copy's
// source). Used on the GUI thread only.
extern QString g_strFirmwarePath;
extern std::string g_szFirmwarePathA;

class CTarnwickDlg : public QDialog {
    Q_OBJECT

public:
    // writer puts the image onto one drive; empty: the copy of drives.
    explicit CTarnwickDlg(tarnwick::DriveAccess drives = tarnwick::SystemDriveAccess(),
                          tarnwick::SecondsClock clock = tarnwick::MonotonicSeconds,
                          tarnwick::DriveWriter writer = {}, QWidget* pParent = nullptr);
    ~CTarnwickDlg() override;

    // Checks the file named by g_strFirmwarePath; shows version and checksum on success, the
    // message on failure. Returns the check's result code.
    int CheckFirmwareFile();
    // Scans the drives now and shows the last gamepad drive; 0 when one was found, -4 otherwise.
    int ScanGamepadDrives();
    // Starts checking and copying onto every gamepad drive on the worker thread; CopyFinished
    // tells the end and its result (0, or -4 without a gamepad drive).
    void CopyFirmwareToDrives();
    bool IsCopying() const { return m_state.IsCopying(); }
    // Takes strPath as the firmware file, as choosing it with Open does, and checks it.
    void OpenFirmwareFile(const QString& strPath);
    // The same with the path as the system spells it: any name the system can open, even one
    // that is no valid text (the box shows it as best it can).
    void OpenFirmwareFile(const std::string& strSystemPath);

    QWidget* GetDlgItem(int nId) const;

public slots:
    // Runs the file check when asked with wParam 1; other values do nothing. Returns 0.
    int OnCheckFileRequest(qintptr wParam, qintptr lParam = 0);

signals:
    void CopyFinished(int nResult);

protected:
    // Every message box of the program goes through here: caption "Tarnwick", one OK button.
    virtual void ShowMessageBox(const QString& strText);
    // The open-file dialog; an empty result means the user cancelled.
    virtual QString AskFirmwareFileName();

    void showEvent(QShowEvent* pEvent) override;
    // Closing (Esc, the close button) is refused while a copy runs: the user must see its
    // result before pulling the gamepad out.
    void done(int nResult) override;

private slots:
    void OnBnClickedOpen();
    void OnBnClickedUpdate();
    void OnEnChangeFilePath();
    void OnTimer();
    void RunPostedTasks() { m_work.RunPosted(); }

private:
    void OnInitDialog();
    void CenterOnDesktop();
    static QRect MapDialogRect(int x, int y, int cx, int cy);
    // Puts what m_state decided on the screen, then tells message, if any.
    void Draw(const std::optional<std::string>& message = std::nullopt);
    int ShowGamepadDrives(const std::vector<tarnwick::GamepadDrive>& drives);

    QLineEdit* m_editFilePath = nullptr;
    QPushButton* m_btnOpen = nullptr;
    QPushButton* m_btnUpdate = nullptr;
    QLabel* m_stcVersion = nullptr;
    QLabel* m_stcDriveRoot = nullptr;
    QLabel* m_stcGamepadVersion = nullptr;
    QLabel* m_stcCheckSum = nullptr;
    QLabel* m_stcResult = nullptr;
    QTimer* m_pTimer = nullptr;

    tarnwick::CTarnwickDialogState m_state;
    bool m_bCentred = false;
    // The last path opened as the system spells it, while the box still shows it: a name that
    // is no valid text cannot make the round trip through the box's text.
    std::string m_strChosenPath;
    tarnwick::CMessageTeller m_teller;
    tarnwick::CTarnwickDialogWork m_work;
};
