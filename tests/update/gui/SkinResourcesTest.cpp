// The embedded pictures: stored form, sizes, the look that the windows rely
// on (colours at the places where controls sit) and the language rule.
#include <QFile>
#include <QtTest>

#include "res/Language.h"
#include "res/SkinResources.h"
#include "res/resource.h"

namespace {

// Pixels are compared with these exactly, without tolerance, so a picture drawn in a slightly
// different shade fails. The backgrounds use the first as page colour, the second for the top band
// and the third for idle fields; the fourth marks hover.
const QColor kBack(SKIN_COLOR_BACK_RGB);
const QColor kPanel(SKIN_COLOR_PANEL_RGB);
const QColor kDim(SKIN_COLOR_DIM_RGB);
const QColor kAmber(SKIN_COLOR_AMBER_RGB);

// One expected picture: its resource id and its size in pixels.
struct Catalogued {
    int id;
    int width;
    int height;
};

// Six pictures are shared by all languages. Each of the three sets adds twelve: one background,
// four labels, three Update buttons and four small buttons. That makes 6 + 3 * 12 = 42.
std::vector<Catalogued> Catalogue() {
    std::vector<Catalogued> all = {{129, 9, 3},   {130, 16, 17}, {131, 16, 17},
                                   {132, 18, 17}, {133, 18, 17}, {134, 300, 127}};
    for (int base : {3000, 4000, 5000}) {
        // The sets differ in two sizes only: the labels are wider in set 5000 and the Update
        // button is larger in set 3000. A changed picture size has to be entered here too.
        const int label = base == 5000 ? 178 : 172;
        const QSize update = base == 3000 ? QSize(110, 32) : QSize(100, 28);
        all.push_back({base + 0, 420, 327});
        for (int n : {1, 2, 3, 4}) {
            all.push_back({base + n, label, 29});
        }
        for (int n : {5, 6, 7}) {
            all.push_back({base + n, update.width(), update.height()});
        }
        // The offsets have holes: 11 and 14 are not used, and the test for missing ids relies on
        // that.
        for (int n : {10, 12, 13, 15}) {
            all.push_back({base + n, 70, 22});
        }
    }
    return all;
}

// Bytes go through uint8_t because char may be signed, and 0xFF would otherwise spread ones over
// the whole value. The top byte is widened before its shift, so that 0x80 and above do not run
// into the sign bit of int. The bytes 36 00 00 00 give 54. The caller must make sure that at + 3
// is inside the data.
uint32_t Le32(const QByteArray& b, int at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
// The two bytes are joined as int and then narrowed, so 18 00 gives 24.
uint16_t Le16(const QByteArray& b, int at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                   << 8);
}

QColor At(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// Pixmaps turned into images may have another format than the loaded pictures, which alone could
// make equal pictures compare as different.
QImage Rgb(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

// Some pixel of the rectangle is (near) white: a word is drawn there.
bool HasWhiteInk(const QImage& image, const QRect& r) {
    // bottom() and right() are the last row and column inside the rectangle, hence <=. A field at
    // row 88 with height 29 is searched down to row 116.
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Red must be nearly full while green and blue have more room, so slightly tinted
            // white still counts: (240, 210, 205) passes and (230, 255, 255) does not.
            if (c.red() > 235 && c.green() > 200 && c.blue() > 200) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

class SkinResourcesTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function, so a test may leave the language switched without harm to
    // the next one.
    void init() { SetLanguageIdForTesting(LANG_ID_ENGLISH_US); }
    void cleanupTestCase() { SetLanguageIdForTesting(LANG_ID_ENGLISH_US); }

    void everyPictureIsA24BitBottomUpBitmapOfItsSize() {
        const auto all = Catalogue();
        // Guards the table itself: a lost entry would otherwise just mean one picture less to
        // check.
        QCOMPARE(all.size(), std::size_t(42));
        for (const Catalogued& c : all) {
            // Reads the raw bytes and not a decoded image, since a loader would hide how the
            // picture is stored.
            QFile file(SkinResourcePath(c.id));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QString::number(c.id)));
            const QByteArray b = file.readAll();
            // BMP rows are padded to a multiple of four bytes. Width 9 needs 27 bytes, and (27 +
            // 3) & ~3 makes 28; width 70 needs 210 and gets 212.
            const uint32_t stride = (static_cast<uint32_t>(c.width) * 3 + 3) & ~3u;
            // The file header of 14 bytes and the info header of 40 must be there before the fixed
            // offsets below are read.
            QVERIFY(b.size() >= 54);
            QCOMPARE(b.left(2), QByteArray("BM"));
            QCOMPARE(Le32(b, 2), static_cast<uint32_t>(b.size()));
            QCOMPARE(Le32(b, 10), 54u); // pixels after headers
            QCOMPARE(Le32(b, 14), 40u); // info header size
            QCOMPARE(static_cast<int32_t>(Le32(b, 18)), c.width);
            QCOMPARE(static_cast<int32_t>(Le32(b, 22)), c.height); // positive: bottom-up
            // The number of colour planes, which is 1 in every BMP, followed by the bits per
            // pixel.
            QCOMPARE(Le16(b, 26), uint16_t(1));
            QCOMPARE(Le16(b, 28), uint16_t(24));
            QCOMPARE(Le32(b, 30), 0u); // uncompressed
            // Nothing may follow the pixels. Picture 129, 9 by 3, must be 54 + 28 * 3 = 138 bytes
            // long.
            QCOMPARE(static_cast<uint32_t>(b.size()), 54 + stride * c.height);
            QCOMPARE(GetBitmapSize(c.id), QSize(c.width, c.height));
        }
    }

    void idsOutsideTheCatalogueAreMissing() {
        // The ids lie just outside the used ranges, like 128 and 135 around 129 to 134, or in the
        // holes of a set, like 4011 and 4014. A missing picture must give a null image and an
        // empty size, not a substitute.
        for (int id : {0, 128, 135, 195, 196, 197, 3008, 4008, 4009, 4011, 4014, 5016, 6000}) {
            QVERIFY2(LoadSkinImage(id).isNull(), qPrintable(QString::number(id)));
            QVERIFY(GetBitmapSize(id).isEmpty());
        }
    }

    void languageRelativePicturesFollowTheLanguage() {
        // init has chosen English, so the relative id is looked up from base 4000 and must match
        // the picture loaded by its absolute id.
        QCOMPARE(Rgb(LoadLangSkinBitmap(SKIN_STATE_CONNECTED).toImage()), Rgb(LoadSkinImage(4001)));
        QCOMPARE(LoadLangSkinBitmap(SKIN_STATE_CONNECTED).size(), QSize(172, 29));
        SetLanguageIdForTesting(LANG_ID_JAPANESE);
        // The width of 178 occurs only in the Japanese set, so the size alone shows that the
        // switch took effect.
        QCOMPARE(LoadLangSkinBitmap(SKIN_STATE_CONNECTED).size(), QSize(178, 29));
        QCOMPARE(Rgb(LoadLangSkinBitmap(SKIN_BACKGROUND).toImage()), Rgb(LoadSkinImage(5000)));
        SetLanguageIdForTesting(LANG_ID_CHINESE_PRC);
        QCOMPARE(LoadLangSkinBitmap(SKIN_UPDATE_NORMAL).size(), QSize(110, 32));
        QCOMPARE(Rgb(LoadLangSkinBitmap(SKIN_OK_NORMAL).toImage()), Rgb(LoadSkinImage(3010)));
        SetLanguageIdForTesting(1031); // any other language: the English set
        QCOMPARE(LoadLangSkinBitmap(SKIN_UPDATE_NORMAL).size(), QSize(100, 28));
    }

    void smallPicturesHaveTheirColours() {
        const QImage tile = LoadSkinImage(IDB_PROGRESS_TILE);
        QCOMPARE(At(tile, 4, 0), kAmber);
        // A point on the left, right and bottom edge of the 9 by 3 tile. Each must be darker than
        // the amber in both red and green; the exact shade is left open.
        for (const QPoint dark : {QPoint(0, 0), QPoint(8, 1), QPoint(4, 2)}) {
            const QColor c = At(tile, dark.x(), dark.y());
            QVERIFY(c.red() < kAmber.red() && c.green() < kAmber.green());
        }

        // Each entry holds the normal picture, the hover picture and a point that lies on the
        // glyph in both.
        for (auto [normal, hover, glyph] :
             {std::tuple{130, 131, QPoint(7, 11)}, std::tuple{132, 133, QPoint(8, 8)}}) {
            const QImage n = LoadSkinImage(normal);
            const QImage h = LoadSkinImage(hover);
            QCOMPARE(At(n, 0, 0), kPanel);
            QCOMPARE(At(h, 0, 0), kPanel);
            const QColor red = At(n, glyph.x(), glyph.y());
            // Only a clearly red tone is asked for at rest, with red more than twice green. The
            // same point must turn into the exact amber on hover.
            QVERIFY(red != kPanel && red.red() > 2 * red.green());
            QCOMPARE(At(h, glyph.x(), glyph.y()), kAmber);
        }

        const QImage prompt = LoadSkinImage(IDB_PROMPT_BACK);
        // The middle of the picture lies behind the prompt's text control, so the fill there has
        // to be the very colour that the dialog test expects around the text.
        QCOMPARE(At(prompt, 150, 60), kPanel);
        QCOMPARE(At(prompt, 0, 0), kPanel);
        QVERIFY(At(prompt, 150, 2).green() > 100); // the light frame
    }

    void languagePicturesHaveTheirColours() {
        for (int base : {3000, 4000, 5000}) {
            // The left edge of the version picture in the window. Subtracting it turns window
            // columns into picture columns: 267 becomes 45 with 222 and 51 with 216.
            const int versionLeft = base == 5000 ? 216 : 222;
            const QImage connected = LoadSkinImage(base + SKIN_STATE_CONNECTED);
            const QImage insert = LoadSkinImage(base + SKIN_STATE_INSERT);
            const QImage active = LoadSkinImage(base + SKIN_VERSION_ACTIVE);
            const QImage idle = LoadSkinImage(base + SKIN_VERSION_IDLE);
            // Row 14 is the middle of the 29 rows, and column 3 is just inside the left edge, so
            // the point shows the fill and not a letter.
            QCOMPARE(At(connected, 3, 14), kBack);
            QCOMPARE(At(insert, 3, 14), kDim);
            QCOMPARE(At(insert, 0, 0), kBack); // outside the rounded corner
            QVERIFY(HasWhiteInk(connected, connected.rect()));
            QVERIFY(HasWhiteInk(insert, insert.rect()));
            QCOMPARE(At(active, 3, 14), kBack);
            QCOMPARE(At(idle, 3, 14), kDim);
            // The underline lies under the version text control (x 267 to 372).
            QCOMPARE(At(idle, 267 - versionLeft + 10, 21), QColor(Qt::white));
            QCOMPARE(At(active, 372 - versionLeft, 21), QColor(Qt::white));

            const QImage normal = LoadSkinImage(base + SKIN_UPDATE_NORMAL);
            // Half the height is row 16 in set 3000 and row 14 in the others. It also serves the
            // disabled and hover pictures, which have the same size as the normal one.
            QCOMPARE(At(normal, 3, normal.height() / 2), kBack);
            QCOMPARE(At(LoadSkinImage(base + SKIN_UPDATE_DISABLED), 3, normal.height() / 2), kDim);
            QCOMPARE(At(LoadSkinImage(base + SKIN_UPDATE_HOVER), 3, normal.height() / 2), kAmber);
            QVERIFY(HasWhiteInk(normal, normal.rect()));

            for (auto [n, fill] :
                 {std::pair{SKIN_OK_NORMAL, kPanel}, std::pair{SKIN_OK_HOVER, kAmber},
                  std::pair{SKIN_CANCEL_NORMAL, kPanel}, std::pair{SKIN_CANCEL_HOVER, kAmber}}) {
                const QImage button = LoadSkinImage(base + n);
                // The corner keeps the panel colour even on hover, when the inside turns amber, so
                // the button blends into the prompt.
                QCOMPARE(At(button, 0, 0), kPanel);
                QCOMPARE(At(button, 3, 11), fill);
                QVERIFY(HasWhiteInk(button, button.rect()));
            }
        }
    }

    void backgroundsHaveTheirLayout() {
        for (int base : {3000, 4000, 5000}) {
            const QImage bg = LoadSkinImage(base + SKIN_BACKGROUND);
            const bool japanese = base == 5000;

            // Band, rows 0 to 59, with the emblem and the glyphs of buttons 125 and 126.
            for (const QPoint p :
                 {QPoint(5, 5), QPoint(100, 30), QPoint(300, 55), QPoint(419, 59)}) {
                QCOMPARE(At(bg, p.x(), p.y()), kPanel);
            }
            // Row 60 is the first below the band and must already have the page colour.
            QCOMPARE(At(bg, 5, 60), kBack);
            QCOMPARE(At(bg, 211, 28), kAmber);
            // The background already contains both buttons at rest in the places where the
            // controls go, so a control drawn on top shows no seam.
            QCOMPARE(Rgb(bg.copy(381, 4, 16, 17)), Rgb(LoadSkinImage(IDB_MIN_NORMAL)));
            QCOMPARE(Rgb(bg.copy(398, 4, 18, 17)), Rgb(LoadSkinImage(IDB_CLOSE_NORMAL)));

            // The two fields, rows 88 to 116, where controls 136 and 138 go.
            const QRect state(28, 88, japanese ? 178 : 172, 29);
            // Both variants end in the same column: 216 + 178 and 222 + 172 are both 394, so the
            // last column is 393.
            const QRect version(japanese ? 216 : 222, 88, japanese ? 178 : 172, 29);
            for (const QRect& field : {state, version}) {
                QCOMPARE(At(bg, field.left() + 3, 102), kDim);
                QCOMPARE(At(bg, field.right() - 3, 102), kDim);
                // These points are one pixel outside the field. For the state field of 172
                // columns, right() is 28 + 172 - 1 = 199, so column 200 must be page colour again.
                QCOMPARE(At(bg, field.left() - 1, 102), kBack);
                QCOMPARE(At(bg, field.right() + 1, 102), kBack);
                // The field's first and last row differ from the page, while rows 87 and 117 must
                // not. Together this fixes the height at exactly 29 rows.
                QVERIFY(At(bg, field.center().x(), 88) != kBack);
                QVERIFY(At(bg, field.center().x(), 116) != kBack);
                QCOMPARE(At(bg, field.center().x(), 87), kBack);
                QCOMPARE(At(bg, field.center().x(), 117), kBack);
                // The words are part of the background in sets 3000 and 4000, but the Japanese one
                // must have none here.
                QCOMPARE(HasWhiteInk(bg, field), !japanese);
            }

            // The Update button's place and the progress frame with its track.
            const QRect update(161, 140, 100, 28);
            QCOMPARE(At(bg, 163, 154), kBack);
            // First and last row of the button's place, 140 and 140 + 28 - 1 = 167. The place is
            // 100 by 28 in each background, also in set 3000, whose button pictures are 110 by 32.
            QVERIFY(At(bg, 200, 140) != kBack);
            QVERIFY(At(bg, 200, 167) != kBack);
            QCOMPARE(HasWhiteInk(bg, update), !japanese);
            for (const QPoint edge : {QPoint(120, 153), QPoint(76, 168), QPoint(341, 168)}) {
                QVERIFY(At(bg, edge.x(), edge.y()) != kBack);
            }
            // Columns 75 and 342 are one pixel outside the frame, whose sides are columns 76 and
            // 341.
            QCOMPARE(At(bg, 75, 168), kBack);
            QCOMPARE(At(bg, 342, 168), kBack);
            QCOMPARE(At(bg, 100, 165), kBack);
            // The first and last points are opposite corners of the progress bar's area: 82 + 254
            // - 1 = 335 and 180 + 5 - 1 = 184. The track must be darker in red than the page, and
            // row 185 is page again.
            for (const QPoint track : {QPoint(82, 180), QPoint(200, 182), QPoint(335, 184)}) {
                QVERIFY(At(bg, track.x(), track.y()).red() < kBack.red());
            }
            QCOMPARE(At(bg, 200, 185), kBack);

            // The instructions panel and its title.
            for (const QPoint edge :
                 {QPoint(200, 203), QPoint(28, 250), QPoint(393, 250), QPoint(200, 300)}) {
                QVERIFY(At(bg, edge.x(), edge.y()) != kBack);
            }
            // The page colour inside the panel and one row above and below it, which fixes its
            // edges at rows 203 and 300.
            QCOMPARE(At(bg, 200, 260), kBack);
            QCOMPARE(At(bg, 200, 202), kBack);
            QCOMPARE(At(bg, 200, 301), kBack);
            bool title = false;
            // Any pixel that differs from the page colour counts as the title; its own colour is
            // not checked.
            for (int y = 206; y <= 219 && !title; ++y) {
                for (int x = 36; x < 240 && !title; ++x) {
                    title = At(bg, x, y) != kBack;
                }
            }
            QVERIFY(title);

            // The footer's words lie in rows 309 to 316 and nowhere else below the panel.
            int inkTop = 1000;
            // The start values lie beyond any row on the opposite side, so the first pixel found
            // replaces both.
            int inkBottom = -1;
            for (int y = 301; y < 327; ++y) {
                for (int x = 0; x < 420; ++x) {
                    if (At(bg, x, y) != kBack) {
                        inkTop = std::min(inkTop, y);
                        inkBottom = std::max(inkBottom, y);
                    }
                }
            }
            QVERIFY(inkTop >= 309);
            QVERIFY(inkBottom <= 316);
            // This also catches an empty footer: without ink the values stay 1000 and -1, which
            // pass the two checks above, but -1 - 1000 is far below 5. With ink, the words must
            // span at least six rows.
            QVERIFY(inkBottom - inkTop >= 5);
        }
    }

    void iconIsTheEmblemWithAlpha() {
        const QImage icon = LoadSkinIconImage();
        QCOMPARE(icon.size(), QSize(32, 32));
        QVERIFY(icon.hasAlphaChannel());
        // The outer corners must be fully transparent and a point near the middle fully opaque, so
        // the icon keeps its shape on any background.
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(icon.pixel(31, 31)), 0);
        QCOMPARE(qAlpha(icon.pixel(16, 14)), 255);
        QVERIFY(!LoadSkinIcon().isNull());
    }
};

QTEST_MAIN(SkinResourcesTest)
#include "SkinResourcesTest.moc"
