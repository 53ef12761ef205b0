// The off-screen surface and the bitmap progress bar: tile counts, the
// background rule that follows the owner's foreground state, clicks.
#include <QtTest>

#include "common/Trace.h"
#include "controls/BitmapProgress.h"
#include "controls/MemDC.h"
#include "res/SkinResources.h"
#include "res/resource.h"

namespace {

const QColor kBack(SKIN_COLOR_BACK_RGB);

// Plays the window that the bar asks whether it is in the foreground. Tests flip the flag between
// paintings.
struct FakeOwner : CProgressOwner {
    bool foreground = true;
    bool IsForeground() const override { return foreground; }
};

// Records the clicks that reach the window under the bar.
class Window : public QWidget {
public:
    // Qt passes a mouse press on to the parent when the child ignores it, so a count of 0 shows
    // that the bar kept the click.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// QImage counts two pictures of different formats as unequal, so both sides are brought to one
// format before they are compared.
QImage Rgb(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

// How many tiles the bar shows from its left end, and whether everything
// after them is background.
int TilesShown(const QImage& bar, bool* restIsBackground) {
    const QImage tile = Rgb(LoadSkinImage(IDB_PROGRESS_TILE));
    int n = 0;
    // Counts whole tiles from the left and stops at the first place that does not match or where
    // no full tile fits.
    while ((n + 1) * tile.width() <= bar.width() &&
           Rgb(bar.copy(n * tile.width(), 0, tile.width(), tile.height())) == tile) {
        ++n;
    }
    *restIsBackground = true;
    for (int y = 0; y < bar.height(); ++y) {
        for (int x = 0; x < bar.width(); ++x) {
            // Pixels below the tiles must be background as well, since the bar is taller than a
            // tile.
            const bool inTiles = x < n * tile.width() && y < tile.height();
            if (!inTiles && bar.pixelColor(x, y) != kBack) {
                *restIsBackground = false;
            }
        }
    }
    return n;
}

} // namespace

class BitmapProgressTest : public QObject {
    Q_OBJECT

    Window* m_window = nullptr;
    CBitmapProgress* m_bar = nullptr;
    // Belongs to the test object and so outlives the bar, which is given its address.
    FakeOwner m_owner;

    // What the screen shows at the bar.
    QImage Shown() const { return Rgb(m_bar->grab().toImage()); }
    // Only the count, for tests in which older tiles may remain behind the new ones.
    int Tiles() const {
        bool rest = false;
        const int n = TilesShown(Shown(), &rest);
        return n;
    }

private slots:
    // Qt Test runs this before each test function and each data row, so no position or background
    // state carries over.
    void init() {
        m_owner.foreground = true;
        m_window = new Window;
        m_window->resize(420, 327);
        m_bar = new CBitmapProgress(m_window);
        m_bar->setGeometry(82, 180, 254, 5);
        m_bar->SetRange(0, 100);
        m_bar->SetPos(0);
        m_bar->SetOwner(&m_owner);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanup() {
        // The bar is a child of the window and is deleted with it.
        delete m_window;
        m_window = nullptr;
    }

    void memDcReachesTheTargetOnlyByFlush() {
        QImage target(20, 10, QImage::Format_RGB32);
        target.fill(Qt::red);
        target.setPixelColor(6, 3, Qt::blue);
        const QImage before = target;
        {
            // Goes out of scope without Flush(), and the drawing must be lost with it.
            QMemDC dc(&target, QRect(0, 0, 20, 10));
            dc->fillRect(0, 0, 5, 5, Qt::green);
        }
        QCOMPARE(target, before);

        {
            QMemDC dc(&target, QRect(5, 2, 10, 5));
            // Positions on the surface count from the corner of its rectangle: (1, 1) here is (6,
            // 3) on the target, the blue pixel. In the same way the green pixel at (0, 0) lands on
            // (5, 2).
            QCOMPARE(dc.Bitmap().pixelColor(1, 1), QColor(Qt::blue)); // starts as the target
            dc->fillRect(0, 0, 1, 1, Qt::green);
            dc.Flush();
        }
        QCOMPARE(target.pixelColor(5, 2), QColor(Qt::green));
        QCOMPARE(target.pixelColor(6, 3), QColor(Qt::blue));
        // One column left of the rectangle, to show that Flush() stays within it.
        QCOMPARE(target.pixelColor(4, 2), QColor(Qt::red));
        QCOMPARE(target.pixelColor(0, 0), QColor(Qt::red));
    }

    // A full bar has 28 tiles of 9 columns in its 254, which leaves 2 over. A tile shows only when
    // the position covers it whole: 99 reaches column 251, short of 252, so 27 are shown. 4
    // reaches column 10 and gives one tile, 3 only column 7 and gives none.
    void tilesFollowThePosition_data() {
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("tiles");
        QTest::newRow("full") << 100 << 28;
        QTest::newRow("99") << 99 << 27;
        QTest::newRow("half") << 50 << 14;
        QTest::newRow("4") << 4 << 1;
        QTest::newRow("3") << 3 << 0;
        QTest::newRow("above the range") << 250 << 28;
    }

    void tilesFollowThePosition() {
        QFETCH(int, pos);
        QFETCH(int, tiles);
        // Must exist before the position changes, so that it catches the trace written on the way.
        trace::Capture capture;
        m_bar->SetPos(pos);
        bool restIsBackground = false;
        QCOMPARE(TilesShown(Shown(), &restIsBackground), tiles);
        QVERIFY(restIsBackground); // the last 2 columns and the bottom 2 rows too
        QCOMPARE(Shown(), Rgb(m_bar->Surface()));
        QVERIFY(capture.HasMessage("min max=0 100\n"));
        // A position above the range is held at its upper end, so 250 reads back as 100.
        QCOMPARE(m_bar->GetPos(), std::min(pos, 100));
    }

    void positionZeroShowsOnlyBackground() {
        m_bar->SetPos(100);
        m_bar->SetPos(0);
        bool restIsBackground = false;
        QCOMPARE(TilesShown(Shown(), &restIsBackground), 0);
        QVERIFY(restIsBackground);
    }

    void backgroundIsFilledOnceAfterTheOwnerReturnsToTheForeground() {
        m_bar->SetPos(100);
        // Grabbing the bar makes it paint, so this step also puts the 28 tiles there that the next
        // one must leave standing.
        QCOMPARE(Tiles(), 28);

        // Not in the foreground: tiles go over what the bar shows, no fill.
        m_owner.foreground = false;
        m_bar->SetPos(50);
        // The position asks for 14 tiles, but nothing clears the 14 beyond them, so all 28 still
        // show.
        QCOMPARE(Tiles(), 28);
        QVERIFY(!m_bar->IsBackDrawn());

        // Back in the foreground: the first painting fills, then tiles.
        m_owner.foreground = true;
        m_bar->SetPos(50);
        QCOMPARE(Tiles(), 14);
        QVERIFY(m_bar->IsBackDrawn());

        // Later paintings in the foreground fill no more.
        m_bar->SetPos(25);
        // 25 alone would be 7 tiles. The other 7 are left from the painting before, as no fill
        // came between.
        QCOMPARE(Tiles(), 14);
    }

    void anEmptyRangePaintsOnlyBackground() {
        m_bar->SetPos(100);
        // With equal ends there is no span to divide the position by, so the bar must paint no
        // tiles at all.
        m_bar->SetRange(40, 40);
        m_bar->SetPos(40);
        int lower = 0;
        int upper = 0;
        m_bar->GetRange(lower, upper);
        QCOMPARE(lower, 40);
        QCOMPARE(upper, 40);
        bool restIsBackground = false;
        QCOMPARE(TilesShown(Shown(), &restIsBackground), 0);
        QVERIFY(restIsBackground);
    }

    void aClickTakesTheFocusAndStaysWithTheBar() {
        m_window->activateWindow();
        // A widget can have the keyboard focus only in the active window, so the click must wait
        // for that.
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        m_bar->SetPos(60);
        QVERIFY(!m_bar->hasFocus());
        QTest::mouseClick(m_bar, Qt::LeftButton, {}, QPoint(10, 2));
        QVERIFY(m_bar->hasFocus());
        QCOMPARE(m_window->presses, 0);
        // The click changes the focus only and does not move the bar.
        QCOMPARE(m_bar->GetPos(), 60);
    }
};

QTEST_MAIN(BitmapProgressTest)
#include "BitmapProgressTest.moc"
