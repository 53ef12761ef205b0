#include "controls/FitText.h"

#include <QFontMetrics>
#include <QRect>

bool TextFits(const QFont& font, const QString& text, const QSize& box, int flags) {
    const QRect inside(QPoint(0, 0), box);
    return inside.contains(QFontMetrics(font).boundingRect(inside, flags | Qt::TextWordWrap, text));
}

namespace {

// The largest pixel size from the font's own down to floorPixels in which the
// text fits; the floor when none does.
QFont Shrunk(QFont font, const QString& text, const QSize& box, int flags, int floorPixels) {
    while (font.pixelSize() > floorPixels && !TextFits(font, text, box, flags))
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

} // namespace

FittedText FitText(const QFont& font, const QString& text, const QSize& box, int flags,
                   int floorPixels) {
    // Ever more compact forms of the text: as it is, without blank lines,
    // with its paragraphs run on in one.
    QString compact = text;
    while (compact.contains("\n\n"))
        compact.replace("\n\n", "\n");
    QString runOn = compact;
    runOn.replace('\n', ' ');
    FittedText fitted;
    for (const QString& form : {text, compact, runOn}) {
        fitted = {Shrunk(font, form, box, flags, floorPixels), form};
        if (TextFits(fitted.font, form, box, flags))
            break;
    }
    return fitted;
}
