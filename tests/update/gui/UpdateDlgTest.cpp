// The main window itself: where its controls sit, what it shows with and
// without the receiver, the keys it ignores, moving, minimising and closing.
#include <fcntl.h>
#include <unistd.h>

#include <QAccessible>
#include <QGlyphRun>
#include <QTextLayout>
#include <QWindow>
#include <mutex>
#include <thread>
#include <vector>

#include "TextFits.h"
#include "UpdateDlgFixture.h"
#include "app/OpenFileArgs.h"
#include "common/Trace.h"
#include "res/Language.h"
#include "res/SkinResources.h"

namespace {

// Expected at single pixels of a grabbed window. kBack lies behind the version text while a
// receiver is present and in the corner of the guide text; kDim lies behind the version text while
// there is none.
const QColor kBack(SKIN_COLOR_BACK_RGB);
const QColor kDim(SKIN_COLOR_DIM_RGB);

// Reads the picture the label holds, not what is on the screen, so controls lying over the label
// do not disturb the comparison. The cast is unchecked: the control passed must be a QLabel.
QImage PictureOf(QWidget* label) {
    return Rgb(static_cast<QLabel*>(label)->pixmap().toImage());
}

// Takes the picture's number without a language base, unlike LoadSkinImage, to which
// eachLanguageShowsItsSet passes the base plus the number. Both sides of a comparison go through
// Rgb, so a difference in pixel format alone does not fail it.
QImage Skin(int relative) {
    return Rgb(LoadLangSkinBitmap(relative).toImage());
}

// The characters of text that no font of the label's draws (shown as boxes).
QString MissingGlyphs(const QLabel* label) {
    // Lays the text out again with the label's own font, because the layout's glyph runs tell
    // which font was really used for each stretch after Qt's font substitution. Line breaks go
    // first, as they are not characters to be drawn.
    QString text = label->text();
    text.remove(QChar('\n'));
    QTextLayout layout(text, label->font());
    layout.beginLayout();
    // The empty body is intended: createLine takes up the next part of the text itself and returns
    // an invalid line when none is left. Without any line laid out, glyphRuns would be empty and
    // nothing could be reported missing.
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    QString missing;
    // Glyph index 0 is by font convention the "missing character" box. The number reported counts
    // within its run, not within the whole text: a box as the third glyph of a run gives "2 in"
    // and the family of that run's font.
    for (const QGlyphRun& run : layout.glyphRuns())
        for (int i = 0; i < run.glyphIndexes().size(); ++i)
            if (run.glyphIndexes()[i] == 0)
                missing += QString("%1 in %2; ").arg(i).arg(run.rawFont().familyName());
    return missing;
}

// The virtual receiver with its events held behind a descriptor until the
// owner dispatches them, as the Linux platform delivers hotplug.
class FdNotifyingPlatform : public HidPlatform, private HidEventSink {
public:
    // Puts itself between the inner platform and the window: the inner one reports here, and the
    // window registers its sink with this object. Both pipe ends are non-blocking, so draining
    // ends when the pipe is empty and queuing does not hang when it is full. If no pipe can be
    // made both ends stay -1, which the test checks through NotificationFd.
    FdNotifyingPlatform() {
        if (::pipe2(m_fds, O_NONBLOCK | O_CLOEXEC) != 0)
            m_fds[0] = m_fds[1] = -1;
        m_inner->RegisterNotification(this);
    }
    ~FdNotifyingPlatform() override {
        // The inner platform must let go of this sink before the descriptors are closed, or a late
        // event would be written to a descriptor that is no longer ours.
        m_inner->RegisterNotification(nullptr);
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    sim::VirtualHidPlatform& Inner() { return *m_inner; }
    // Whether every event so far reached the sink on the thread given.
    bool AllDispatchedOn(std::thread::id id) const {
        std::lock_guard<std::mutex> hold(m_lock);
        // A single batch dispatched on another thread is enough for a no.
        for (std::thread::id t : m_dispatchThreads) {
            if (t != id)
                return false;
        }
        // With nothing dispatched the answer is no, so a test in which no event came through
        // cannot pass by accident.
        return !m_dispatchThreads.empty();
    }

    // Listing and opening go straight to the inner platform; the detour through the pipe is for
    // notifications alone.
    std::vector<UsbDeviceIds> ListUsbDevices() override { return m_inner->ListUsbDevices(); }
    std::vector<HidInterface> ListHidInterfaces() override { return m_inner->ListHidInterfaces(); }
    std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access,
                                    HidOpenError* error) override {
        return m_inner->Open(path, access, error);
    }
    // The sink stays here and is not handed to the inner platform, which would otherwise call it
    // directly on the plugging thread. A null sink ends the registration.
    bool RegisterNotification(HidEventSink* sink) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_sink = sink;
        return true;
    }
    // The reading end, which turns readable as soon as Queue has written a byte.
    int NotificationFd() const override { return m_fds[0]; }
    // Empties the pipe, takes the waiting events in one go and passes them to the sink in the
    // order they came, on the calling thread. That thread is the one AllDispatchedOn later asks
    // about.
    void DispatchNotifications() override {
        char drain[64];
        // Must come before the events are taken. An event queued in between then costs at most one
        // extra call that finds nothing; in the reverse order its byte could be swallowed while
        // the event itself stayed waiting. With 70 bytes in the pipe the reads give 64, then 6,
        // then -1, which ends the loop.
        while (::read(m_fds[0], drain, sizeof drain) > 0) {
        }
        std::vector<std::pair<bool, std::string>> events;
        HidEventSink* sink = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            events.swap(m_waiting);
            sink = m_sink;
            // One entry per batch, not per event. A call that finds no events leaves no entry, so
            // it does not count as a dispatch.
            if (!events.empty())
                m_dispatchThreads.push_back(std::this_thread::get_id());
        }
        // The lock is released by now. It is not recursive, so a sink that registered again or set
        // off a new event from inside its callback would deadlock if it were still held. Without a
        // sink the events taken are dropped.
        for (const auto& [arrival, path] : events) {
            if (sink && arrival)
                sink->OnHidArrival(path);
            else if (sink)
                sink->OnHidRemoval(path);
        }
    }

private:
    // Runs on whichever thread the inner platform reports from. The event is stored and its byte
    // written under one lock, so DispatchNotifications cannot take the event between the two. The
    // byte's value means nothing, and a write refused by a full pipe does no harm, since the pipe
    // is readable already.
    void Queue(bool arrival, const std::string& path) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_waiting.emplace_back(arrival, path);
        (void)!::write(m_fds[1], "e", 1);
    }
    void OnHidArrival(const std::string& path) override { Queue(true, path); }
    void OnHidRemoval(const std::string& path) override { Queue(false, path); }

    // Made without the second argument that withoutTheReceiverAtStart sets to false, so the
    // receiver is there from the start.
    std::shared_ptr<sim::VirtualHidPlatform> m_inner =
        std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
    // Reading end first, writing end second, as pipe2 fills them.
    int m_fds[2] = {-1, -1};
    // Guards the sink, the waiting events and the thread list, which the plugging thread and the
    // window's thread share. It is mutable so that the const AllDispatchedOn can take it.
    mutable std::mutex m_lock;
    HidEventSink* m_sink = nullptr;
    // The flag is true for an arrival and false for a removal; the string is the device's path.
    std::vector<std::pair<bool, std::string>> m_waiting;
    std::vector<std::thread::id> m_dispatchThreads;
};

} // namespace

// Each test builds its own platform and window, so what could leak from one to the next is global:
// the language and the two session flags. The cleanup slot puts those back.
class UpdateDlgTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, also when a check has failed
    // and returned early. Tests that do not set a language rely on English being back, and several
    // read g_bUpdateOver as 1 to show that no session was started.
    void cleanup() {
        SetLanguageIdForTesting(LANG_ID_ENGLISH_US);
        g_bTransferring = 0;
        g_bUpdateOver = 1;
    }

    void controlsSitWhereTheSkinPutsThem_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("id");
        QTest::addColumn<QRect>("place");
        const int en = LANG_ID_ENGLISH_US;
        const int ja = LANG_ID_JAPANESE;
        QTest::newRow("minimise") << en << IDC_BTN_MINIMIZE << QRect(381, 4, 16, 17);
        QTest::newRow("close") << en << IDC_BTN_CLOSE << QRect(398, 4, 18, 17);
        QTest::newRow("Update") << en << IDC_BTN_UPDATE << QRect(161, 140, 100, 28);
        QTest::newRow("progress") << en << IDC_PROGRESS << QRect(82, 180, 254, 5);
        QTest::newRow("state picture") << en << IDC_STATE_PIC << QRect(28, 88, 172, 29);
        QTest::newRow("version picture") << en << IDC_VERSION_PIC << QRect(222, 88, 172, 29);
        QTest::newRow("version text") << en << IDC_VERSION_TEXT << QRect(267, 93, 105, 14);
        QTest::newRow("guide text") << en << IDC_GUIDE_TEXT << QRect(35, 224, 353, 68);
        QTest::newRow("background") << en << IDC_BACKGROUND << QRect(0, 0, 420, 327);
        // The Japanese pictures are 178 wide instead of 172. The state picture keeps its left edge
        // at 28, and the version picture keeps its right edge: 222 + 172 = 394 and 216 + 178 =
        // 394.
        QTest::newRow("state picture 1041") << ja << IDC_STATE_PIC << QRect(28, 88, 178, 29);
        QTest::newRow("version picture 1041") << ja << IDC_VERSION_PIC << QRect(216, 88, 178, 29);
    }

    void controlsSitWhereTheSkinPutsThem() {
        QFETCH(int, language);
        QFETCH(int, id);
        QFETCH(QRect, place);
        // Set before the window is made, so that the window is built in this language.
        SetLanguageIdForTesting(static_cast<uint16_t>(language));
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
        auto dlg = ShowWindow(platform);
        QVERIFY(dlg);
        QCOMPARE(dlg->GetDlgItem(id)->geometry(), place);
        QCOMPARE(dlg->size(), QSize(420, 327));
        // Equal smallest and largest sizes mean that the user cannot resize the window.
        QCOMPARE(dlg->minimumSize(), dlg->maximumSize());
        QVERIFY(dlg->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(PictureOf(dlg->GetDlgItem(IDC_BACKGROUND)), Skin(SKIN_BACKGROUND));
    }

    void titleIconGuideAndBar() {
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
        auto dlg = ShowWindow(platform);
        QVERIFY(dlg);
        QCOMPARE(dlg->windowTitle(), QString("Harlune Tesk Tools V1.0"));
        QVERIFY(!dlg->windowIcon().isNull());
        auto* guide = static_cast<QLabel*>(dlg->GetDlgItem(IDC_GUIDE_TEXT));
        QCOMPARE(guide->text().toStdWString(), LoadLangString(IDS_GUIDE));
        // QFont::family gives the family asked for, not the one found, so this holds on a machine
        // without Arial too. Whether the font really used has the characters is what MissingGlyphs
        // looks at.
        QCOMPARE(guide->font().family(), QString("Arial"));
        const QImage shown = Shown(dlg.get());
        QCOMPARE(shown.pixelColor(36, 290), kBack); // the text control's own corner
        auto* bar = static_cast<CBitmapProgress*>(dlg->GetDlgItem(IDC_PROGRESS));
        // Start values outside the expected range, so that a GetRange that set nothing would fail
        // the checks.
        int lower = -1, upper = -1;
        bar->GetRange(lower, upper);
        QCOMPARE(lower, 0);
        QCOMPARE(upper, 100);
        QCOMPARE(bar->GetPos(), 0);
    }

    // The window in each language set: its title, guide, pictures and the
    // guide's font, whose characters are all drawn (a font that holds the
    // set's script stands in where the skin's Windows fonts are missing).
    // Pictures of each window are taken by gui_screenshots.
    void eachLanguageShowsItsSet_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("base");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("guideStart");
        QTest::addColumn<QSize>("updateSize");
        QTest::newRow("en") << int(LANG_ID_ENGLISH_US) << LANG_BASE_ENGLISH
                            << "Harlune Tesk Tools V1.0"
                            << "1. Hold down pair button" << QSize(100, 28);
        QTest::newRow("ja") << int(LANG_ID_JAPANESE) << LANG_BASE_JAPANESE
                            << QString::fromUtf8("Harlune Velmorレシーバーツール V1.0")
                            << QString::fromUtf8("1. レシーバーのペアリングボタン")
                            << QSize(100, 28);
        QTest::newRow("zh") << int(LANG_ID_CHINESE_PRC) << LANG_BASE_CHINESE
                            << "Harlune Tesk Tools V1.0" << QString::fromUtf8("1. 按住接收器的按钮")
                            << QSize(110, 32);
    }

    void eachLanguageShowsItsSet() {
        QFETCH(int, language);
        QFETCH(int, base);
        QFETCH(QString, title);
        QFETCH(QString, guideStart);
        QFETCH(QSize, updateSize);
        SetLanguageIdForTesting(static_cast<uint16_t>(language));
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
        auto dlg = ShowWindow(platform);
        QVERIFY(dlg);
        QCOMPARE(dlg->windowTitle(), title);
        auto* guide = static_cast<QLabel*>(dlg->GetDlgItem(IDC_GUIDE_TEXT));
        // Compared with text typed into the row, so that loading the wrong set of strings shows up
        // here even if the window and the comparison below both read the same wrong one.
        QVERIFY2(guide->text().startsWith(guideStart), qPrintable(guide->text()));
        // A guide that does not fit its panel otherwise may run its steps on.
        QCOMPARE(guide->text().simplified(),
                 QString::fromStdWString(LoadStringById(base + IDS_GUIDE)).simplified());
        const QString missing = MissingGlyphs(guide);
        QVERIFY2(missing.isEmpty(), qPrintable("characters drawn as boxes (no font with the "
                                               "script; scripts/install-deps.sh installs one): " +
                                               missing));
        // The whole guide on its panel (a longer one is set smaller), and
        // every other text whole.
        const QStringList cut = CutTexts(dlg.get());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
        QCOMPARE(PictureOf(dlg->GetDlgItem(IDC_BACKGROUND)), Rgb(LoadSkinImage(base)));
        // ShowWindow waits for the workers to finish, not for this state, so it is awaited before
        // the connected picture and the usable Update button are compared.
        QTRY_VERIFY(dlg->IsConnected());
        QCOMPARE(PictureOf(dlg->GetDlgItem(IDC_STATE_PIC)),
                 Rgb(LoadSkinImage(base + SKIN_STATE_CONNECTED)));
        QCOMPARE(dlg->GetDlgItem(IDC_BTN_UPDATE)->size(), updateSize);
        // Cut out of the grabbed window at the button's place, so it tests what is really painted
        // there, at the size this language's picture has.
        QCOMPARE(Shown(dlg.get()).copy(QRect(QPoint(161, 140), updateSize)),
                 Rgb(LoadSkinImage(base + SKIN_UPDATE_NORMAL)));
    }

    // Present: connected pictures, the version on the active colour, Update
    // usable. Absent: the others, an empty text on the dim colour, Update
    // not usable. Unplug and plug arrive on another thread.
    void theWindowFollowsTheReceiver() {
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
        auto dlg = ShowWindow(platform);
        QVERIFY(dlg);
        QWidget* update = dlg->GetDlgItem(IDC_BTN_UPDATE);
        auto* text = static_cast<QLabel*>(dlg->GetDlgItem(IDC_VERSION_TEXT));
        auto expectPresent = [&](bool present) {
            // The state and the version text are waited for, as both follow from events and a
            // query that take time. Once they are right, everything after them is expected to be
            // right at once.
            QTRY_COMPARE(dlg->IsConnected(), present);
            QTRY_COMPARE(text->text(), present ? QString("V1.05") : QString());
            QCOMPARE(update->isEnabled(), present);
            QCOMPARE(PictureOf(dlg->GetDlgItem(IDC_STATE_PIC)),
                     Skin(present ? SKIN_STATE_CONNECTED : SKIN_STATE_INSERT));
            QCOMPARE(PictureOf(dlg->GetDlgItem(IDC_VERSION_PIC)),
                     Skin(present ? SKIN_VERSION_ACTIVE : SKIN_VERSION_IDLE));
            const QImage shown = Shown(dlg.get());
            // One pixel inside the version text, whose corner is at (267, 93), so the colour read
            // is the text's background.
            QCOMPARE(shown.pixelColor(268, 94), present ? kBack : kDim);
            QCOMPARE(shown.copy(161, 140, 100, 28),
                     Skin(present ? SKIN_UPDATE_NORMAL : SKIN_UPDATE_DISABLED));
            // What a screen reader is told: each control's name and state,
            // and the receiver's state and version in words.
            const struct {
                int id;
                const char* name;
            } named[] = {{IDC_BTN_MINIMIZE, "Minimise"},
                         {IDC_BTN_CLOSE, "Close"},
                         {IDC_BTN_UPDATE, "Update"},
                         {IDC_STATE_PIC, "Receiver"},
                         {IDC_VERSION_PIC, "Firmware version"},
                         {IDC_PROGRESS, "Progress"}};
            for (const auto& n : named) {
                QAccessibleInterface* a =
                    QAccessible::queryAccessibleInterface(dlg->GetDlgItem(n.id));
                QVERIFY(a != nullptr);
                QCOMPARE(a->text(QAccessible::Name), QString(n.name));
            }
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(update);
            QCOMPARE(button->role(), QAccessible::Button);
            QCOMPARE(bool(button->state().disabled), !present);
            QAccessibleInterface* version = QAccessible::queryAccessibleInterface(text);
            // The version label is read out by its own text, so without a receiver its name is
            // empty; the words for that case are in the description of the state picture and of
            // the window.
            QCOMPARE(version->text(QAccessible::Name), present ? QString("V1.05") : QString());
            const QString state = present
                                      ? "Receiver connected, firmware V1.05"
                                      : "No receiver: plug in the receiver held in its update mode";
            QCOMPARE(QAccessible::queryAccessibleInterface(dlg->GetDlgItem(IDC_STATE_PIC))
                         ->text(QAccessible::Description),
                     state);
            QCOMPARE(
                QAccessible::queryAccessibleInterface(dlg.get())->text(QAccessible::Description),
                state);
        };
        // Present, gone and present again: the last step shows that the version is filled in anew
        // after it was emptied.
        expectPresent(true);
        QVERIFY(platform->Unplug());
        expectPresent(false);
        QVERIFY(platform->Plug());
        expectPresent(true);
    }

    // A platform whose events wait behind a descriptor gets them dispatched
    // on the window's thread when the descriptor turns readable.
    void eventsBehindADescriptorAreDispatchedOnTheWindowsThread() {
        auto platform = std::make_shared<FdNotifyingPlatform>();
        QVERIFY(platform->NotificationFd() >= 0);
        auto dlg = ShowWindow(platform);
        QVERIFY(dlg);
        QVERIFY(dlg->IsConnected());
        // The events begin on a thread that is not the window's, so the final check can hold only
        // if they were carried over through the descriptor.
        std::thread([&] { platform->Inner().Unplug(); }).join();
        QTRY_VERIFY(!dlg->IsConnected());
        std::thread([&] { platform->Inner().Plug(); }).join();
        QTRY_VERIFY(dlg->IsConnected());
        QVERIFY(platform->AllDispatchedOn(std::this_thread::get_id()));
    }

    void withoutTheReceiverAtStart() {
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs(), false);
        auto dlg = ShowWindow(platform);
        QVERIFY(dlg);
        QVERIFY(!dlg->GetDlgItem(IDC_BTN_UPDATE)->isEnabled());
        QCOMPARE(PictureOf(dlg->GetDlgItem(IDC_STATE_PIC)), Skin(SKIN_STATE_INSERT));
        QCOMPARE(Shown(dlg.get()).pixelColor(268, 94), kDim);
        // Pressing the disabled button starts nothing.
        Click(dlg->GetDlgItem(IDC_BTN_UPDATE));
        QCOMPARE(g_bUpdateOver.load(), 1);
    }

    void keysDoNothing_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << 0;
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier);
        QTest::newRow("Left") << int(Qt::Key_Left) << 0;
        QTest::newRow("Right") << int(Qt::Key_Right) << 0;
        QTest::newRow("Up") << int(Qt::Key_Up) << 0;
        QTest::newRow("Down") << int(Qt::Key_Down) << 0;
        QTest::newRow("F1") << int(Qt::Key_F1) << 0;
        QTest::newRow("Alt") << int(Qt::Key_Alt) << int(Qt::AltModifier);
    }

    void keysDoNothing() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
        auto dlg = ShowWindow(platform);
        QVERIFY(dlg);
        QWidget* update = dlg->GetDlgItem(IDC_BTN_UPDATE);
        // The button needs the focus first, or the check at the end that no key moved it would
        // prove nothing. Focus comes with the window's activation, which may take a moment, hence
        // the wait.
        update->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), update);
        bool finished = false;
        connect(dlg.get(), &QDialog::finished, [&] { finished = true; });
        // Both targets matter: a focused button may react to a key itself, while a plain QDialog
        // closes on Escape and presses its default button on Enter.
        for (QWidget* target : {static_cast<QWidget*>(update), static_cast<QWidget*>(dlg.get())})
            QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(dlg->isVisible());
        QVERIFY(!finished);
        QCOMPARE(QApplication::focusWidget(), update);
        QCOMPARE(g_bUpdateOver.load(), 1); // Update was not pressed
    }

    void draggingTheBackgroundMovesTheWindow() {
        trace::Capture capture;
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
        auto dlg = ShowWindow(platform);
        QVERIFY(dlg);
        dlg->move(100, 80);
        QWidget* background = dlg->GetDlgItem(IDC_BACKGROUND);
        const QPoint start(200, 60);
        QTest::mousePress(background, Qt::LeftButton, {}, start);
        QTest::mouseMove(background, start + QPoint(30, 20));
        QTest::mouseRelease(background, Qt::LeftButton, {}, start + QPoint(30, 20));
        // The window moves by as much as the mouse did: (100, 80) plus (30, 20) is (130, 100).
        QCOMPARE(dlg->pos(), QPoint(130, 100));
        QVERIFY(capture.HasMessage("[updateDlg]OnLButtonDown\n"));
        QVERIFY(capture.HasMessage("message=0x0112\n"));
        // The progress bar keeps its clicks: no move from there.
        QWidget* bar = dlg->GetDlgItem(IDC_PROGRESS);
        // The press lands inside the bar, which is 254 by 5. If it dragged the window, the
        // movement of (40, 30) would take it to (170, 130).
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(5, 2));
        QTest::mouseMove(bar, QPoint(45, 32));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(45, 32));
        QCOMPARE(dlg->pos(), QPoint(130, 100));
    }

    void minimiseButtonMinimises() {
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
        auto dlg = ShowWindow(platform);
        QVERIFY(dlg);
        Click(dlg->GetDlgItem(IDC_BTN_MINIMIZE));
        QTRY_VERIFY(dlg->isMinimized());
        // Qt still counts a minimised window as visible, so this tells minimising from hiding or
        // closing.
        QVERIFY(dlg->isVisible());
    }

    // While image data is being written every close asks first, whichever
    // way it comes: the skin's close button, the window system's close (what
    // Alt+F4, the taskbar and the window manager send) or a close of the
    // window by the program. Cancel keeps the window; a second close while
    // the question is open adds no second question. Outside a write, and
    // once the session is over (its result still on the screen), it closes
    // at once.
    void everyCloseAsksDuringAWrite_data() {
        // An answer of 0 stands for "no question expected". A question is due when transferring is
        // 1 and updateOver is 0; with both at 1 the data is written and the window closes unasked,
        // as it does when idle.
        QTest::addColumn<int>("route");
        QTest::addColumn<int>("transferring");
        QTest::addColumn<int>("updateOver");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        const char* routes[] = {"close button", "window system", "program"};
        for (int route = 0; route < 3; ++route) {
            QTest::addRow("%s, idle", routes[route]) << route << 0 << 1 << 0 << true;
            QTest::addRow("%s, writing, Cancel", routes[route])
                << route << 1 << 0 << CPromptDlg::IDCANCEL << false;
            QTest::addRow("%s, writing, OK", routes[route])
                << route << 1 << 0 << CPromptDlg::IDOK << true;
            QTest::addRow("%s, written, result shown", routes[route])
                << route << 1 << 1 << 0 << true;
        }
    }

    void everyCloseAsksDuringAWrite() {
        QFETCH(int, route);
        QFETCH(int, transferring);
        QFETCH(int, updateOver);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        trace::Capture capture;
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
        auto dlg = ShowWindow(platform);
        QVERIFY(dlg);
        // No session runs here: the flags are set by hand to play one. That has to wait until
        // ShowWindow is done, so that the window starts up in the idle state.
        g_bTransferring = transferring;
        g_bUpdateOver = updateOver;
        const bool asks = answer != 0;
        // The window handle used by the second route exists because ShowWindow has waited for the
        // window to be exposed.
        auto closeIt = [&] {
            if (route == 0)
                Click(dlg->GetDlgItem(IDC_BTN_CLOSE));
            else if (route == 1)
                dlg->windowHandle()->close();
            else
                dlg->close();
        };
        int questions = 0;
        bool closedAgain = false;
        QTimer user;
        user.setInterval(10);
        QPointer<CPromptDlg> seen;
        // The question runs its own event loop inside closeIt, so the test cannot answer it in a
        // straight line; this timer keeps firing in that loop and does it. On the first turn the
        // prompt is counted and a second close is queued, and on the next turn, with the same
        // prompt still in front, the answer is clicked. A second question would be a different
        // prompt and raise the count to 2.
        connect(&user, &QTimer::timeout, [&] {
            auto* prompt = qobject_cast<CPromptDlg*>(QApplication::activeModalWidget());
            if (prompt == nullptr)
                return;
            if (prompt != seen) {
                seen = prompt;
                ++questions;
                QCOMPARE(PromptText(prompt),
                         QString("\n   The new firmware is updating, will you abort it?   \n"));
                if (!closedAgain) {
                    // A second close while the question is open; answered
                    // at the next turn, once that close has come and gone.
                    closedAgain = true;
                    // Queued rather than called, so that the second close arrives from the event
                    // loop, as a user's would, and not from inside this handler.
                    QTimer::singleShot(0, closeIt);
                    return;
                }
            }
            Click(prompt->GetDlgItem(answer == CPromptDlg::IDOK ? IDC_BTN_OK : IDC_BTN_CANCEL));
        });
        user.start();
        bool finished = false;
        connect(dlg.get(), &QDialog::finished, [&] { finished = true; });
        // Returns after the question, if one came, has been answered, so the results are checked
        // without waiting.
        closeIt();
        QCOMPARE(finished, closes);
        QCOMPARE(dlg->isVisible(), !closes);
        QCOMPARE(dlg->IsClosing(), closes);
        QCOMPARE(questions, asks ? 1 : 0);
        if (asks) {
            QVERIFY(capture.HasMessage("buttonType=1\n"));
            QVERIFY(capture.HasMessage(QString("x=%1\n").arg(answer).toStdString()));
        }
    }

    void lifecycleTraces() {
        trace::Capture capture;
        {
            auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
            auto dlg = ShowWindow(platform);
            QVERIFY(dlg);
            Click(dlg->GetDlgItem(IDC_BTN_CLOSE));
        }
        // Read after the block above has ended, because the last of the expected lines is written
        // when the window is destroyed.
        const std::string text = capture.Text();
        std::size_t at = 0;
        for (const char* line : {"updateDlg PreSubclassWindow\n", "[]Width=100 Height=28\n",
                                 "CUpdateDlg OnDestroy\n", "~CUpdateDlg call\n"}) {
            // Each search starts where the previous line was found, so the lines must come in this
            // order; other traces may stand between them.
            at = text.find(line, at);
            QVERIFY2(at != std::string::npos, line);
        }
    }

    void fileDialogArguments() {
        // The filter text is a list of description and pattern pairs separated by bars. A
        // description that already names its pattern is kept as it is. Otherwise the pattern is
        // added in brackets, with "*.dat;*.bin" becoming "*.dat *.bin", and the pairs are joined
        // by two semicolons.
        QCOMPARE(QtNameFilters(L"Firmware file(*.dat)|*.dat||"), QString("Firmware file(*.dat)"));
        QCOMPARE(QtNameFilters(L"Images|*.dat;*.bin|All|*.*||"),
                 QString("Images (*.dat *.bin);;All (*.*)"));
        // A name with a wildcard gives the folder to open in but no file to preselect; a plain
        // name gives both.
        const InitialFileChoice wildcard = SplitInitialName(L"/tmp/fw/*.dat");
        QCOMPARE(wildcard.directory, QString("/tmp/fw"));
        QVERIFY(wildcard.file.isEmpty());
        const InitialFileChoice named = SplitInitialName(L"/tmp/fw/a.dat");
        QCOMPARE(named.directory, QString("/tmp/fw"));
        QCOMPARE(named.file, QString("a.dat"));
    }
};

QTEST_MAIN(UpdateDlgTest)
#include "UpdateDlgTest.moc"
