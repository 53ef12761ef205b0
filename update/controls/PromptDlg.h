// The skinned message box: a frameless modal window of 300 x 127 pixels with
// the prompt picture behind, one message text, and an OK button or OK and
// Cancel buttons. The user moves it by dragging its surface or its text.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>
#include <cstdint>

#include "controls/ScaledPicture.h"

class CButtonEx;
class QLabel;

class CPromptDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr uint32_t PROMPT_OK_CANCEL = 1;
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;

    explicit CPromptDlg(QWidget* pParent = nullptr);
    ~CPromptDlg() override;

    // Screen position of the top-left corner.
    void SetPosition(int x, int y);
    void SetText(const QString& text);
    // PROMPT_OK_CANCEL gives OK and Cancel; every other value OK alone.
    void SetButtonType(uint32_t buttonType);

    // Shows the prompt and returns IDOK or IDCANCEL (Escape, close).
    int DoModal() { return exec(); }
    // The first showing lays the prompt out from the settings above.
    void setVisible(bool visible) override;

    void accept() override; // ends with IDOK
    void reject() override; // ends with IDCANCEL

    // The buttons (IDC_BTN_OK, IDC_BTN_CANCEL) and the text (IDC_PROMPT_TEXT)
    // once the prompt has been shown; null otherwise.
    QWidget* GetDlgItem(int nID) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void OnInitDialog();
    void OnButtonOK();
    void OnButtonCancel();
    CButtonEx* MakeButton(const QRect& rect, int normal, int hover, int nID);

    CButtonEx* m_pBtnOK = nullptr;     // owned
    CButtonEx* m_pBtnCancel = nullptr; // owned, OK-and-Cancel mode only
    QLabel* m_pText = nullptr;
    CScaledPicture m_back;
    QPoint m_ptPosition{0, 0};
    QString m_strText;
    uint32_t m_nButtonType = 0;
    bool m_bInitDone = false;
    // Moving by hand where the window system does not move the window.
    bool m_bDragging = false;
    QPoint m_ptDragOffset;
};
