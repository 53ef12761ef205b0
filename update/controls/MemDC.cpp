#include "controls/MemDC.h"

QMemDC::QMemDC(QImage* pTargetDC, const QRect& rcTarget)
    : m_pTargetDC(pTargetDC), m_rcTarget(rcTarget) {
    // A copy of what the target shows at the rectangle's place, in the
    // target's own format and device pixels.
    const qreal ratio = m_pTargetDC->devicePixelRatio();
    m_bitmap = m_pTargetDC->copy(ratio == 1 ? m_rcTarget
                                            : QRectF(QPointF(m_rcTarget.topLeft()) * ratio,
                                                     QSizeF(m_rcTarget.size()) * ratio)
                                                  .toRect());
    m_bitmap.setDevicePixelRatio(ratio);
}

QMemDC::~QMemDC() {
    if (m_painter.isActive()) {
        m_painter.end();
    }
}

QPainter& QMemDC::Painter() {
    if (!m_painter.isActive()) {
        m_painter.begin(&m_bitmap);
    }
    return m_painter;
}

void QMemDC::Flush() {
    if (m_painter.isActive()) {
        m_painter.end(); // everything drawn so far is in m_bitmap
    }
    QPainter target(m_pTargetDC);
    target.setCompositionMode(QPainter::CompositionMode_Source);
    target.drawImage(m_rcTarget.topLeft(), m_bitmap);
}
