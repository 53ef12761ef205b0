// Closing the main window at any moment of a two-section update, as the
// user would: the window goes, every worker is joined, no dialog is left
// open, nothing claims a success it did not reach, and the close ends within
// its bound. A close by the window while data is being written asks the
// abort question first (answered OK here); a stop signal does not ask.
#include <signal.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>

#include "CloseMoments.h"
#include "ObservedHidPlatform.h"
#include "UpdateDlgFixture.h"
#include "app/StopSignals.h"
#include "sim/FlashModel.h"
#include "sim/ImageBuilder.h"

using Clock = std::chrono::steady_clock;
using namespace close_moments;

// How the user ends the window: a close of the window (as its close button,
// Alt+F4 or the window manager do), or a stop signal (which the program turns
// into reject(), as UpdateApp does).
enum class How { CloseButton, StopSignal };

Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(How)

class UpdateDlgCloseTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        SetEraseWaitForTesting(50);
        // Each row's latest-firmware receiver is new: it gets its prompt.
        g_bLatestPrompted = 0;
    }
    void cleanup() {
        SetEraseWaitForTesting(1000);
        g_bTransferring = 0;
    }

    void closingAtAnyMoment_data() {
        QTest::addColumn<Moment>("moment");
        QTest::addColumn<How>("how");
        QTest::addColumn<bool>("imageSent");
        for (const Row& row : kRows) {
            QTest::addRow("%s, close button", row.name)
                << row.moment << How::CloseButton << row.imageSent;
            QTest::addRow("%s, stop signal", row.name)
                << row.moment << How::StopSignal << row.imageSent;
        }
    }

    void closingAtAnyMoment() {
        QFETCH(Moment, moment);
        QFETCH(How, how);
        QFETCH(bool, imageSent);
        QTemporaryDir dir;
        const QString file = dir.filePath("fw.dat");
        const auto image = sim::ImageBuilder::TwoSections(512, 256);
        QVERIFY(image.WriteTo(file.toStdString()));

        sim::ReceiverKnobs knobs;
        knobs.endAnswer = sim::EndAnswer::FlashReply;
        knobs.eraseBusyTimes = 2;
        knobs.stayInUpdateMode = true;
        knobs.reportLatency = std::chrono::microseconds(500);
        auto receiver = std::make_shared<sim::VirtualHidPlatform>(knobs);
        if (moment == Moment::FirstScan)
            receiver->AddDevice("virtual:1", BOOT_VID, LATEST_PID);
        auto observed = std::make_shared<ObservedHidPlatform>(receiver);
        auto dlg = std::make_unique<CUpdateDlg>(observed);
        CUpdateDlg* window = dlg.get();

        std::atomic<bool> closeAsked{false};
        int abortQuestions = 0;
        Clock::time_point closedAt;
        StopSignalWatcher stop([window] { window->reject(); });
        // From any thread; the window itself closes on its own thread.
        auto close = [&] {
            if (closeAsked.exchange(true))
                return;
            closedAt = Clock::now();
            if (how == How::StopSignal)
                ::kill(::getpid(), SIGTERM);
            else
                QMetaObject::invokeMethod(
                    window, [window] { window->close(); }, Qt::QueuedConnection);
        };
        WriteMoments writes(moment, 512 / 32);
        observed->OnWrite([&](const uint8_t* r, std::size_t n) {
            if (!writes.Reached(r, n))
                return;
            close();
            // No more data goes out until the close has been decided (the
            // question, if any, answered), so that the moment is the one
            // the row names.
            const auto until = Clock::now() + std::chrono::seconds(10);
            while (!window->IsClosing() && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });

        // The user: presses Update once the version query has answered,
        // picks the file, confirms, and closes at the chosen moment.
        bool pressed = false;
        QPointer<QWidget> answered;
        QTimer user;
        user.setInterval(5);
        connect(&user, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible())
                return;
            if (closeAsked) {
                auto* prompt = qobject_cast<CPromptDlg*>(modal);
                if (prompt != nullptr && prompt != answered &&
                    PromptText(prompt).contains("will you abort it?")) {
                    answered = prompt;
                    ++abortQuestions;
                    Click(prompt->GetDlgItem(IDC_BTN_OK));
                }
                return;
            }
            if (modal == window) {
                if (moment == Moment::Start) {
                    close();
                } else if (!pressed && window->WorkersFinished() && moment != Moment::FirstScan) {
                    pressed = true;
                    Click(window->GetDlgItem(IDC_BTN_UPDATE));
                }
            } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                if (moment == Moment::FileDialog)
                    close();
                else
                    ChooseInFileDialog(files, file);
            } else if (auto* prompt = qobject_cast<CPromptDlg*>(modal)) {
                if (prompt == answered)
                    return;
                if (IsMomentPrompt(moment, PromptText(prompt).toStdWString())) {
                    close();
                    return;
                }
                answered = prompt;
                Click(prompt->GetDlgItem(IDC_BTN_OK));
            }
        });
        user.start();
        bool timedOut = false;
        QTimer::singleShot(20000, window, [&] {
            timedOut = true;
            window->done(0);
        });

        window->DoModal();
        const Clock::time_point ended = Clock::now();
        user.stop();
        QVERIFY(!timedOut);
        QVERIFY(closeAsked);
        QVERIFY(ended - closedAt < kCloseBound);
        QVERIFY(window->WorkersFinished());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(!window->isVisible());
        const bool midWrite = moment == Moment::MidFirstSection ||
                              moment == Moment::EndOfFirstSection || moment == Moment::EraseWaits ||
                              moment == Moment::MidBootSection;
        QCOMPARE(abortQuestions, midWrite && how == How::CloseButton ? 1 : 0);

        dlg.reset();
        const sim::VirtualReceiver rx = receiver->ReceiverSnapshot();
        QCOMPARE(QString::fromStdString(rx.ViolationsText()), QString());
        const bool flashed =
            sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build())).empty();
        QCOMPARE(flashed, imageSent);
        QCOMPARE(receiver->OpenHandleCount(), std::size_t{0});
    }
};

QTEST_MAIN(UpdateDlgCloseTest)
#include "UpdateDlgCloseTest.moc"
