/*
 * Paints every skin picture and the program icons from code: fixed colours and places, two
 * character grids for the emblems, and the words of a LanguageArt. The small helpers draw a field
 * or a word into a given rectangle, and the Paint functions create an image, choose colours by
 * state and call them. PaintBackground uses the same helpers as the separate control pictures, so
 * that a control laid over the background matches what is beneath it. Measuring and drawing text
 * needs a running QGuiApplication.
 */
#include "res/generator/SkinArt.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "res/resource.h"

namespace {

const QColor kBack(SKIN_COLOR_BACK_RGB);
const QColor kPanel(SKIN_COLOR_PANEL_RGB);
const QColor kDim(SKIN_COLOR_DIM_RGB);
const QColor kAmber(SKIN_COLOR_AMBER_RGB);
const QColor kAmberDark(160, 106, 10);
const QColor kAmberLight(246, 206, 120);
const QColor kLine(228, 132, 140); // thin light frames and outlines
const QColor kDimLine(226, 150, 156);
const QColor kRed(238, 70, 82); // minimise and close glyphs at rest
const QColor kWhite(255, 255, 255);
const QColor kPaleText(250, 216, 219);
const QColor kFooter(236, 178, 184);
const QColor kTrack(112, 16, 24);
const QColor kEmblemDark(58, 10, 16);

// Places in the main window that the background is drawn around.
constexpr int kFieldTop = 88;
constexpr int kStateFieldLeft = 28;
// Both are window coordinates, not offsets within the field; DrawVersionField converts them.
constexpr int kVersionTextLeft = 267; // the version text control lies over the version field
constexpr int kVersionTextRight = 372;
// Rows 140 to 167, so the button overlaps the top edge of the progress frame, which starts at row
// 153.
const QRect kUpdatePlace(161, 140, 100, 28);
const QRect kProgressFrame(76, 153, 266, 30);
const QRect kProgressTrack(82, 180, 254, 5);
const QRect kGuidePanel(28, 203, 366, 98);
constexpr int kFooterTop = 309;
constexpr int kFooterBottom = 316;
const QPoint kMinimizePlace(381, 4);
const QPoint kClosePlace(398, 4);

// The emblem, a gamepad, 16 x 16 cells. o outline, a body, d cross pad,
// r buttons, w highlight.
const char* const kEmblem[16] = {
    "................", //
    "................", //
    "................", //
    "..oooo....oooo..", //
    ".oaaaaooooaaaao.", //
    "oawaaaaaaaaaaaao", //
    "oaaadaaaaaaraaao", //
    "oaadddaaaararaao", //
    "oaaadaaaaaaraaao", //
    "oaaaaaaaaaaaaaao", //
    "oaaaaooooooaaaao", //
    ".oaao......oaao.", //
    "..oo........oo..", //
    "................", //
    "................", //
    "................", //
};

// Tarnwick's emblem: the same gamepad with an arrow coming down into it.
const char* const kCopyEmblem[16] = {
    ".......rr.......", //
    ".......rr.......", //
    ".....rrrrrr.....", //
    "......rrrr......", //
    ".......rr.......", //
    "..oooo....oooo..", //
    ".oaaaaooooaaaao.", //
    "oawaaaaaaaaaaaao", //
    "oaaadaaaaaaraaao", //
    "oaadddaaaararaao", //
    "oaaadaaaaaaraaao", //
    "oaaaaaaaaaaaaaao", //
    "oaaaaooooooaaaao", //
    ".oaao......oaao.", //
    "..oo........oo..", //
    "................", //
};

// Colour of an emblem cell; false for an empty one.
bool EmblemColour(char cell, QColor& colour) {
    // Both outline and cross pad are dark. Buttons take the window's ground colour, yet they count
    // as filled cells and are painted even on a transparent icon.
    switch (cell) {
    case 'o':
    case 'd':
        colour = kEmblemDark;
        return true;
    case 'a':
        colour = kAmber;
        return true;
    case 'r':
        colour = kBack;
        return true;
    case 'w':
        colour = kAmberLight;
        return true;
    default:
        return false;
    }
}

// Only the application icon and its SVG choose between the grids; DrawEmblem always takes kEmblem.
const char* const* EmblemRows(AppIcon which) {
    return which == AppIcon::Tarnwick ? kCopyEmblem : kEmblem;
}

// Gives an opaque image without alpha. The ground should be the colour of the surface the picture
// will lie on, since it shows outside rounded corners.
QImage NewPicture(QSize size, const QColor& ground) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(ground);
    return image;
}

void DrawEmblem(QPainter& p, QPoint topLeft, int scale) {
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 16; ++col) {
            QColor colour;
            if (EmblemColour(kEmblem[row][col], colour))
                p.fillRect(topLeft.x() + col * scale, topLeft.y() + row * scale, scale, scale,
                           colour);
        }
    }
}

// The largest font up to maxPixels in which text fits the box.
QFont FitFont(const QString& family, int weight, int maxPixels, QSize box, const QString& text) {
    QFont font(family);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setHintingPreference(QFont::PreferFullHinting);
    // Tries sizes downwards and stops at the first that fits. If none does, the font is left at 7
    // pixels and the text may exceed the box.
    for (int px = maxPixels; px > 6; --px) {
        font.setPixelSize(px);
        const QFontMetrics metrics(font);
        // The font height includes room above and below that most glyphs leave empty, so 4 pixels
        // of excess are allowed: a box 18 high accepts a height of 22.
        if (metrics.horizontalAdvance(text) <= box.width() &&
            metrics.height() <= box.height() + 4) {
            break;
        }
    }
    return font;
}

void DrawWord(QPainter& p, const QRect& box, const QString& text, const QString& family, int weight,
              int maxPixels, const QColor& colour, int flags = Qt::AlignCenter) {
    // An empty word means that the picture carries none; the field around it is still drawn.
    if (text.isEmpty()) {
        return;
    }
    p.setFont(FitFont(family, weight, maxPixels, box.size(), text));
    p.setPen(colour);
    p.drawText(box, flags, text);
}

// A rounded field over a ground colour, with a one-pixel outline.
void DrawField(QPainter& p, const QRect& r, const QColor& fill, const QColor& outline,
               qreal radius) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(outline, 1));
    p.setBrush(fill);
    // Moving each side in by half a pixel centres the one-pixel pen on pixel centres. On whole
    // coordinates, antialiasing would smear the outline over two pixels and draw part of it
    // outside r.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The brush is reset so that later outlines stay hollow, but antialiasing stays on; callers
    // that need hard edges turn it off themselves.
    p.setBrush(Qt::NoBrush);
}

void DrawLabel(QPainter& p, const QRect& r, const QColor& fill, const QString& text,
               const QString& family) {
    // The outline follows from the fill: a dim field gets the dim line, any other the bright one.
    DrawField(p, r, fill, fill == kDim ? kDimLine : kLine, 7);
    DrawWord(p, r.adjusted(8, 2, -8, -2), text, family, QFont::DemiBold, 13, kWhite);
}

void DrawVersionField(QPainter& p, const QRect& r, const QColor& fill, const QString& word,
                      const QString& family) {
    DrawField(p, r, fill, fill == kDim ? kDimLine : kLine, 7);
    // Turns the window columns into offsets from the field's left edge. With a field at 220 they
    // are 47 and 152, and the line again runs from 267 to 372. This holds only if r is given in
    // window coordinates.
    const int lineLeft = kVersionTextLeft - r.left();
    const int lineRight = kVersionTextRight - r.left();
    // The word starts 5 pixels in and is lineLeft - 9 wide, so it ends 4 pixels before the line
    // under the version text.
    DrawWord(p, QRect(r.left() + 5, r.top() + 2, lineLeft - 9, r.height() - 4), word, family,
             QFont::DemiBold, 13, kWhite, Qt::AlignLeft | Qt::AlignVCenter);
    if (!word.isEmpty()) {
        // DrawField left antialiasing on. The line is one row high and its end column is included,
        // hence the + 1 in its width. Without a word the line is omitted too.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRect(r.left() + lineLeft, r.top() + 21, lineRight - lineLeft + 1, 1), kWhite);
    }
}

void DrawUpdateButton(QPainter& p, const QRect& r, UpdateLook look, const QString& word,
                      const QString& family, int maxPixels) {
    // The looks differ only in colours; shape, margins and font limit stay the same, so the word
    // does not jump when the state changes.
    switch (look) {
    case UpdateLook::Normal:
        DrawField(p, r, kBack, kLine, 6);
        DrawWord(p, r.adjusted(4, 2, -4, -2), word, family, QFont::Bold, maxPixels, kWhite);
        break;
    case UpdateLook::Disabled:
        DrawField(p, r, kDim, kDimLine, 6);
        DrawWord(p, r.adjusted(4, 2, -4, -2), word, family, QFont::Bold, maxPixels, kPaleText);
        break;
    case UpdateLook::Hover:
        DrawField(p, r, kAmber, kAmberLight, 6);
        DrawWord(p, r.adjusted(4, 2, -4, -2), word, family, QFont::Bold, maxPixels, kWhite);
        break;
    }
}

// Footer: the text's ink stays within rows kFooterTop to kFooterBottom.
void DrawFooter(QPainter& p, int width, const QString& text, const QString& family) {
    // 316 - 309 + 1 = 8 rows. Font metrics would be too coarse for so narrow a strip, so each size
    // is drawn on a scratch image and its actual ink measured.
    const int rows = kFooterBottom - kFooterTop + 1;
    for (int px = 14; px > 6; --px) {
        QFont font(family);
        font.setPixelSize(px);
        font.setHintingPreference(QFont::PreferFullHinting);
        // As wide as the window and with the baseline at row 30, leaving room for ascenders above
        // and descenders below. Text too wide is cut off here, but its ink then nearly fills the
        // width and fails the test below.
        QImage ink(width, 40, QImage::Format_ARGB32_Premultiplied);
        ink.fill(Qt::transparent);
        {
            QPainter ip(&ink);
            ip.setFont(font);
            ip.setPen(kFooter);
            ip.drawText(QPoint(0, 30), text);
        }
        QRect bounds;
        for (int y = 0; y < ink.height(); ++y) {
            for (int x = 0; x < ink.width(); ++x) {
                // Any alpha counts, so faint antialiased edges are part of the measured ink.
                if (qAlpha(ink.pixel(x, y)) != 0) {
                    bounds |= QRect(x, y, 1, 1);
                }
            }
        }
        // Requires at least 20 pixels free on each side once centred. If no size from 14 down to 7
        // passes, no footer is drawn.
        if (bounds.height() <= rows && bounds.width() <= width - 40) {
            // Centres the ink rather than the text's advance: at width 420, ink 200 wide starting
            // at column 2 gives 110 - 2 = 108. The row offset puts the topmost ink on kFooterTop.
            const int dx = (width - bounds.width()) / 2 - bounds.left();
            const int dy = kFooterTop - bounds.top();
            p.drawImage(QPoint(dx, dy), ink);
            return;
        }
    }
}

} // namespace

QImage PaintProgressTile() {
    QImage image = NewPicture(QSize(9, 3), kAmber);
    // Dark columns at both sides and a dark bottom row leave 7 x 2 amber pixels, so tiles set side
    // by side show as separate blocks.
    for (int y = 0; y < 3; ++y) {
        image.setPixelColor(0, y, kAmberDark);
        image.setPixelColor(8, y, kAmberDark);
    }
    for (int x = 0; x < 9; ++x) {
        image.setPixelColor(x, 2, kAmberDark);
    }
    return image;
}

QImage PaintMinimize(bool hover) {
    QImage image = NewPicture(QSize(16, 17), kPanel);
    QPainter p(&image);
    p.fillRect(QRect(4, 11, 8, 2), hover ? kAmber : kRed);
    return image;
}

QImage PaintClose(bool hover) {
    QImage image = NewPicture(QSize(18, 17), kPanel);
    const QColor colour = hover ? kAmber : kRed;
    for (int i = 0; i < 8; ++i) {
        // Each step draws one row of both diagonals, two pixels thick. The second pixel is clamped
        // to columns 5 to 12: at i = 7 it would be 13 on one diagonal and 4 on the other, outside
        // the square glyph.
        const int y = 5 + i;
        image.setPixelColor(5 + i, y, colour);
        image.setPixelColor(6 + i > 12 ? 12 : 6 + i, y, colour);
        image.setPixelColor(12 - i, y, colour);
        image.setPixelColor(11 - i < 5 ? 5 : 11 - i, y, colour);
    }
    return image;
}

QImage PaintPromptBack() {
    QImage image = NewPicture(QSize(300, 127), kPanel);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kLine, 1));
    // The half-pixel start keeps the line sharp, as in DrawField. The frame runs through columns 2
    // to 296 and rows 2 to 123.
    p.drawRoundedRect(QRectF(2.5, 2.5, 294, 121), 9, 9);
    return image;
}

QImage PaintStateLabel(const LanguageArt& art, bool connected) {
    QImage image = NewPicture(art.labelSize, kBack);
    QPainter p(&image);
    // The state decides fill and word together: the bright field says connected, the dim one asks
    // to insert.
    DrawLabel(p, image.rect(), connected ? kBack : kDim, connected ? art.connected : art.insert,
              art.fontFamily);
    return image;
}

QImage PaintVersionField(const LanguageArt& art, bool active) {
    QImage image = NewPicture(art.labelSize, kBack);
    QPainter p(&image);
    // The picture sits where the background's version field is.
    p.translate(-art.versionFieldLeft, -kFieldTop);
    // Uses the window rectangle so that the line under the version text lands on the same columns
    // as in PaintBackground; the shifted origin brings it back into the small image.
    DrawVersionField(p, QRect(QPoint(art.versionFieldLeft, kFieldTop), art.labelSize),
                     active ? kBack : kDim, art.versionWord, art.fontFamily);
    return image;
}

QImage PaintUpdateButton(const LanguageArt& art, UpdateLook look) {
    QImage image = NewPicture(art.updateSize, kBack);
    QPainter p(&image);
    // The font limit depends on the height of the language's button: above 28 pixels words may
    // reach 16, otherwise 14, the limit used on the background.
    DrawUpdateButton(p, image.rect(), look, art.updateWord, art.fontFamily,
                     art.updateSize.height() > 28 ? 16 : 14);
    return image;
}

QImage PaintPromptButton(const LanguageArt& art, const QString& word, bool hover) {
    QImage image = NewPicture(QSize(70, 22), kPanel);
    QPainter p(&image);
    // At rest the fill equals the ground, the colour of PaintPromptBack, so only the outline
    // shows; hovering fills it amber.
    DrawField(p, image.rect(), hover ? kAmber : kPanel, hover ? kAmberLight : kLine, 5);
    DrawWord(p, image.rect().adjusted(4, 1, -4, -1), word, art.fontFamily, QFont::Bold, 12, kWhite);
    return image;
}

QImage PaintBackground(const LanguageArt& art) {
    QImage image = NewPicture(QSize(420, 327), kBack);
    QPainter p(&image);

    p.fillRect(QRect(0, 0, 420, 60), kPanel);
    // The emblem is 16 cells of 3 pixels, 48 in all; subtracting half of that centres it on (210,
    // 30), the middle of the title band.
    DrawEmblem(p, QPoint(210 - 24, 30 - 24), 3);
    p.drawImage(kMinimizePlace, PaintMinimize(false));
    p.drawImage(kClosePlace, PaintClose(false));

    // The background shows both fields in their dim state, with words of its own that may differ
    // from those of the control pictures.
    DrawLabel(p, QRect(QPoint(kStateFieldLeft, kFieldTop), art.labelSize), kDim,
              art.backgroundInsert, art.fontFamily);
    DrawVersionField(p, QRect(QPoint(art.versionFieldLeft, kFieldTop), art.labelSize), kDim,
                     art.backgroundVersion, art.fontFamily);

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kLine, 1));
    p.drawRoundedRect(QRectF(kProgressFrame).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // The track is painted after the frame because it crosses the frame's bottom edge, and without
    // antialiasing so that its ends stay hard.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(kProgressTrack, kTrack);
    // Must follow the frame, whose top edge would otherwise run through the button.
    DrawUpdateButton(p, kUpdatePlace, UpdateLook::Normal, art.backgroundUpdate, art.fontFamily, 14);

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kLine, 1));
    p.drawRoundedRect(QRectF(kGuidePanel).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setRenderHint(QPainter::Antialiasing, false);
    DrawWord(p, QRect(kGuidePanel.left() + 9, kGuidePanel.top() + 3, 200, 16), art.panelTitle,
             art.fontFamily, QFont::Bold, 13, kAmberLight, Qt::AlignLeft | Qt::AlignVCenter);

    DrawFooter(p, image.width(), art.footer, art.fontFamily);
    return image;
}

QImage PaintIcon() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Two pixels a cell fill the 32 x 32 image exactly; empty cells stay transparent.
    DrawEmblem(p, QPoint(0, 0), 2);
    return image;
}

QImage PaintAppIcon(AppIcon which, int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const char* const* rows = EmblemRows(which);
    // Cell edges on whole pixels, so that sizes that are no multiple of 16 stay sharp.
    auto edge = [size](int n) { return (n * size + 8) / 16; };
    // Neighbouring cells share an edge, so rounding leaves neither gaps nor overlaps. At size 24
    // the edges are 0, 2, 3, 5, making cells 2, 1 and 2 pixels wide, and edge(16) is always the
    // full size. The - 1 is needed because a QRect made from two points includes both.
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 16; ++col) {
            QColor colour;
            if (EmblemColour(rows[row][col], colour))
                p.fillRect(QRect(QPoint(edge(col), edge(row)),
                                 QPoint(edge(col + 1) - 1, edge(row + 1) - 1)),
                           colour);
        }
    }
    return image;
}

// Walks the same grid as PaintAppIcon, but leaves scaling to the viewer: the view box counts
// cells, so each one is a unit square, 16 pixels wide at the nominal 256. Empty cells write
// nothing and stay transparent.
QString AppIconSvg(AppIcon which) {
    QString svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<!-- Written by update_skin_generator: the emblem, one square a cell. -->\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                  "viewBox=\"0 0 16 16\" shape-rendering=\"crispEdges\">\n";
    const char* const* rows = EmblemRows(which);
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 16; ++col) {
            QColor colour;
            if (EmblemColour(rows[row][col], colour))
                svg += QString("<rect x=\"%1\" y=\"%2\" width=\"1\" height=\"1\" fill=\"%3\"/>\n")
                           .arg(col)
                           .arg(row)
                           .arg(colour.name());
        }
    }
    svg += "</svg>\n";
    return svg;
}
