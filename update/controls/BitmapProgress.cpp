/*
 * Draws the bar into an image that lasts from one painting to the next, then copies that image to
 * the widget. Position and range live in QProgressBar; the methods here keep the position within
 * the range before handing it on. Because old pixels stay, PaintBar decides at each painting
 * whether the background must be filled again before the tiles go on top.
 */
#include "controls/BitmapProgress.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "common/Trace.h"
#include "controls/MemDC.h"
#include "controls/ScaledPicture.h"
#include "res/SkinResources.h"
#include "res/resource.h"

namespace {
const QColor kBackColour(SKIN_COLOR_BACK_RGB);
}

CBitmapProgress::CBitmapProgress(QWidget* parent) : QProgressBar(parent) {
    m_bitmapTile = LoadSkinImage(IDB_PROGRESS_TILE).convertToFormat(QImage::Format_RGB32);
    m_bmTile = m_bitmapTile.size();
    m_bBackDrawn = 1;
    setTextVisible(false);
    // A progress control starts at 0 of 0..100.
    QProgressBar::setRange(0, 100);
    setValue(0);
}

CBitmapProgress::~CBitmapProgress() = default;

// The pointer is used at each painting that has tiles to work out, so the owner must outlive the
// bar or be replaced by null first.
void CBitmapProgress::SetOwner(CProgressOwner* pOwner) {
    m_pOwner = pOwner;
}

void CBitmapProgress::SetRange(int lower, int upper) {
    // Read before the range changes, because Qt resets a value that falls outside the new range.
    // With 80 in 0..100, a change to 0..50 ends at 50.
    const int pos = value();
    QProgressBar::setRange(lower, upper);
    setValue(std::clamp(pos, minimum(), maximum()));
}

void CBitmapProgress::SetPos(int pos) {
    // Qt ignores a value outside the range, so without the clamp an overshoot would leave the bar
    // where it was.
    setValue(std::clamp(pos, minimum(), maximum()));
    repaint();
}

void CBitmapProgress::GetRange(int& lower, int& upper) const {
    lower = minimum();
    upper = maximum();
}

void CBitmapProgress::paintEvent(QPaintEvent*) {
    PaintBar();
    QPainter painter(this);
    painter.drawImage(0, 0, m_surface);
}

void CBitmapProgress::PaintBar() {
    const QRect rcClient = rect();
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels: 200 x 20 at a ratio of 1.5 becomes 300 x 30. With the
    // ratio set on it, painting still uses the widget's coordinates.
    const QSize device = ratio == 1 ? rcClient.size() : (QSizeF(rcClient.size()) * ratio).toSize();
    if (m_surface.size() != device || m_surface.devicePixelRatio() != ratio) {
        m_surface = QImage(device, QImage::Format_RGB32);
        m_surface.setDevicePixelRatio(ratio);
        m_surface.fill(kBackColour);
        m_scaledTile = ImageForRatio(m_bitmapTile, ratio);
    }

    const int pos = value();
    const int lower = minimum();
    const int upper = maximum();
    // An empty range has no share to show: background only, no division.
    if (pos == 0 || upper == lower) {
        m_surface.fill(kBackColour);
        return;
    }

    const bool foreground = m_pOwner == nullptr || m_pOwner->IsForeground();
    if (!foreground) {
        // Paintings in the background skip the fill and note that it is due; the first one in the
        // foreground then makes up for it once.
        m_bBackDrawn = 0;
    } else if (!m_bBackDrawn) {
        m_surface.fill(kBackColour);
        m_bBackDrawn = 1;
    }

    QMemDC memDC(&m_surface, rcClient);
    TRACE("min max=%d %d\n", lower, upper);
    // Widened before multiplying so that a large position cannot overflow. The division rounds
    // down: in 0..100, position 3 gives 84 / 100 = 0 tiles, 4 gives 1 and 50 gives 14.
    const int64_t tiles = static_cast<int64_t>(pos) * PROGRESS_TILES / (upper - lower);
    if (!m_bitmapTile.isNull()) {
        // Tiles past the right edge would be clipped anyway.
        for (int64_t i = 0; i < tiles && i * m_bmTile.width() < rcClient.width(); ++i) {
            // The step is the unscaled tile's width, since positions are in the widget's
            // coordinates whatever the ratio.
            memDC->drawImage(QPoint(rcClient.left() + static_cast<int>(i) * m_bmTile.width(), 0),
                             m_scaledTile);
        }
    }
    memDC.Flush();
}

void CBitmapProgress::Click(QMouseEvent* event) {
    if (!hasFocus()) {
        setFocus(Qt::MouseFocusReason);
    }
    // The bar keeps its clicks: they neither notify nor reach the window
    // below.
    event->accept();
    update();
}

void CBitmapProgress::mousePressEvent(QMouseEvent* event) {
    Click(event);
}

void CBitmapProgress::mouseReleaseEvent(QMouseEvent* event) {
    Click(event);
}
