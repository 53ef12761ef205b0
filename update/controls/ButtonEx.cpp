/*
 * Chooses one of three pictures from the enabled state and a few pointer flags, and leaves the
 * click itself to QAbstractButton. Enter and move events go through TrackPointer, which turns the
 * flags on or hands over to StopTracking; press and release adjust them around the base class's
 * handlers. Each change of flags asks for a repaint, and paintEvent then draws whatever Current
 * returns.
 */
#include "controls/ButtonEx.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "res/SkinResources.h"

CButtonEx::CButtonEx() {
    setFocusPolicy(Qt::StrongFocus);
    // Without this, moves arrive only while a button is held, and the hover picture could not come
    // back after a click until the pointer left and entered again.
    setMouseTracking(true);
}

CButtonEx::~CButtonEx() = default;

void CButtonEx::SetBitmaps(int normalId, int hoverId, int disabledId) {
    m_bmpNormal.Set(LoadSkinBitmap(normalId));
    m_bmpHover.Set(LoadSkinBitmap(hoverId));
    m_bmpDisabled.Set(LoadSkinBitmap(disabledId));
    m_nBmpWidth = m_bmpNormal.Picture().width();
    m_nBmpHeight = m_bmpNormal.Picture().height();
}

void CButtonEx::Create(const QRect& rect, QWidget* pParent, int nID) {
    m_nID = nID;
    // The parent comes first because the rectangle is relative to it, and show comes last because
    // setParent hides the widget.
    setParent(pParent);
    setGeometry(rect);
    show();
}

QSize CButtonEx::sizeHint() const {
    return QSize(m_nBmpWidth, m_nBmpHeight);
}

const QPixmap& CButtonEx::CurrentBitmap() const {
    return Current().Picture();
}

const CScaledPicture& CButtonEx::Current() const {
    if (!isEnabled()) {
        return m_bmpDisabled;
    }
    // Both flags are needed. A press clears m_bHover, so the normal picture shows while the button
    // is held; a release clears m_bCapture, so it stays until the next move.
    if (m_bHover && m_bCapture) {
        return m_bmpHover;
    }
    return m_bmpNormal;
}

void CButtonEx::paintEvent(QPaintEvent*) {
    m_rcClient = rect();
    const CScaledPicture& current = Current();
    if (current.Picture().isNull()) {
        return; // a missing picture draws nothing
    }
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    if (ratio == 1) {
        // The source rectangle has the normal picture's size, so a larger hover or disabled
        // picture is cut to it.
        painter.drawPixmap(m_rcClient.topLeft(), current.Picture(),
                           QRect(0, 0, m_nBmpWidth, m_nBmpHeight));
        return;
    }
    painter.drawPixmap(m_rcClient.topLeft(), current.At(ratio));
}

void CButtonEx::TrackPointer(const QPoint& pos) {
    if (m_bTracking && m_bCapture) {
        // Nothing changes while the pointer stays inside, so ordinary moves cause no repaint.
        if (rect().contains(pos)) {
            return;
        }
        StopTracking();
        return;
    }
    m_bTracking = 1;
    m_bCapture = true;
    m_bHover = 1;
    update();
}

void CButtonEx::StopTracking() {
    m_bTracking = 0;
    m_bCapture = false;
    m_bHover = 0;
    // Losing the capture ends a press that is under way.
    if (m_bPressed) {
        m_bPressEnded = true;
        // The base class clicks on release only if the button is still down, so raising it here
        // cancels the click.
        setDown(false);
    }
    update();
}

void CButtonEx::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    TrackPointer(event->position().toPoint());
}

void CButtonEx::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    if (m_bTracking || m_bCapture || m_bHover) {
        StopTracking();
    }
}

void CButtonEx::mouseMoveEvent(QMouseEvent* event) {
    // Once a press has ended, the base class must not see the moves: it would push the button down
    // again when the pointer came back, and the release would click.
    if (!m_bPressEnded) {
        QAbstractButton::mouseMoveEvent(event);
    }
    TrackPointer(event->position().toPoint());
}

void CButtonEx::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractButton::mousePressEvent(event);
        return;
    }
    m_bHover = 0;
    if (!hasFocus()) {
        setFocus(Qt::MouseFocusReason);
    }
    // Set before the base handler, which emits pressed(), so that slots and later moves already
    // find a new press under way.
    m_bPressed = true;
    m_bPressEnded = false;
    QAbstractButton::mousePressEvent(event);
    m_bCapture = true; // the press holds the mouse
    update();
}

void CButtonEx::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractButton::mouseReleaseEvent(event);
        return;
    }
    m_bHover = 1;
    if (!hasFocus()) {
        setFocus(Qt::MouseFocusReason);
    }
    // The click may end the window that owns this button.
    QPointer<CButtonEx> self(this);
    // Cleared before the base handler because the button may no longer exist after it.
    m_bPressed = false;
    m_bPressEnded = false;
    QAbstractButton::mouseReleaseEvent(event); // clicks when still down and over the button
    // The QPointer turns null when the button is destroyed; writing to members after that would
    // touch freed memory.
    if (!self) {
        return;
    }
    m_bCapture = false; // the release gives the mouse back
    update();
}

void CButtonEx::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Disabling a window takes the mouse capture from it.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        // m_bHover may stay set, but without the capture a button enabled again shows its normal
        // picture until the pointer moves.
        m_bCapture = false;
        update();
    }
}
