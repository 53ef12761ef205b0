// The prompt dialog: its layouts, its answers, dragging, and that prompts
// shown one after another leave nothing behind.
#include <QAccessible>
#include <QLabel>
#include <QtTest>
#include <functional>

#include "common/Trace.h"
#include "controls/ButtonEx.h"
#include "controls/PromptDlg.h"
#include "res/Language.h"
#include "res/SkinResources.h"
#include "res/resource.h"

namespace {

// Shared by the tests as expected values. Since each dialog is placed at kAt, a dragged position
// can be written as kAt plus an offset.
const QColor kPanel(SKIN_COLOR_PANEL_RGB);
const QPoint kAt(200, 150);

// QImage comparison takes the pixel format into account, so a grab and a loaded picture are
// brought to one format before they are compared.
QImage Rgb(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

// Runs the prompt modally; once it is on screen, act plays the user.
int Run(CPromptDlg& dlg, const std::function<void(CPromptDlg&)>& act) {
    // exec() blocks, so the user's part is queued first: the zero timer fires once the modal loop
    // runs. act is copied into the lambda, while dlg can be held by reference because this
    // function does not return before exec() does.
    QTimer::singleShot(0, &dlg, [&dlg, act] {
        // If the window does not appear in time, done(-1) ends the modal loop without calling act,
        // and Run returns -1 instead of waiting for ever.
        if (!QTest::qWaitForWindowExposed(&dlg)) {
            dlg.done(-1);
            return;
        }
        act(dlg);
    });
    // This returns only when the dialog finishes, so each act has to end it by a click, a key,
    // close() or reject().
    return dlg.exec();
}

// Call it before Run, so that position, text and layout are in place when the dialog first
// appears.
void Setup(CPromptDlg& dlg, uint32_t type, const QString& text = "Firmware upgraded successful!") {
    dlg.SetPosition(kAt.x(), kAt.y());
    dlg.SetText(text);
    dlg.SetButtonType(type);
}

// The point is relative to the button and lies inside its 70 by 22 pixels. IDC_BTN_CANCEL may be
// passed only with type 1, since the other layouts have no such button to click.
void Click(CPromptDlg& dlg, int id) {
    QWidget* button = dlg.GetDlgItem(id);
    QTest::mouseMove(button, QPoint(30, 10));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(30, 10));
}

// Keys go where the user's keys go: to the widget with the focus.
void Key(Qt::Key key) {
    // Some widget must have the focus, so this is for use inside an act, after Run has seen the
    // window exposed.
    QTest::keyClick(QApplication::focusWidget(), key);
}

} // namespace

class PromptDlgTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and data row, also after a failed one, so the
    // Japanese test cannot change what later tests see.
    void cleanup() { SetLanguageIdForTesting(LANG_ID_ENGLISH_US); }

    void layoutFollowsTheButtonType_data() {
        QTest::addColumn<uint32_t>("type");
        QTest::addColumn<QRect>("ok");
        QTest::addColumn<QRect>("cancel");
        // An empty rectangle in the last column means that the layout has no Cancel button. Type
        // 0x40000 is expected to look just like type 0.
        QTest::newRow("OK") << 0u << QRect(214, 90, 70, 22) << QRect();
        QTest::newRow("OK and Cancel") << 1u << QRect(60, 90, 70, 22) << QRect(170, 90, 70, 22);
        QTest::newRow("0x40000") << 0x40000u << QRect(214, 90, 70, 22) << QRect();
    }

    void layoutFollowsTheButtonType() {
        QFETCH(uint32_t, type);
        QFETCH(QRect, ok);
        QFETCH(QRect, cancel);
        CPromptDlg dlg;
        Setup(dlg, type);
        Run(dlg, [&](CPromptDlg& d) {
            // The window has no frame, so its geometry starts exactly at the position set. 300 by
            // 127 is also the size of the background picture 134.
            QCOMPARE(d.geometry(), QRect(kAt, QSize(300, 127)));
            QVERIFY(d.windowFlags() & Qt::FramelessWindowHint);
            QVERIFY(d.isModal());
            QCOMPARE(d.GetDlgItem(IDC_BTN_OK)->geometry(), ok);
            QWidget* cancelButton = d.GetDlgItem(IDC_BTN_CANCEL);
            // A missing button is turned into an empty rectangle, so one comparison checks both
            // the place of Cancel and its absence.
            QCOMPARE(cancelButton ? cancelButton->geometry() : QRect(), cancel);
            // The words on the pictures, for screen readers.
            QCOMPARE(QAccessible::queryAccessibleInterface(d.GetDlgItem(IDC_BTN_OK))
                         ->text(QAccessible::Name),
                     QString("OK"));
            if (cancelButton)
                QCOMPARE(
                    QAccessible::queryAccessibleInterface(cancelButton)->text(QAccessible::Name),
                    QString("Cancel"));
            auto* text = qobject_cast<QLabel*>(d.GetDlgItem(IDC_PROMPT_TEXT));
            QCOMPARE(text->geometry(), QRect(15, 26, 270, 54));
            QCOMPARE(text->text(), QString("Firmware upgraded successful!"));
            QVERIFY(text->alignment() & Qt::AlignHCenter);
            QVERIFY(text->wordWrap());

            const QImage shown = Rgb(d.grab().toImage());
            QCOMPARE(shown.pixelColor(150, 10), kPanel); // picture 134 behind
            QCOMPARE(shown.pixelColor(16, 78), kPanel);  // text control's own corner
            bool white = false;                          // the text itself
            // The text control covers x 15 to 284 and y 26 to 79. One pure white pixel in it is
            // enough, and both loops stop there, so the check does not depend on the exact shape
            // of the letters.
            for (int y = 26; y < 80 && !white; ++y) {
                for (int x = 15; x < 285 && !white; ++x) {
                    white = shown.pixelColor(x, y) == QColor(Qt::white);
                }
            }
            QVERIFY(white);
            // 4010 and 4013 are the English pictures of the buttons at rest. The cut-out has the
            // button's own size, so the comparison covers each of its pixels.
            QCOMPARE(shown.copy(ok), Rgb(LoadSkinImage(4010)));
            if (cancelButton) {
                QCOMPARE(shown.copy(cancel), Rgb(LoadSkinImage(4013)));
            }
            // Ends the modal loop; without it Run would not return.
            d.reject();
        });
    }

    void buttonsAnswerAndTrace() {
        // The capture is opened before the first dialog and outlives both. The inner blocks
        // destroy each dialog before its release line is counted, and the count adds up: 1 after
        // the first, 2 after the second.
        trace::Capture capture;
        {
            CPromptDlg dlg;
            Setup(dlg, 1);
            QCOMPARE(Run(dlg, [](CPromptDlg& d) { Click(d, IDC_BTN_CANCEL); }),
                     CPromptDlg::IDCANCEL);
        }
        QVERIFY(capture.HasMessage("OnButtonCancel call\n"));
        QCOMPARE(capture.CountMessage("CPromptDlg release\n"), 1);
        {
            CPromptDlg dlg;
            Setup(dlg, 1);
            QCOMPARE(Run(dlg, [](CPromptDlg& d) { Click(d, IDC_BTN_OK); }), CPromptDlg::IDOK);
        }
        QVERIFY(capture.HasMessage("OnButtonOK call\n"));
        QCOMPARE(capture.CountMessage("CPromptDlg release\n"), 2);
    }

    void keysAndCloseAnswer_data() {
        QTest::addColumn<uint32_t>("type");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("answer");
        // Two types with three actions give six rows, and the two special rows below make eight.
        // The mode suffix keeps the row names apart.
        for (uint32_t type : {0u, 1u}) {
            const QByteArray mode = type == 1 ? " (OK and Cancel)" : " (OK)";
            // Escape and closing answer IDCANCEL even with type 0, where there is no Cancel
            // button.
            QTest::newRow("Escape" + mode) << type << "escape" << CPromptDlg::IDCANCEL;
            QTest::newRow("close" + mode) << type << "close" << CPromptDlg::IDCANCEL;
            QTest::newRow("Enter" + mode) << type << "enter" << CPromptDlg::IDOK;
        }
        // Enter means OK even while Cancel has the focus, so the key must not simply press the
        // focused button.
        QTest::newRow("Enter on Cancel") << 1u << "enter on cancel" << CPromptDlg::IDOK;
        QTest::newRow("keypad Enter") << 0u << "keypad enter" << CPromptDlg::IDOK;
    }

    void keysAndCloseAnswer() {
        QFETCH(uint32_t, type);
        QFETCH(QString, action);
        QFETCH(int, answer);
        CPromptDlg dlg;
        Setup(dlg, type);
        const int result = Run(dlg, [action](CPromptDlg& d) {
            if (action == "escape") {
                Key(Qt::Key_Escape);
            } else if (action == "close") {
                d.close();
            } else if (action == "enter") {
                Key(Qt::Key_Return);
            } else if (action == "keypad enter") {
                // Qt reports the keypad key as Key_Enter and the main one as Key_Return, so a
                // dialog that handled one of them alone would fail one of the rows.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
            } else {
                // Only "enter on cancel" gets here. It needs type 1, because the focus goes to the
                // Cancel button.
                d.GetDlgItem(IDC_BTN_CANCEL)->setFocus();
                Key(Qt::Key_Return);
            }
        });
        QCOMPARE(result, answer);
    }

    void anEmptyTextShowsAnEmptyPanel() {
        CPromptDlg dlg;
        Setup(dlg, 0, QString());
        const int result = Run(dlg, [](CPromptDlg& d) {
            const QImage shown = Rgb(d.grab().toImage());
            // The counterpart of the white pixel search in the layout test: over the same
            // rectangle, not one pixel may differ from the panel colour.
            for (int y = 26; y < 80; ++y) {
                for (int x = 15; x < 285; ++x) {
                    QCOMPARE(shown.pixelColor(x, y), kPanel);
                }
            }
            Click(d, IDC_BTN_OK);
        });
        QCOMPARE(result, CPromptDlg::IDOK);
    }

    void picturesFollowTheLanguage() {
        SetLanguageIdForTesting(LANG_ID_JAPANESE);
        CPromptDlg dlg;
        Setup(dlg, 1);
        Run(dlg, [](CPromptDlg& d) {
            const QImage shown = Rgb(d.grab().toImage());
            // The places are those of the English layout for type 1; only the pictures change,
            // from base 4000 to base 5000.
            QCOMPARE(shown.copy(60, 90, 70, 22), Rgb(LoadSkinImage(5010)));
            QCOMPARE(shown.copy(170, 90, 70, 22), Rgb(LoadSkinImage(5013)));
            d.reject();
        });
    }

    void draggingTheSurfaceOrTheTextMovesThePrompt_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("moves");
        // Target 0 stands for the dialog itself; other values are control ids.
        QTest::newRow("surface") << 0 << true;
        QTest::newRow("text") << int(IDC_PROMPT_TEXT) << true;
        QTest::newRow("button") << int(IDC_BTN_OK) << false;
    }

    void draggingTheSurfaceOrTheTextMovesThePrompt() {
        QFETCH(int, target);
        QFETCH(bool, moves);
        trace::Capture capture;
        CPromptDlg dlg;
        Setup(dlg, 0);
        QPoint moved;
        Run(dlg, [&](CPromptDlg& d) {
            QWidget* w = target == 0 ? static_cast<QWidget*>(&d) : d.GetDlgItem(target);
            // On the dialog, (20, 100) is below the text, which ends at row 79, and left of OK,
            // which starts at x 214. In the text or the button, (30, 10) is an inner point.
            const QPoint start = target == 0 ? QPoint(20, 100) : QPoint(30, 10);
            QTest::mousePress(w, Qt::LeftButton, {}, start);
            QTest::mouseMove(w, start + QPoint(30, 20));
            // Read while the mouse button is still down: the prompt has to follow the pointer,
            // from (200, 150) to (230, 170), and not jump on release.
            moved = d.pos();
            QTest::mouseRelease(w, Qt::LeftButton, {}, start + QPoint(30, 20));
            d.reject();
        });
        QCOMPARE(moved, moves ? kAt + QPoint(30, 20) : kAt);
        // The trace line must come exactly when the prompt moves, so a press on the button may not
        // produce it.
        QCOMPARE(capture.HasMessage("[updateDlg]OnLButtonDown\n"), moves);
    }

    void promptsInARowLeaveNothingBehind() {
        trace::Capture capture;
        // The types alternate and every third prompt is answered with OK. Number 1 has two buttons
        // and gets Escape; number 3 has two buttons and gets a click on OK.
        auto prompt = [](int i) {
            CPromptDlg dlg;
            Setup(dlg, i % 2, QString("Prompt %1").arg(i));
            return Run(dlg, [i](CPromptDlg& d) {
                if (i % 3 == 0) {
                    Click(d, IDC_BTN_OK);
                } else {
                    Key(Qt::Key_Escape);
                }
            });
        };
        // One prompt runs before the widgets are counted, so anything created once on first use is
        // part of the baseline and not taken for a leak.
        QCOMPARE(prompt(0), CPromptDlg::IDOK);
        const auto widgets = QApplication::allWidgets().size();
        for (int i = 1; i <= 100; ++i) {
            QCOMPARE(prompt(i), i % 3 == 0 ? CPromptDlg::IDOK : CPromptDlg::IDCANCEL);
        }
        // Widgets given to deleteLater() still count as existing until this event is delivered, so
        // it is sent before the final count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(QApplication::allWidgets().size(), widgets);
        QCOMPARE(QApplication::topLevelWidgets().size(), 0);
        // Prompt 0 and prompts 1 to 100 make 101 dialogs, each released once.
        QCOMPARE(capture.CountMessage("CPromptDlg release\n"), 101);
    }
};

QTEST_MAIN(PromptDlgTest)
#include "PromptDlgTest.moc"
