// The push button of the skinned windows: three pictures (normal, mouse over,
// disabled), drawn at the normal picture's size at the top-left, and nothing
// else: no caption, frame, focus mark or pressed offset. Never a default
// button. A click is QAbstractButton::clicked.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QRect>

#include "controls/ScaledPicture.h"

class CButtonEx : public QAbstractButton {
    Q_OBJECT

public:
    CButtonEx();
    ~CButtonEx() override;

    // Loads the pictures by resource id; the normal one gives the size.
    // Called once, before Create.
    void SetBitmaps(int normalId, int hoverId, int disabledId);
    // Places the button in parent at rect (client coordinates) under the
    // control id and shows it.
    void Create(const QRect& rect, QWidget* pParent, int nID);

    int GetDlgCtrlID() const { return m_nID; }
    QSize sizeHint() const override;

    // The picture the next painting shows.
    const QPixmap& CurrentBitmap() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The pointer is (or may be) over the button: Qt's enter and the moves.
    void TrackPointer(const QPoint& pos);
    void StopTracking();
    const CScaledPicture& Current() const;

    int m_bHover = 0;
    int m_bTracking = 0;
    // Stands in for holding the mouse capture: set while the button follows
    // the pointer over it and while the left button is held on it.
    bool m_bCapture = false;
    // The left button is held on the button.
    bool m_bPressed = false;
    // The pointer left while the left button was held: the press is over and
    // its release gives no click.
    bool m_bPressEnded = false;
    QRect m_rcClient;
    CScaledPicture m_bmpNormal;
    CScaledPicture m_bmpHover;
    CScaledPicture m_bmpDisabled;
    int m_nBmpWidth = 0;
    int m_nBmpHeight = 0;
    int m_nID = 0;
};
