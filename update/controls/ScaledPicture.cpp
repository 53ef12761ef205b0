/*
 * Scales pictures to a device ratio and keeps the latest result, so repeated painting at one ratio
 * scales nothing anew. The label compares its pixmap's cache key at painting and refills its cache
 * when another picture was set.
 */
#include "controls/ScaledPicture.h"

#include <QPainter>
#include <QStyle>
#include <cmath>

QImage ImageForRatio(const QImage& picture, qreal ratio) {
    if (picture.isNull() || ratio == 1)
        return picture;
    // Rounded to whole pixels: a width of 101 at ratio 1.25 is 126.25 and becomes 126.
    const QSize size(static_cast<int>(std::lround(picture.width() * ratio)),
                     static_cast<int>(std::lround(picture.height() * ratio)));
    QImage scaled = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

QPixmap PixmapForRatio(const QPixmap& picture, qreal ratio) {
    if (picture.isNull() || ratio == 1)
        return picture;
    return QPixmap::fromImage(ImageForRatio(picture.toImage(), ratio));
}

void CScaledPicture::Set(const QPixmap& picture) {
    m_picture = picture;
    m_scaled = picture;
    // The unscaled copy belongs to ratio 1; keeping the old ratio would make At return it
    // unscaled.
    m_ratio = 1;
}

// The reference is to the cache itself, whose content changes with the next Set or other ratio.
const QPixmap& CScaledPicture::At(qreal ratio) const {
    if (ratio != m_ratio) {
        m_scaled = PixmapForRatio(m_picture, ratio);
        m_ratio = ratio;
    }
    return m_scaled;
}

void CPictureLabel::paintEvent(QPaintEvent* event) {
    const qreal ratio = devicePixelRatioF();
    const QPixmap picture = pixmap();
    if (ratio == 1 || picture.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    if (picture.cacheKey() != m_pictureKey) {
        m_picture.Set(picture);
        m_pictureKey = picture.cacheKey();
    }
    // As the label would place it, with the picture that needs no stretching.
    QPainter painter(this);
    style()->drawItemPixmap(&painter, contentsRect(), alignment(), m_picture.At(ratio));
}
