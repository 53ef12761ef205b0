// Skin pictures on a screen of any scale. Qt lays the window out in
// device-independent pixels and scales places and fonts itself; a picture
// without a ratio of its own would be stretched by the painter at every
// painting. Here each picture is scaled once, smoothly, to the device pixels
// it covers, and carries that ratio, so the painter draws it 1:1. At ratio 1
// the picture is the skin's own, so a window at 100% shows the skin pixel for
// pixel.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPixmap>

// The picture for a device of that ratio: itself at 1, else scaled to its size
// times the ratio with the ratio set (its size in window pixels stays).
QImage ImageForRatio(const QImage& picture, qreal ratio);
QPixmap PixmapForRatio(const QPixmap& picture, qreal ratio);

// One picture and its scaled copy for the last ratio asked for: a window that
// moves to a screen of another scale scales once more, then keeps that.
class CScaledPicture {
public:
    CScaledPicture() = default;
    explicit CScaledPicture(const QPixmap& picture) { Set(picture); }

    void Set(const QPixmap& picture);
    const QPixmap& Picture() const { return m_picture; }
    const QPixmap& At(qreal ratio) const;

private:
    QPixmap m_picture;
    mutable QPixmap m_scaled;
    mutable qreal m_ratio = 1;
};

// A picture control that draws its picture scaled for its screen's ratio. At
// ratio 1, or without a picture, it is a plain label.
class CPictureLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CScaledPicture m_picture;
    qint64 m_pictureKey = 0;
};
