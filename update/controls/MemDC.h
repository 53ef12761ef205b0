// An off-screen drawing surface for one painting: it starts with what the
// target shows in its rectangle, is drawn on, and reaches the target in one
// copy by Flush. Destroyed without Flush, it leaves the target as it was.
// A target with a device-pixel ratio gives a surface of the same ratio; the
// rectangle is in the target's device-independent pixels.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

class QMemDC {
public:
    QMemDC(QImage* pTargetDC, const QRect& rcTarget);
    virtual ~QMemDC();

    QMemDC(const QMemDC&) = delete;
    QMemDC& operator=(const QMemDC&) = delete;

    // The painter for drawing on the surface; (0, 0) is the rectangle's
    // top-left corner.
    QPainter& Painter();
    QPainter* operator->() { return &Painter(); }

    // Copies the whole surface to the target at the rectangle's top-left.
    void Flush();

    const QImage& Bitmap() const { return m_bitmap; }

private:
    QImage* m_pTargetDC; // not owned
    QRect m_rcTarget;
    QImage m_bitmap;
    QPainter m_painter;
};
