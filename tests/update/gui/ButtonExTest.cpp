// The bitmap button: which picture it shows in each state, and when it clicks.
#include <QDialog>
#include <QSignalSpy>
#include <QtTest>

#include "controls/ButtonEx.h"
#include "controls/ScaledPicture.h"
#include "res/SkinResources.h"
#include "res/resource.h"

namespace {

constexpr int kNormal = 4005;   // Update, normal
constexpr int kDisabled = 4006; // Update, disabled
constexpr int kHover = 4007;    // Update, mouse over
// The parent's background, which shows through wherever the button paints nothing.
const QColor kParent(10, 200, 30);
const QRect kPlace(20, 20, 100, 28);

QImage Rgb(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class ButtonExTest : public QObject {
    Q_OBJECT

    QWidget* m_parent = nullptr;
    CButtonEx* m_button = nullptr;

    // What the screen shows at the button's place.
    QImage Shown(const QRect& r = kPlace) const { return Rgb(m_parent->grab(r).toImage()); }
    static QImage Picture(int id) { return Rgb(LoadSkinImage(id)); }
    // The middle of the button. Like Outside(), it is given in the button's own coordinates, as
    // QTest::mouseMove expects.
    QPoint Inside() const { return QPoint(50, 14); }
    // Mapped from the parent at each call, so the point follows the button's place. With the
    // button at (20, 20) it is (160, 70).
    QPoint Outside() const { return m_button->mapFromParent(QPoint(180, 90)); }

private slots:
    void init() {
        m_parent = new QWidget;
        m_parent->resize(220, 120);
        QPalette palette;
        palette.setColor(QPalette::Window, kParent);
        m_parent->setPalette(palette);
        m_parent->setAutoFillBackground(true);
        m_button = new CButtonEx;
        // The pictures are set before Create, so the button has its size hint when it is placed.
        m_button->SetBitmaps(kNormal, kHover, kDisabled);
        m_button->Create(kPlace, m_parent, IDC_BTN_UPDATE);
        m_parent->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_parent));
        // The pointer starts away from the button, wherever it was when the
        // window appeared.
        QTest::mouseMove(m_button, Inside());
        QTest::mouseMove(m_button, Outside());
    }

    void cleanup() {
        delete m_parent;
        m_parent = nullptr;
    }

    // The size hint comes from the normal picture, 100 by 28, which is also the size of kPlace.
    void takesTheNormalPicturesSize() {
        QCOMPARE(m_button->GetDlgCtrlID(), IDC_BTN_UPDATE);
        QCOMPARE(m_button->sizeHint(), QSize(100, 28));
        QCOMPARE(m_button->geometry(), kPlace);
    }

    void showsEachPictureInItsState() {
        QCOMPARE(Shown(), Picture(kNormal));

        QTest::mouseMove(m_button, Inside());
        QCOMPARE(Shown(), Picture(kHover));
        // A second move within the button must not be taken for leaving it.
        QTest::mouseMove(m_button, Inside() + QPoint(5, 0)); // still inside
        QCOMPARE(Shown(), Picture(kHover));

        QTest::mouseMove(m_button, Outside());
        QCOMPARE(Shown(), Picture(kNormal));
    }

    void pressedShowsNormalUntilThePointerMovesAfterTheRelease() {
        QSignalSpy clicks(m_button, &CButtonEx::clicked);
        QTest::mouseMove(m_button, Inside());
        QTest::mousePress(m_button, Qt::LeftButton, {}, Inside());
        // Pressing drops the mouse-over picture although the pointer has not moved.
        QCOMPARE(Shown(), Picture(kNormal));
        QTest::mouseRelease(m_button, Qt::LeftButton, {}, Inside());
        QCOMPARE(clicks.count(), 1);
        // The release alone does not bring the mouse-over picture back, even with the pointer
        // still on the button.
        QCOMPARE(Shown(), Picture(kNormal));
        QVERIFY(m_button->hasFocus());

        // Three pixels aside, since a move to the same point might not arrive as a move at all.
        QTest::mouseMove(m_button, Inside() + QPoint(3, 0));
        QCOMPARE(Shown(), Picture(kHover));
    }

    void pressMoveOutReleaseGivesNoClick() {
        QSignalSpy clicks(m_button, &CButtonEx::clicked);
        QTest::mouseMove(m_button, Inside());
        QTest::mousePress(m_button, Qt::LeftButton, {}, Inside());
        QTest::mouseMove(m_button, Outside());
        QCOMPARE(Shown(), Picture(kNormal));
        // The release is sent to the button but lies outside it, so it must not complete the
        // click.
        QTest::mouseRelease(m_button, Qt::LeftButton, {}, Outside());
        QCOMPARE(clicks.count(), 0);

        // Leaving ended the press: coming back before the release does not
        // revive it.
        const QPoint inside = Inside() + QPoint(7, 2);
        QTest::mouseMove(m_button, inside);
        QTest::mousePress(m_button, Qt::LeftButton, {}, inside);
        QTest::mouseMove(m_button, Outside());
        // Back inside with the mouse button still held down. The release that follows is over the
        // button, yet there is no press left for it to complete.
        QTest::mouseMove(m_button, inside);
        QTest::mouseRelease(m_button, Qt::LeftButton, {}, inside);
        // The spy counts from the start of the test, so this 0 covers both attempts.
        QCOMPARE(clicks.count(), 0);
    }

    void disabledShowsItsPictureAndNeverClicks() {
        QSignalSpy clicks(m_button, &CButtonEx::clicked);
        QTest::mouseMove(m_button, Inside());
        m_button->setEnabled(false);
        // Moving over a disabled button must not bring up the mouse-over picture.
        QTest::mouseMove(m_button, Inside() + QPoint(4, 0));
        QCOMPARE(Shown(), Picture(kDisabled));
        QTest::mouseClick(m_button, Qt::LeftButton, {}, Inside());
        // The keyboard is tried as well as the mouse, as both can click an enabled button.
        QTest::keyClick(m_button, Qt::Key_Space);
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(Shown(), Picture(kDisabled));

        // Enabled again, the pointer must move before the button shows the
        // mouse-over picture.
        m_button->setEnabled(true);
        QCOMPARE(Shown(), Picture(kNormal));
        QTest::mouseMove(m_button, Inside());
        QCOMPARE(Shown(), Picture(kHover));
    }

    void drawsOnlyThePictureAtTheTopLeft() {
        m_button->setGeometry(QRect(20, 20, 150, 40)); // larger than its pictures
        // The whole button answers the pointer, not only the part that its picture covers, so the
        // mouse-over picture is expected below.
        QTest::mouseMove(m_button, QPoint(120, 35));   // over the button, outside the picture
        const QImage shown = Shown(QRect(20, 20, 150, 40));
        QCOMPARE(shown.copy(0, 0, 100, 28), Picture(kHover));
        // The first column to the right of the picture, the far corner, the first row below it and
        // a point beside it. All must show the parent.
        for (const QPoint p : {QPoint(100, 0), QPoint(149, 39), QPoint(0, 28), QPoint(120, 10)}) {
            QCOMPARE(shown.pixelColor(p), kParent);
        }
    }

    void aMissingPictureDrawsNothing() {
        // Lives on the stack although it has a parent. It is destroyed at the end of this test,
        // before cleanup() deletes the parent, and Qt takes it off the parent's list of children
        // then, so it is not deleted twice.
        CButtonEx empty;
        empty.SetBitmaps(4008, 4008, 4008); // no such picture
        empty.Create(QRect(140, 60, 30, 20), m_parent, 1);
        QCOMPARE(empty.sizeHint(), QSize(0, 0));
        const QImage shown = Shown(QRect(140, 60, 30, 20));
        QCOMPARE(shown.pixelColor(15, 10), kParent);
    }

    void isNeverADefaultButton() {
        QDialog dialog;
        // Created with the dialog as its parent, so it is deleted with the dialog.
        CButtonEx* button = new CButtonEx;
        button->SetBitmaps(kNormal, kHover, kDisabled);
        button->Create(kPlace, &dialog, IDC_BTN_UPDATE);
        QSignalSpy clicks(button, &CButtonEx::clicked);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // A QDialog answers Return by clicking its default button, so no click means that this
        // button did not become one.
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(clicks.count(), 0);
        QTest::keyClick(button, Qt::Key_Space); // a focused button still answers Space
        QCOMPARE(clicks.count(), 1);
    }

    // A skin picture for a screen of each scale: the skin's own at 100%, else
    // scaled once to the device pixels it covers and kept while the ratio
    // stays, scaled anew when it changes (a window moved to another screen).
    void aPictureIsScaledOncePerRatio_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("100%") << qreal(1);
        QTest::newRow("150%") << qreal(1.5);
        QTest::newRow("200%") << qreal(2);
    }

    void aPictureIsScaledOncePerRatio() {
        QFETCH(qreal, ratio);
        const QPixmap skin = LoadSkinBitmap(kNormal);
        const CScaledPicture picture(skin);
        // Stays a reference into what the picture keeps, so it is used only until a different
        // ratio is asked for.
        const QPixmap& scaled = picture.At(ratio);
        QCOMPARE(scaled.devicePixelRatio(), ratio);
        // A skin picture of 100 x 28 becomes 150 x 42 at 1.5 and 200 x 56 at 2.
        QCOMPARE(scaled.size(), (QSizeF(skin.size()) * ratio).toSize());
        // The expected picture comes from the skin in a single step. One scaled from an already
        // scaled copy would have other pixels.
        QImage once =
            skin.toImage().scaled(scaled.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        once.setDevicePixelRatio(ratio);
        QCOMPARE(Rgb(scaled.toImage()), Rgb(once));
        // Equal cache keys mean the very same pixmap. At 100% the skin's own is handed out without
        // a copy, and at other ratios it must be a new one.
        QCOMPARE(scaled.cacheKey() == skin.cacheKey(), ratio == 1);
        // Saved as a number before the ratio changes, because the pixmap behind the reference may
        // then be replaced.
        const qint64 first = scaled.cacheKey();
        QCOMPARE(picture.At(ratio).cacheKey(), first);
        // Differs from the ratio under test in each row: 2 for the rows 1 and 1.5, and 1.5 for the
        // row 2.
        const qreal other = ratio == 2 ? 1.5 : 2;
        QVERIFY(picture.At(other).cacheKey() != first);
        QCOMPARE(picture.At(other).devicePixelRatio(), other);
    }
};

QTEST_MAIN(ButtonExTest)
#include "ButtonExTest.moc"
