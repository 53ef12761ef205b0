// Closing the main window at any moment of a two-section update, as the
// user would: the window goes, every worker is joined, no dialog is left
// open, nothing claims a success it did not reach, and the close ends within
// its bound.
#include <QTemporaryDir>
#include <atomic>
#include <chrono>

#include "FlashModel.h"
#include "ImageBuilder.h"
#include "Language.h"
#include "ObservedHidPlatform.h"
#include "Packets.h"
#include "UpdateDlgFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Moment {
    Start,
    FirstScan,
    FileDialog,
    Confirmation,
    MidFirstSection,
    EraseWaits,
    MidBootSection,
    SuccessPrompt,
};

// A second for the workers, plus one hidraw write stuck in the kernel.
constexpr auto kCloseBound = std::chrono::seconds(6);

bool IsDataChunk(const uint8_t* r) {
    return r[3] == FIRMWARE_FRAME && r[6] == SET_FIRMWARE_DATA;
}
bool IsBootCommand(const uint8_t* r, uint16_t cmd) {
    return r[3] == BOOT_FRAME && r[9] == (cmd >> 8) && r[10] == (cmd & 0xFF);
}

} // namespace

Q_DECLARE_METATYPE(Moment)

class UpdateDlgCloseTest : public QObject {
    Q_OBJECT

private slots:
    void init() { SetEraseWaitForTesting(50); }
    void cleanup() {
        SetEraseWaitForTesting(1000);
        g_bTransferring = 0;
    }

    void closingAtAnyMoment_data() {
        QTest::addColumn<Moment>("moment");
        QTest::addColumn<bool>("imageSent");
        QTest::newRow("at start") << Moment::Start << false;
        QTest::newRow("during the first scan") << Moment::FirstScan << false;
        QTest::newRow("in the file dialog") << Moment::FileDialog << false;
        QTest::newRow("at the confirmation") << Moment::Confirmation << false;
        QTest::newRow("mid first section") << Moment::MidFirstSection << false;
        QTest::newRow("during the erase waits") << Moment::EraseWaits << false;
        QTest::newRow("mid boot section") << Moment::MidBootSection << false;
        QTest::newRow("in the success prompt") << Moment::SuccessPrompt << true;
    }

    void closingAtAnyMoment() {
        QFETCH(Moment, moment);
        QFETCH(bool, imageSent);
        QTemporaryDir dir;
        const QString file = dir.filePath("fw.dat");
        const auto image = sim::ImageBuilder::TwoSections(512, 256);
        QVERIFY(image.WriteTo(file.toStdString()));

        sim::ReceiverKnobs knobs;
        knobs.endAnswer = sim::EndAnswer::FlashReply;
        knobs.eraseBusyTimes = 2;
        knobs.reportLatency = std::chrono::microseconds(500);
        auto receiver = std::make_shared<sim::VirtualHidPlatform>(knobs);
        if (moment == Moment::FirstScan)
            receiver->AddDevice("virtual:1", BOOT_VID, LATEST_PID);
        auto observed = std::make_shared<ObservedHidPlatform>(receiver);
        auto dlg = std::make_unique<CUpdateDlg>(observed);
        CUpdateDlg* window = dlg.get();

        std::atomic<bool> closeAsked{false};
        Clock::time_point closedAt;
        // From any thread; the window itself closes on its own thread.
        auto close = [&] {
            if (closeAsked.exchange(true))
                return;
            closedAt = Clock::now();
            QMetaObject::invokeMethod(
                window, [window] { window->close(); }, Qt::QueuedConnection);
        };
        int dataChunks = 0, erasePackets = 0, bootWrites = 0;
        observed->OnWrite([&](const uint8_t* r, std::size_t n) {
            if (n < 11)
                return;
            if (IsDataChunk(r) && ++dataChunks == 6 && moment == Moment::MidFirstSection)
                close();
            if (IsBootCommand(r, BOOT_ERASE) && ++erasePackets == 2 && moment == Moment::EraseWaits)
                close();
            if (IsBootCommand(r, BOOT_WRITE) && ++bootWrites == 3 &&
                moment == Moment::MidBootSection)
                close();
        });

        // The user: presses Update once the version query has answered,
        // picks the file, confirms, and closes at the chosen moment.
        bool pressed = false;
        QPointer<QWidget> answered;
        QTimer user;
        user.setInterval(5);
        connect(&user, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible() || closeAsked)
                return;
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
                const QString text = PromptText(prompt);
                if ((moment == Moment::FirstScan &&
                     text == QString::fromStdWString(LoadLangString(32))) ||
                    (moment == Moment::Confirmation &&
                     text.startsWith("Update firmware version")) ||
                    (moment == Moment::SuccessPrompt && text == "Firmware upgraded successful!")) {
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
