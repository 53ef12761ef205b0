// Text in a fixed box of the skin: the skin's places were made for the
// English texts, and a longer text (another language set, a message of the
// program's own) would be cut at the box's edge.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>

// Whether text, wrapped at the box's width with the flags (alignment), stays
// inside the box.
bool TextFits(const QFont& font, const QString& text, const QSize& box, int flags);

struct FittedText {
    QFont font;
    QString text;
};

// The text as it fits the box: in font if it fits; else in a smaller pixel
// size, down to floorPixels; else without its blank lines, and last with its
// paragraphs run on in one, each again from font down to floorPixels. What
// does not fit even so is left to be cut.
FittedText FitText(const QFont& font, const QString& text, const QSize& box, int flags,
                   int floorPixels);
