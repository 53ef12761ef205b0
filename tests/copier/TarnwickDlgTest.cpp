/*
 * Drives the dialog through its widgets against a fake drive tree, with the message boxes, the
 * file dialog, the clock and the tree writer replaced. Qt Test runs the private slots one after
 * another on a single object, and initTestCase comes first to write the valid and the invalid
 * firmware file that the others share. Path changes are checked at once, within the call that sets
 * the text, so their effects are compared directly. A copy runs on another thread: those tests
 * create a spy on CopyFinished, start the copy, and look at fields and drives once the signal has
 * arrived. The injected clock decides how long a copy seems to take and, in two tests, also holds
 * the copy in the middle.
 */
#include "qt/TarnwickDlg.h"
#include "CopierTestSupport.h"
#include "FakeDriveCalls.h"
#include "FakeDriveTree.h"
#include "core/TarnwickTexts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <future>

using namespace copier_test;

namespace {

// The dialog with its message boxes and file dialog replaced by recorders.
class CTestDlg : public CTarnwickDlg {
public:
    // The drive access gets the fake tree's paths in place of the system's. The real clock is only
    // the default; the tests that copy a file to a drive pass their own, because the seconds
    // between two readings decide the result. Each test declares its tree before the dialog, so
    // the dialog is destroyed first.
    explicit CTestDlg(const FakeDriveTree& tree,
                      tarnwick::SecondsClock clock = tarnwick::MonotonicSeconds)
        : CTarnwickDlg(tarnwick::SystemDriveAccess(tree.Paths()), std::move(clock),
                       FakeTreeWriter(tree)) {}

    // Texts in the order they were shown. Tests compare the whole list, so an extra message fails
    // them too.
    QStringList m_messages;
    // Stays null until a test sets it. The Enter test leaves it so and expects no message from
    // Open.
    QString m_strChosenFile;
    int m_nFileDialogs = 0;

protected:
    // Records instead of showing, since a modal box would wait for a click that never comes.
    void ShowMessageBox(const QString& strText) override { m_messages.push_back(strText); }
    QString AskFirmwareFileName() override {
        ++m_nFileDialogs;
        return m_strChosenFile;
    }
};

// The id must name a QLabel or a QLineEdit, the two kinds of field this can read.
QString Text(const CTarnwickDlg& dlg, int nId) {
    QWidget* pWidget = dlg.GetDlgItem(nId);
    if (auto* pLabel = qobject_cast<QLabel*>(pWidget)) {
        return pLabel->text();
    }
    return qobject_cast<QLineEdit*>(pWidget)->text();
}

bool UpdateEnabled(const CTarnwickDlg& dlg) {
    return dlg.GetDlgItem(IDC_BTN_UPDATE)->isEnabled();
}

QLineEdit* PathBox(const CTarnwickDlg& dlg) {
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_FILE_PATH));
}

// Call number n returns n * nStep, so two readings in a row lie nStep seconds apart: with 2 they
// are 2 and 4. The counter is shared because copies of the returned function must go on counting
// together, and atomic because the copy reads the clock from another thread.
tarnwick::SecondsClock FixedStepClock(int64_t nStep) {
    auto pNow = std::make_shared<std::atomic<int64_t>>(0);
    return [pNow, nStep] { return pNow->fetch_add(nStep) + nStep; };
}

// The partition, not the disk, carries label and mount, under the next minor number: nMinor 16
// gives disk sd16 at 8:16 and sd16p1 at 8:17. Numbers passed for two gamepads in one tree must
// therefore not be neighbours; the tests use 16 and 32. Returns the mount point.
std::string AddGamepad(FakeDriveTree& tree, unsigned nMinor, const std::string& strLabel,
                       const std::string& strMount) {
    const fs::path disk = tree.AddDisk("sd" + std::to_string(nMinor), 8, nMinor, true);
    tree.AddPartition(disk, "sd" + std::to_string(nMinor) + "p1", 8, nMinor + 1);
    tree.SetUdevLabel(8, nMinor + 1, strLabel);
    return tree.AddMount(8, nMinor + 1, strMount);
}

} // namespace

// One object serves all slots, so the folder and its files last for the whole run. A test that
// changes fw.dat has to put it back for those after it.
class TarnwickDlgTest : public QObject {
    Q_OBJECT

private:
    TempDir m_dir;
    QString m_strValid;
    QString m_strInvalid;
    // The bytes of fw.dat, kept to compare with what arrives on the drives.
    std::vector<uint8_t> m_image;

private slots:
    // Qt Test calls this slot by its name, once, before the first test.
    void initTestCase() {
        m_image = MakeImage({.nLength = 30000, .nMajor = 1, .nMinor = 5});
        WriteFile(m_dir.Path() / "fw.dat", m_image);
        m_strValid = QString::fromStdString((m_dir.Path() / "fw.dat").string());
        std::vector<uint8_t> bad = m_image;
        // This one changed byte makes the check answer with code -4, which the message tests below
        // expect.
        bad[12] = 'Q';
        WriteFile(m_dir.Path() / "bad.dat", bad);
        m_strInvalid = QString::fromStdString((m_dir.Path() / "bad.dat").string());
    }

    void startsEmptyAndDisabled() {
        FakeDriveTree tree;
        CTestDlg dlg(tree);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Tarnwick"));
        for (int nId : {IDC_FIRMWARE_VERSION, IDC_DRIVE_ROOT, IDC_GAMEPAD_VERSION, IDC_CHECKSUM,
                        IDC_RESULT}) {
            QCOMPARE(Text(dlg, nId), QString());
        }
        QVERIFY(!UpdateEnabled(dlg));
    }

    void eachTypedCharacterRunsTheCheck() {
        FakeDriveTree tree;
        CTestDlg dlg(tree);
        dlg.show();
        // keyClicks sends one key at a time, and each changes the text. A path of n characters
        // thus gives n - 1 failed checks and one that succeeds.
        QTest::keyClicks(PathBox(dlg), m_strValid);

        // Every prefix of the path is a check of a file that cannot be opened.
        QCOMPARE(dlg.m_messages.size(), m_strValid.size() - 1);
        // The first prefix is the root folder. It exists but is no file, and it gets the same
        // message as a missing one.
        QCOMPARE(dlg.m_messages.first(), QStringLiteral("Can't open the file:\n/\n"));
        QCOMPARE(dlg.m_messages.last(),
                 QStringLiteral("Can't open the file:\n%1\n").arg(m_strValid.chopped(1)));
        QVERIFY(UpdateEnabled(dlg));
        QCOMPARE(Text(dlg, IDC_FIRMWARE_VERSION), QStringLiteral("V1.05"));
        QCOMPARE(Text(dlg, IDC_CHECKSUM).size(), 8);
        // The global path follows the box and holds the complete path after the last key.
        QCOMPARE(g_szFirmwarePathA, m_strValid.toStdString());
    }

    void invalidFileEmptiesTheFields() {
        FakeDriveTree tree;
        CTestDlg dlg(tree);
        PathBox(dlg)->setText(m_strValid);
        QVERIFY(UpdateEnabled(dlg));
        // setText emits the change signal before it returns, so the fields can be compared without
        // running the event loop.
        PathBox(dlg)->setText(m_strInvalid);
        QCOMPARE(dlg.m_messages,
                 QStringList{"Firmware is invalid, please check the file!\n[Error code]-4\n"});
        QCOMPARE(Text(dlg, IDC_FIRMWARE_VERSION), QString());
        QCOMPARE(Text(dlg, IDC_CHECKSUM), QString());
        QVERIFY(!UpdateEnabled(dlg));
    }

    void openPutsTheChoiceIntoThePathBox() {
        FakeDriveTree tree;
        CTestDlg dlg(tree);
        dlg.m_strChosenFile = m_strValid;
        QTest::mouseClick(static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BTN_OPEN)), Qt::LeftButton);
        QCOMPARE(PathBox(dlg)->text(), m_strValid);
        QVERIFY(UpdateEnabled(dlg));
        // Choosing the same file again checks it again.
        WriteFile(m_dir.Path() / "fw.dat", MakeImage({.nLength = 30000, .nMajor = 2, .nMinor = 0}));
        // The box already holds this path, so its text does not change and sends no signal; Open
        // has to start the check itself. V2.00 shows that the file was read anew.
        QTest::mouseClick(static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BTN_OPEN)), Qt::LeftButton);
        QCOMPARE(Text(dlg, IDC_FIRMWARE_VERSION), QStringLiteral("V2.00"));
        // Restores the shared file for the tests that follow.
        WriteFile(m_dir.Path() / "fw.dat", m_image);
    }

    void checkRequestRunsOnlyWithOne() {
        FakeDriveTree tree;
        CTestDlg dlg(tree);
        // The path is set in the global directly and the box stays empty, so no check has run
        // before the requests below.
        g_strFirmwarePath = m_strInvalid;
        QCOMPARE(dlg.OnCheckFileRequest(0), 0);
        QVERIFY(dlg.m_messages.isEmpty());
        // The return value is 0 here as well, although the file is invalid; only the message tells
        // that the check ran.
        QCOMPARE(dlg.OnCheckFileRequest(1), 0);
        QCOMPARE(dlg.m_messages.size(), 1);
    }

    void scanShowsTheLastGamepadDrive() {
        FakeDriveTree tree;
        AddGamepad(tree, 16, "V1_05", "a-pad");
        const std::string strLast = AddGamepad(tree, 32, "V2_10", "b-pad");
        CTestDlg dlg(tree);
        // The one-second timer finds it without being asked.
        QTRY_COMPARE_WITH_TIMEOUT(dlg.GetDlgItem(IDC_DRIVE_ROOT)->toolTip(),
                                  QString::fromStdString(strLast), 5000);
        // The field may show a shortened path, so only its end is compared; the tooltip above
        // holds the full one.
        QVERIFY(Text(dlg, IDC_DRIVE_ROOT).endsWith(QStringLiteral("/b-pad")));
        QCOMPARE(Text(dlg, IDC_GAMEPAD_VERSION), QStringLiteral("V2.10"));
        QCOMPARE(dlg.ScanGamepadDrives(), 0);

        FakeDriveTree empty;
        CTestDlg dlgEmpty(empty);
        // Without a gamepad drive the scan returns -4, the same code that CopyFinished carries
        // when a copy finds none.
        QCOMPARE(dlgEmpty.ScanGamepadDrives(), -4);
        QCOMPARE(Text(dlgEmpty, IDC_DRIVE_ROOT), QString());
    }

    void updateCopiesOffTheGuiThread() {
        FakeDriveTree tree;
        const std::string strA = AddGamepad(tree, 16, "V1_05", "a-pad");
        const std::string strB = AddGamepad(tree, 32, "V1_05", "b-pad");
        // The first copy's end reading waits until the test has looked at the window.
        auto pRelease = std::make_shared<std::promise<void>>();
        // The clock is stored as a std::function, which needs captures that can be copied. A
        // shared_future can be, a plain future cannot.
        std::shared_future<void> released = pRelease->get_future().share();
        auto pReadings = std::make_shared<std::atomic<int>>(0);
        // Reading n returns n * 3, so the first copy lasts from 3 to 6, three seconds, which is
        // enough to count as a success. The second reading blocks the copying thread, not the
        // window.
        CTestDlg dlg(tree, [pReadings, released] {
            const int n = ++*pReadings;
            if (n == 2) {
                released.wait();
            }
            return int64_t{n * 3};
        });
        PathBox(dlg)->setText(m_strValid);
        // The spy has to exist before the click, or it could miss the signal.
        QSignalSpy finished(&dlg, &CTarnwickDlg::CopyFinished);

        QTest::mouseClick(static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BTN_UPDATE)),
                          Qt::LeftButton);
        // QTRY_COMPARE keeps the event loop running until the text appears or its time is up.
        QTRY_COMPARE(Text(dlg, IDC_RESULT), QString::fromUtf8(tarnwick::kNoticePleaseWait));
        QVERIFY(!UpdateEnabled(dlg));
        // The path being copied stays in the box: typing and Open do nothing meanwhile, and the
        // notice stays.
        QVERIFY(PathBox(dlg)->isReadOnly());
        // Keys sent to a read-only box leave its text alone, so no new check can clear the notice.
        QTest::keyClicks(PathBox(dlg), "x");
        QTest::keyClick(PathBox(dlg), Qt::Key_Backspace);
        QCOMPARE(PathBox(dlg)->text(), m_strValid);
        QVERIFY(!dlg.GetDlgItem(IDC_BTN_OPEN)->isEnabled());
        QCOMPARE(Text(dlg, IDC_RESULT), QString::fromUtf8(tarnwick::kNoticePleaseWait));
        QVERIFY(!UpdateEnabled(dlg));
        QVERIFY(dlg.m_messages.isEmpty());
        // Lets the waiting clock reading return. Before this line the copy cannot finish, so what
        // was checked above does not depend on timing.
        pRelease->set_value();

        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), 0);
        QCOMPARE(Text(dlg, IDC_RESULT), QStringLiteral("Firmware upgrade successful!"));
        QVERIFY(UpdateEnabled(dlg));
        QVERIFY(!PathBox(dlg)->isReadOnly());
        QVERIFY(dlg.GetDlgItem(IDC_BTN_OPEN)->isEnabled());
        // Both drives get the file, though the window shows only the last one found.
        QCOMPARE(ReadFile(fs::path(strA) / "fw.dat"), m_image);
        QCOMPARE(ReadFile(fs::path(strB) / "fw.dat"), m_image);
    }

    void fastCopyShowsTheModelMessageOnTwoLines() {
        FakeDriveTree tree;
        AddGamepad(tree, 16, "V1_05", "pad");
        // With a step of 2 the copy seems to take two seconds, which is judged too fast for a real
        // upgrade. The other copying tests use 3.
        CTestDlg dlg(tree, FixedStepClock(2));
        PathBox(dlg)->setText(m_strValid);
        QSignalSpy finished(&dlg, &CTarnwickDlg::CopyFinished);
        dlg.CopyFirmwareToDrives();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(Text(dlg, IDC_RESULT),
                 QStringLiteral("Firmware upgrade failed!\nPlease check the gamepad model and "
                                "firmware!"));

        // Clearing the path empties version, checksum and result and disables Update.
        PathBox(dlg)->clear();
        for (int nId : {IDC_FIRMWARE_VERSION, IDC_CHECKSUM, IDC_RESULT}) {
            QCOMPARE(Text(dlg, nId), QString());
        }
        QVERIFY(!UpdateEnabled(dlg));
        // An empty path is not checked as a file, so clearing the box brings no "Can't open the
        // file" message.
        QVERIFY(dlg.m_messages.isEmpty());
    }

    // Enter goes to the push button that has the focus; Update only takes it from elsewhere.
    void enterPressesTheFocusedButton() {
        FakeDriveTree tree;
        CTestDlg dlg(tree, FixedStepClock(3));
        dlg.show();
        // Keyboard focus needs a window that is on the screen and active, so the test waits for
        // that before it sends keys.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.activateWindow();
        PathBox(dlg)->setText(m_strValid);
        QVERIFY(UpdateEnabled(dlg));
        QSignalSpy finished(&dlg, &CTarnwickDlg::CopyFinished);

        QWidget* pOpen = dlg.GetDlgItem(IDC_BTN_OPEN);
        int nExpectedDialogs = 0;
        // Key_Return is the main key and Key_Enter the one on the number pad; Qt reports them as
        // different keys.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            pOpen->setFocus();
            QTRY_VERIFY(pOpen->hasFocus());
            QTest::keyClick(pOpen, key);
            QCOMPARE(dlg.m_nFileDialogs, ++nExpectedDialogs);
            QVERIFY(!dlg.IsCopying());
        }
        QCOMPARE(finished.size(), 0);

        // From the path box Enter presses Update, the default (no drive: the message).
        PathBox(dlg)->setFocus();
        QTRY_VERIFY(PathBox(dlg)->hasFocus());
        QTest::keyClick(PathBox(dlg), Qt::Key_Return);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(dlg.m_nFileDialogs, 2);
        // The list holds this one message only, so the two earlier uses of Open showed none.
        QCOMPARE(dlg.m_messages, QStringList{QString::fromUtf8(tarnwick::kMsgNoGamepadDrive)});

        QWidget* pUpdate = dlg.GetDlgItem(IDC_BTN_UPDATE);
        pUpdate->setFocus();
        QTRY_VERIFY(pUpdate->hasFocus());
        QTest::keyClick(pUpdate, Qt::Key_Return);
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(dlg.m_nFileDialogs, 2);
    }

    // 602 x 154 dialog units at 1.5 pixels each: 903 x 231, every control inside.
    void windowFitsA1024By768Screen() {
        FakeDriveTree tree;
        CTestDlg dlg(tree);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // size() leaves out the window frame, while frameGeometry() below includes it, as the
        // screen limit requires.
        QCOMPARE(dlg.size(), QSize(903, 231));
        QVERIFY(dlg.frameGeometry().width() <= 1024);
        QVERIFY(dlg.frameGeometry().height() <= 768);
        // Only direct children are taken, because geometry() is relative to the parent and can be
        // compared with the dialog's rectangle for them alone.
        for (const QWidget* pChild : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(dlg.rect().contains(pChild->geometry()),
                     qPrintable(pChild->objectName() + pChild->metaObject()->className()));
        }
        // The numbers agree with halves being rounded up: 283 and 121 units times 1.5 are 424.5
        // and 181.5, here 425 and 182.
        QCOMPARE(dlg.GetDlgItem(IDC_BTN_UPDATE)->geometry(), QRect(425, 182, 75, 24));
        QCOMPARE(dlg.GetDlgItem(IDC_FILE_PATH)->geometry(), QRect(126, 29, 650, 21));
    }

    // Whatever font stands in for SimSun, the labels and a CRC are shown whole.
    void textFitsItsFields() {
        FakeDriveTree tree;
        CTestDlg dlg(tree);
        const QFontMetrics metrics(dlg.font());
        const QWidget* pCrc = dlg.GetDlgItem(IDC_CHECKSUM);
        QVERIFY(metrics.horizontalAdvance(QStringLiteral("FFFFFFFF")) <= pCrc->width());
        int nLabels = 0;
        for (const QLabel* pLabel : dlg.findChildren<QLabel*>()) {
            // A label that wraps may use several lines, and an empty one has no text to measure.
            if (pLabel->wordWrap() || pLabel->text().isEmpty())
                continue;
            ++nLabels;
            QVERIFY2(metrics.horizontalAdvance(pLabel->text()) <= pLabel->width(),
                     qPrintable(pLabel->text()));
            QVERIFY2(metrics.height() <= pLabel->height(), qPrintable(pLabel->text()));
        }
        // Without this count the loop would also pass if it had measured no label at all.
        QCOMPARE(nLabels, 5); // File, CheckSum, Version, Drive, Gamepad Version
    }

    // The copy checks the file again; what it finds replaces what the box's check showed.
    void fileBrokenBeforeUpdateEmptiesItsFields() {
        FakeDriveTree tree;
        const std::string strPad = AddGamepad(tree, 16, "V1_05", "pad");
        const fs::path path = m_dir.Path() / "changing.dat";
        WriteFile(path, m_image);
        CTestDlg dlg(tree, FixedStepClock(3));
        PathBox(dlg)->setText(QString::fromStdString(path.string()));
        QCOMPARE(Text(dlg, IDC_FIRMWARE_VERSION), QStringLiteral("V1.05"));
        // The file changes behind the dialog's back: the box keeps its text, so no new check runs
        // until the copy starts.
        std::vector<uint8_t> broken = m_image;
        broken[12] = 'Q';
        WriteFile(path, broken);

        QSignalSpy finished(&dlg, &CTarnwickDlg::CopyFinished);
        dlg.CopyFirmwareToDrives();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(dlg.m_messages,
                 QStringList{"Firmware is invalid, please check the file!\n[Error code]-4\n"});
        QCOMPARE(Text(dlg, IDC_FIRMWARE_VERSION), QString());
        QCOMPARE(Text(dlg, IDC_CHECKSUM), QString());
        QVERIFY(!UpdateEnabled(dlg));
        // The second check comes before any writing, so the drive must stay completely empty.
        QVERIFY(fs::is_empty(strPad));
    }

    void failedCopyShowsWhy() {
        FakeDriveTree tree;
        const std::string strPad = AddGamepad(tree, 16, "V1_05", "pad");
        fs::create_directories(fs::path(strPad) / "fw.dat"); // the name is taken by a folder
        CTestDlg dlg(tree, FixedStepClock(3));
        PathBox(dlg)->setText(m_strValid);
        QSignalSpy finished(&dlg, &CTarnwickDlg::CopyFinished);
        dlg.CopyFirmwareToDrives();
        QTRY_COMPARE(finished.size(), 1);
        // The result names the drive by its label and gives the reason.
        QCOMPARE(Text(dlg, IDC_RESULT), QStringLiteral("Firmware upgrade failed!\nfw.dat on V1_05 "
                                                       "is a folder, not a file: nothing was "
                                                       "written"));
        QVERIFY(fs::is_directory(fs::path(strPad) / "fw.dat"));
    }

    // Esc, the close button and accept/reject wait while a copy runs: the result is shown first.
    void closeDuringACopyIsRefusedUntilItsResultShows() {
        FakeDriveTree tree;
        const std::string strPad = AddGamepad(tree, 16, "V1_05", "pad");
        auto pRelease = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = pRelease->get_future().share();
        auto pReadings = std::make_shared<std::atomic<int>>(0);
        // The same clock as in the test above: reading 2 blocks the copy at its end, and the
        // values lie three seconds apart.
        CTestDlg dlg(tree, [pReadings, released] {
            const int n = ++*pReadings;
            if (n == 2) {
                released.wait();
            }
            return int64_t{n * 3};
        });
        // The copy's end reading waits until the test lets it go (or gives up, before
        // the dialog's destructor waits for the copy).
        struct Releaser {
            std::shared_ptr<std::promise<void>> p;
            bool bDone = false;
            void Release() {
                // Setting a promise twice throws, and the destructor calls this again after the
                // test has done so itself.
                if (!bDone) {
                    bDone = true;
                    p->set_value();
                }
            }
            // The releaser is declared after the dialog and so is destroyed before it. When a
            // failed check returns early, the copy is let go first, and the dialog's destructor
            // does not wait for ever.
            ~Releaser() { Release(); }
        } releaser{pRelease};
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        PathBox(dlg)->setText(m_strValid);
        QSignalSpy finished(&dlg, &CTarnwickDlg::CopyFinished);
        dlg.CopyFirmwareToDrives();
        QTRY_COMPARE(pReadings->load(), 2); // the image is on the drive; the copy is not over
        const QString strNotice = QString::fromUtf8(tarnwick::kNoticePleaseWait);
        QTRY_COMPARE(Text(dlg, IDC_RESULT), strNotice);

        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
        // close() returns false when the window refuses the close event.
        QVERIFY(!dlg.close());
        // In Qt, reject() and accept() hide a dialog without asking through a close event, so
        // refusing that event alone would not cover them.
        dlg.reject();
        dlg.accept();
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.IsCopying());
        QCOMPARE(Text(dlg, IDC_RESULT), strNotice);

        releaser.Release();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(dlg.isVisible());
        QCOMPARE(Text(dlg, IDC_RESULT), QStringLiteral("Firmware upgrade successful!"));
        QCOMPARE(ReadFile(fs::path(strPad) / "fw.dat"), m_image);
        // Once the result is on show, closing works again.
        QVERIFY(dlg.close());
        QVERIFY(!dlg.isVisible());
    }

    // A mount point is longer than the field: its end, the volume's own folder, stays in view.
    void longMountPointKeepsItsEndInView() {
        FakeDriveTree tree;
        const std::string strRoot = AddGamepad(tree, 16, "V1_05", "someone-with-a-long-name/V1_05");
        CTestDlg dlg(tree);
        // Calling the scan directly saves waiting for the one-second timer.
        QCOMPARE(dlg.ScanGamepadDrives(), 0);
        auto* pField = qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_DRIVE_ROOT));
        const QString strFull = QString::fromStdString(strRoot);
        const QString strShown = pField->text();
        QCOMPARE(pField->toolTip(), strFull);
        // U+2026 is the ellipsis that stands for the part cut out. As both the start and the end
        // of the path are kept, the cut lies in the middle.
        QVERIFY2(strShown.contains(QChar(0x2026)), qPrintable(strShown));
        QVERIFY2(strShown.endsWith(QStringLiteral("/V1_05")), qPrintable(strShown));
        QVERIFY2(strShown.startsWith(strFull.left(2)), qPrintable(strShown));
        QVERIFY(pField->fontMetrics().horizontalAdvance(strShown) <= pField->width());
    }

    // A FILE given to the program is taken as Open takes a choice.
    void openFirmwareFileChecksIt() {
        FakeDriveTree tree;
        CTestDlg dlg(tree);
        dlg.OpenFirmwareFile(m_strValid);
        QCOMPARE(PathBox(dlg)->text(), m_strValid);
        QCOMPARE(Text(dlg, IDC_FIRMWARE_VERSION), QStringLiteral("V1.05"));
        QVERIFY(UpdateEnabled(dlg));
        dlg.OpenFirmwareFile(m_strInvalid);
        QCOMPARE(dlg.m_messages,
                 QStringList{"Firmware is invalid, please check the file!\n[Error code]-4\n"});
        QVERIFY(!UpdateEnabled(dlg));
    }

    // A name that is no valid UTF-8 (as a stick formatted elsewhere may carry) opens, checks and
    // copies under its own bytes, as --check and --copy do.
    void fileNameThatIsNoTextOpensAndCopies() {
        FakeDriveTree tree;
        const std::string strPad = AddGamepad(tree, 16, "V1_05", "pad");
        // The bytes FF and FE never occur in UTF-8, so this name would not survive a round trip
        // through a QString.
        const std::string strName = "fw-\xff\xfe.dat";
        const std::string strPath = (m_dir.Path() / strName).string();
        WriteFile(strPath, m_image);
        CTestDlg dlg(tree, FixedStepClock(3));
        dlg.OpenFirmwareFile(strPath);
        QCOMPARE(dlg.m_messages, QStringList());
        QCOMPARE(Text(dlg, IDC_FIRMWARE_VERSION), QStringLiteral("V1.05"));
        QVERIFY(UpdateEnabled(dlg));
        // Asking for another check must use the kept bytes too; a path rebuilt from the box's text
        // would not open and would leave a message.
        QCOMPARE(dlg.OnCheckFileRequest(1), 0);
        QCOMPARE(dlg.m_messages, QStringList());

        QSignalSpy finished(&dlg, &CTarnwickDlg::CopyFinished);
        dlg.CopyFirmwareToDrives();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(Text(dlg, IDC_RESULT), QStringLiteral("Firmware upgrade successful!"));
        QCOMPARE(ReadFile(fs::path(strPad) / strName), m_image);

        // Typed over, the box names what it shows.
        PathBox(dlg)->setText(PathBox(dlg)->text());
        // Setting the same text, as the line above does, emits no change signal, so only this line
        // starts a check. The shown text with an "x" added names no file, which gives exactly one
        // message.
        PathBox(dlg)->setText(PathBox(dlg)->text() + "x");
        QCOMPARE(dlg.m_messages.size(), 1);
        QVERIFY(dlg.m_messages[0].startsWith("Can't open the file:"));
    }

    void updateWithoutGamepadTellsTheUser() {
        FakeDriveTree tree;
        CTestDlg dlg(tree, FixedStepClock(3));
        PathBox(dlg)->setText(m_strValid);
        QSignalSpy finished(&dlg, &CTarnwickDlg::CopyFinished);
        dlg.CopyFirmwareToDrives();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), -4);
        QCOMPARE(dlg.m_messages, QStringList{QString::fromUtf8(tarnwick::kMsgNoGamepadDrive)});
        // The file itself is still valid, so the user can plug in a gamepad and press Update
        // again.
        QVERIFY(UpdateEnabled(dlg));
    }
};

// Supplies main() with the application object that widgets need. The .moc file is included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TarnwickDlgTest)
#include "TarnwickDlgTest.moc"
