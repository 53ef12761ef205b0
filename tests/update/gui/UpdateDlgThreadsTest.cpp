// The main window with the engine's threads: services called from a worker
// run on the window's thread and are done when they return, prompts from a
// worker leave the window running, a close ends waiting workers cleanly, and
// a whole update runs through the window against the virtual receiver.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <thread>

#include "UpdateDlgFixture.h"
#include "common/Trace.h"
#include "res/Language.h"
#include "res/SkinResources.h"
#include "sim/FlashModel.h"
#include "sim/ImageBuilder.h"

namespace {

const QColor kBack(SKIN_COLOR_BACK_RGB);

// A thread that runs body and tells when it is done.
class Worker {
public:
    explicit Worker(std::function<void()> body)
        : m_thread([this, body = std::move(body)] {
              body();
              m_done = true;
          }) {}
    ~Worker() { m_thread.join(); }
    bool Done() const { return m_done; }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

CPromptDlg* OpenPrompt() {
    return qobject_cast<CPromptDlg*>(QApplication::activeModalWidget());
}

} // namespace

class UpdateDlgThreadsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { SetEraseWaitForTesting(2); }
    void cleanup() {
        SetEraseWaitForTesting(1000);
        g_bTransferring = 0;
    }

    // What a worker sees right after each call returns is already on the
    // screen, while the window's thread just runs its event loop.
    void servicesFromAWorkerAreDoneWhenTheyReturn() {
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
        auto dlg = ShowWindow(platform);
        QVERIFY(dlg);
        auto* bar = static_cast<CBitmapProgress*>(dlg->GetDlgItem(IDC_PROGRESS));
        auto* text = static_cast<QLabel*>(dlg->GetDlgItem(IDC_VERSION_TEXT));
        QWidget* update = dlg->GetDlgItem(IDC_BTN_UPDATE);
        QColor barPixel;
        int barPos = -1;
        bool enabled = true;
        QString label;
        bool connected = true;
        Worker worker([&] {
            dlg->SetProgressPos(50);
            barPos = bar->GetPos();
            barPixel = bar->Surface().pixelColor(1, 1); // painted, not just scheduled
            dlg->EnableUpdateButton(false);
            enabled = update->isEnabled();
            dlg->SetVersionLabel(L"V9.99");
            label = text->text();
            dlg->ShowDeviceState(false);
            connected = dlg->IsConnected();
        });
        QTRY_VERIFY(worker.Done());
        QCOMPARE(barPos, 50);
        QVERIFY(barPixel != kBack);
        QVERIFY(!enabled);
        QCOMPARE(label, QString("V9.99"));
        QVERIFY(!connected);
    }

    // A worker's prompt belongs to the window and sits over it (top-left +
    // (60, 125), or the centred place + (60, 125) at the screen's edge)
    // unless that would put it partly off the work area: then it is centred
    // there. A minimised window comes back first. Meanwhile the window
    // follows the receiver and serves other workers.
    void aWorkersPromptLeavesTheWindowRunning_data() {
        QTest::addColumn<QPoint>("window");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("offTheWorkArea");
        QTest::newRow("inside the screen") << QPoint(100, 80) << false << false;
        QTest::newRow("left edge") << QPoint(0, 80) << false << false;
        QTest::newRow("top edge") << QPoint(100, 0) << false << false;
        QTest::newRow("minimised") << QPoint(100, 80) << true << false;
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        QTest::newRow("near the bottom right")
            << work.bottomRight() - QPoint(400, 200) << false << true;
    }

    void aWorkersPromptLeavesTheWindowRunning() {
        QFETCH(QPoint, window);
        QFETCH(bool, minimised);
        QFETCH(bool, offTheWorkArea);
        trace::Capture capture;
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
        auto dlg = ShowWindow(platform);
        QVERIFY(dlg);
        dlg->move(window);
        QTRY_COMPARE(dlg->frameGeometry().topLeft(), window);
        if (minimised) {
            dlg->showMinimized();
            QTRY_VERIFY(dlg->isMinimized());
        }
        bool owned = false;
        bool windowRestored = false;

        // The prompt runs inside whatever loop the window's thread is in, so
        // the user acts from a timer there.
        QString text;
        QPoint at;
        bool followedTheReceiver = false;
        bool servedAnotherWorker = false;
        bool askerWaited = false;
        std::atomic<PromptAnswer> answer{PromptAnswer::Ok};
        std::unique_ptr<Worker> asking;
        QTimer user;
        user.setInterval(10);
        connect(&user, &QTimer::timeout, [&] {
            CPromptDlg* prompt = OpenPrompt();
            if (prompt == nullptr || !prompt->isVisible())
                return;
            user.stop();
            text = PromptText(prompt);
            at = prompt->pos();
            owned = prompt->parentWidget() == dlg.get();
            windowRestored = !dlg->isMinimized();
            platform->Unplug();
            followedTheReceiver = QTest::qWaitFor([&] { return !dlg->IsConnected(); });
            Worker progress([&] { dlg->SetProgressPos(30); });
            servedAnotherWorker = QTest::qWaitFor([&] { return progress.Done(); });
            askerWaited = !asking->Done();
            Click(prompt->GetDlgItem(IDC_BTN_CANCEL));
        });
        user.start();
        asking =
            std::make_unique<Worker>([&] { answer = dlg->ShowPrompt(L"Hello", PROMPT_OK_CANCEL); });
        QTRY_VERIFY_WITH_TIMEOUT(asking->Done(), 10000);
        asking.reset();
        QVERIFY(askerWaited);
        QCOMPARE(text, QString("Hello"));
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const QPoint centred((screen.width() - 420) / 2, (screen.height() - 327) / 2);
        const QPoint base = window.x() == 0 || window.y() == 0 ? centred : window;
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(at, offTheWorkArea ? work.center() - QPoint(149, 63) : base + QPoint(60, 125));
        QVERIFY(work.contains(QRect(at, QSize(300, 127))));
        QVERIFY(owned);
        QVERIFY(windowRestored);
        QVERIFY(followedTheReceiver);
        QVERIFY(servedAnotherWorker);
        QVERIFY(answer.load() == PromptAnswer::Cancel);
        QVERIFY(capture.HasMessage("buttonType=1\n"));
        QVERIFY(capture.HasMessage("x=2\n"));
    }

    // One prompt at a time: a second worker's prompt waits while the first
    // is open (nothing opens over it), then shows; each worker gets its own
    // answer.
    void aPromptWaitsForTheOpenOne() {
        trace::Capture capture;
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
        auto dlg = ShowWindow(platform);
        QVERIFY(dlg);
        std::atomic<PromptAnswer> firstAnswer{PromptAnswer::Cancel};
        std::atomic<PromptAnswer> secondAnswer{PromptAnswer::Ok};
        std::unique_ptr<Worker> second;
        QStringList shown;
        int mostOpenAtOnce = 0;
        QTimer user;
        user.setInterval(10);
        connect(&user, &QTimer::timeout, [&] {
            int open = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<CPromptDlg*>(w) && w->isVisible())
                    ++open;
            mostOpenAtOnce = std::max(mostOpenAtOnce, open);
            CPromptDlg* prompt = OpenPrompt();
            if (prompt == nullptr || !prompt->isVisible())
                return;
            const QString text = PromptText(prompt);
            if (text == "first" && !second) {
                second = std::make_unique<Worker>(
                    [&] { secondAnswer = dlg->ShowPrompt(L"second", PROMPT_OK_CANCEL); });
                return;
            }
            // The first is answered once the second has come and waits.
            if (text == "first" && !capture.HasMessage("prompt waits for the one open\n"))
                return;
            if (!shown.isEmpty() && shown.back() == text)
                return;
            shown << text;
            Click(prompt->GetDlgItem(text == "first" ? IDC_BTN_OK : IDC_BTN_CANCEL));
        });
        user.start();
        Worker first([&] { firstAnswer = dlg->ShowPrompt(L"first", PROMPT_OK_CANCEL); });
        QTRY_VERIFY_WITH_TIMEOUT(first.Done() && second && second->Done(), 10000);
        user.stop();
        QCOMPARE(shown, (QStringList{"first", "second"}));
        QCOMPARE(mostOpenAtOnce, 1);
        QVERIFY(firstAnswer.load() == PromptAnswer::Ok);
        QVERIFY(secondAnswer.load() == PromptAnswer::Cancel);
    }

    // A close while the update waits for the user (file dialog or version
    // confirmation): the dialog is cancelled, the session ends without
    // sending the image, the workers are joined, nothing hangs.
    void closingWhileTheUpdateWaitsForTheUser_data() {
        QTest::addColumn<bool>("chooseFile");
        QTest::newRow("file dialog open") << false;
        QTest::newRow("confirmation open") << true;
    }

    void closingWhileTheUpdateWaitsForTheUser() {
        QFETCH(bool, chooseFile);
        QTemporaryDir dir;
        const QString file = dir.filePath("fw.dat");
        QVERIFY(sim::ImageBuilder::OneSection(256).WriteTo(file.toStdString()));
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
        auto dlg = std::make_unique<CUpdateDlg>(platform);
        int fileDialogs = 0;
        bool confirmationSeen = false;
        bool pressed = false;
        QPointer<QFileDialog> fileDialog;
        QTimer user;
        user.setInterval(10);
        connect(&user, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible())
                return;
            if (modal == dlg.get()) {
                if (!pressed && dlg->WorkersFinished()) {
                    pressed = true;
                    Click(dlg->GetDlgItem(IDC_BTN_UPDATE));
                }
            } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                if (files != fileDialog) {
                    fileDialog = files;
                    ++fileDialogs;
                }
                if (chooseFile)
                    ChooseInFileDialog(files, file);
                else
                    dlg->close(); // the window goes while the dialog is open
            } else if (qobject_cast<CPromptDlg*>(modal) && !confirmationSeen) {
                confirmationSeen = true;
                dlg->close();
            }
        });
        user.start();
        bool timedOut = false;
        QTimer::singleShot(10000, dlg.get(), [&] {
            timedOut = true;
            dlg->done(0);
        });
        dlg->DoModal();
        QVERIFY(!timedOut);
        QVERIFY(dlg->WorkersFinished());
        QCOMPARE(fileDialogs, 1);
        QCOMPARE(confirmationSeen, chooseFile);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        // Services from any thread now return at once.
        PromptAnswer late = PromptAnswer::Ok;
        {
            Worker w([&] { late = dlg->ShowPrompt(L"late", PROMPT_OK); });
        }
        QVERIFY(late == PromptAnswer::Cancel);
        user.stop();
        dlg.reset();
        const sim::VirtualReceiver rx = platform->ReceiverSnapshot();
        QCOMPARE(rx.Counters().headers, uint64_t{0});
        QCOMPARE(platform->OpenHandleCount(), std::size_t{0});
    }

    // The user presses Update, picks the image and confirms it; the image
    // goes out, the success prompt shows, the bar is back at 0 and the
    // receiver holds the image.
    void aWholeUpdateThroughTheWindow() {
        QTemporaryDir dir;
        const QString file = dir.filePath("fw-v1.07.dat");
        const sim::ImageBuilder image =
            sim::ImageBuilder::TwoSections(2048, 512, sim::VersionWord(107));
        QVERIFY(image.WriteTo(file.toStdString()));
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
        auto dlg = ShowWindow(platform);
        QVERIFY(dlg);
        auto* bar = static_cast<CBitmapProgress*>(dlg->GetDlgItem(IDC_PROGRESS));
        std::vector<int> positions;
        connect(bar, &QProgressBar::valueChanged, [&](int v) { positions.push_back(v); });

        ModalUser user;
        user.ChooseFile(file);
        Click(dlg->GetDlgItem(IDC_BTN_UPDATE));
        QTRY_VERIFY_WITH_TIMEOUT(user.prompts.size() == 2 && dlg->WorkersFinished(), 30000);

        QCOMPARE(user.fileDialogs, 1);
        QVERIFY2(user.prompts[0].contains("V1.07"), qPrintable(user.prompts[0]));
        QCOMPARE(user.prompts[1], QString("Firmware upgraded successful!"));
        QVERIFY(positions.size() > 2);
        QCOMPARE(*std::max_element(positions.begin(), positions.end()), 100);
        QCOMPARE(bar->GetPos(), 0);
        QCOMPARE(g_bTransferring.load(), 0);
        QTRY_VERIFY(dlg->GetDlgItem(IDC_BTN_UPDATE)->isEnabled());
        QVERIFY(dlg->IsConnected());

        const sim::VirtualReceiver rx = platform->ReceiverSnapshot();
        QCOMPARE(QString::fromStdString(
                     sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build()))),
                 QString());
        QCOMPARE(QString::fromStdString(rx.ViolationsText()), QString());
        QVERIFY(rx.SessionCompleted());
    }

    // An image named on the command line or dropped on the window is taken
    // as the file dialog's answer: no dialog opens, Update runs, the image's
    // version is confirmed and the image written. A name that is no file
    // opens the dialog after all.
    void anImageGivenOrDroppedIsTakenAsIfChosen_data() {
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<bool>("missing");
        QTest::newRow("command line") << false << false;
        QTest::newRow("dropped") << true << false;
        QTest::newRow("command line, no such file") << false << true;
    }

    void anImageGivenOrDroppedIsTakenAsIfChosen() {
        QFETCH(bool, dropped);
        QFETCH(bool, missing);
        QTemporaryDir dir;
        const QString file = dir.filePath("fw-v1.07.dat");
        const sim::ImageBuilder image =
            sim::ImageBuilder::TwoSections(2048, 512, sim::VersionWord(107));
        QVERIFY(image.WriteTo(file.toStdString()));
        auto platform = std::make_shared<sim::VirtualHidPlatform>(StayingKnobs());
        ModalUser user;
        user.ChooseFile(file);
        std::unique_ptr<CUpdateDlg> dlg;
        if (dropped) {
            dlg = ShowWindow(platform);
            QVERIFY(dlg);
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(file)});
            const QPoint at(200, 150);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(dlg.get(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(dlg.get(), &drop);
        } else {
            dlg = std::make_unique<CUpdateDlg>(platform);
            dlg->ChooseImage(missing ? dir.filePath("gone.dat") : file);
            dlg->show();
        }
        QTRY_VERIFY_WITH_TIMEOUT(user.prompts.size() == 2 && dlg->WorkersFinished(), 30000);
        QCOMPARE(user.fileDialogs, missing ? 1 : 0);
        QVERIFY2(user.prompts[0].contains("V1.07"), qPrintable(user.prompts[0]));
        QCOMPARE(user.prompts[1], QString("Firmware upgraded successful!"));
        const sim::VirtualReceiver rx = platform->ReceiverSnapshot();
        QCOMPARE(QString::fromStdString(
                     sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build()))),
                 QString());
    }
};

QTEST_MAIN(UpdateDlgThreadsTest)
#include "UpdateDlgThreadsTest.moc"
