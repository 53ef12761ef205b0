// Renders the skin for review: the three backgrounds, the main window as the
// controls dress it, every button in every state, the progress bar at telling
// positions and the prompt in its layouts. Writes PNG files to the directory
// given (target skin_gallery_pngs: <build>/gallery).
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <cstdio>
#include <vector>

#include "controls/BitmapProgress.h"
#include "controls/ButtonEx.h"
#include "controls/PromptDlg.h"
#include "res/Language.h"
#include "res/SkinResources.h"
#include "res/resource.h"

namespace {

// main sets the directory before the first Save. The counter goes up only for files really written
// and is printed at the end.
QDir g_out;
int g_written = 0;

void WaitExposed(QWidget* widget) {
    // A timeout is only reported. The caller goes on, since grab() renders the widget itself and
    // does not read the screen.
    if (!QTest::qWaitForWindowExposed(widget)) {
        std::fprintf(stderr, "a window was not shown in time\n");
    }
}

// scale is a whole factor for small pictures. The fast transformation repeats pixels without
// smoothing, so single pixels stay sharp when enlarged. A failed write is reported and left out of
// the count, and the run continues.
void Save(const QString& name, const QImage& image, int scale = 1) {
    const QImage scaled = scale == 1 ? image
                                     : image.scaled(image.size() * scale, Qt::IgnoreAspectRatio,
                                                    Qt::FastTransformation);
    if (scaled.save(g_out.filePath(name + ".png"), "PNG")) {
        ++g_written;
    } else {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
    }
}

// Pictures side by side on a grey sheet.
QImage Row(const std::vector<QImage>& images, int gap = 6) {
    // The sheet starts with one gap and each picture adds its width and another, so there is a
    // margin on both sides. Four buttons of 70 by 22 with gap 6 give 6 + 4 * 76 = 310 by 22 + 12 =
    // 34 pixels.
    int width = gap;
    int height = 0;
    for (const QImage& image : images) {
        width += image.width() + gap;
        height = std::max(height, image.height());
    }
    QImage sheet(width, height + 2 * gap, QImage::Format_RGB32);
    sheet.fill(QColor(64, 64, 64));
    QPainter p(&sheet);
    int x = gap;
    for (const QImage& image : images) {
        p.drawImage(x, gap, image);
        x += image.width() + gap;
    }
    return sheet;
}

// The same sum as in Row with the axes exchanged: nine bars of 254 by 5 give a sheet of 266 by 6 +
// 9 * 11 = 105. Narrower pictures stay at the left edge.
QImage Column(const std::vector<QImage>& images, int gap = 6) {
    int width = 0;
    int height = gap;
    for (const QImage& image : images) {
        height += image.height() + gap;
        width = std::max(width, image.width());
    }
    QImage sheet(width + 2 * gap, height, QImage::Format_RGB32);
    sheet.fill(QColor(64, 64, 64));
    QPainter p(&sheet);
    int y = gap;
    for (const QImage& image : images) {
        p.drawImage(gap, y, image);
        y += image.height() + gap;
    }
    return sheet;
}

QLabel* Picture(QWidget* parent, int id, QPoint at) {
    auto* label = new QLabel(parent);
    label->setPixmap(LoadSkinBitmap(id));
    label->move(at);
    // No layout manages these labels, so the label takes the picture's size here, after the pixmap
    // is set. The parent owns it.
    label->adjustSize();
    return label;
}

QLabel* Text(QWidget* parent, const QString& text, const QRect& place, const QColor& back,
             int pixels, Qt::Alignment align) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    label->setWordWrap(true);
    label->setAlignment(align);
    QFont font("Arial");
    // A size in pixels keeps the text the same whatever the screen's DPI.
    font.setPixelSize(pixels);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Window, back);
    label->setPalette(palette);
    // A child label does not fill its background by itself. With this, back covers what lies
    // beneath, even when the text is empty.
    label->setAutoFillBackground(true);
    return label;
}

// The caller gives only the top left corner; the size comes from the normal picture. The pictures
// are set before Create makes the button part of the parent.
CButtonEx* Button(QWidget* parent, int normal, int hover, int disabled, QPoint at, int id) {
    auto* button = new CButtonEx;
    button->SetBitmaps(normal, hover, disabled);
    button->Create(QRect(at, GetBitmapSize(normal)), parent, id);
    return button;
}

// The main window as the controls dress it, with or without the receiver.
void MainWindow(uint16_t language, bool present) {
    // The calls below that look up pictures and texts take no language argument, so the language
    // has to be set before them. It is put back at the end for the next picture.
    SetLanguageIdForTesting(language);
    const bool japanese = language == LANG_ID_JAPANESE;
    QWidget window;
    window.setFixedSize(420, 327);
    // Created first, so it lies at the bottom: later children of the same parent are stacked above
    // earlier ones.
    Picture(&window, GetLangResId(SKIN_BACKGROUND), QPoint(0, 0));
    Picture(&window, GetLangResId(present ? SKIN_STATE_CONNECTED : SKIN_STATE_INSERT),
            QPoint(28, 88));
    // The Japanese picture is 178 pixels wide and the others 172, so it starts further left and
    // both end at the same place: 216 + 178 = 222 + 172 = 394.
    Picture(&window, GetLangResId(present ? SKIN_VERSION_ACTIVE : SKIN_VERSION_IDLE),
            QPoint(japanese ? 216 : 222, 88));
    // The box is filled with the colour of the version picture beneath it, so it must change
    // together with that picture or it would show as a patch.
    Text(&window, present ? "V1.23" : "", QRect(267, 93, 105, 14),
         present ? QColor(SKIN_COLOR_BACK_RGB) : QColor(SKIN_COLOR_DIM_RGB), 12, Qt::AlignCenter);
    Text(&window, QString::fromStdWString(LoadLangString(IDS_GUIDE)), QRect(35, 224, 353, 68),
         QColor(SKIN_COLOR_BACK_RGB), 13, Qt::AlignLeft | Qt::AlignTop);
    // This button and the next have no disabled picture, so the normal one fills that slot.
    Button(&window, IDB_MIN_NORMAL, IDB_MIN_HOVER, IDB_MIN_NORMAL, QPoint(381, 4),
           IDC_BTN_MINIMIZE);
    Button(&window, IDB_CLOSE_NORMAL, IDB_CLOSE_HOVER, IDB_CLOSE_NORMAL, QPoint(398, 4),
           IDC_BTN_CLOSE);
    CButtonEx* update =
        Button(&window, GetLangResId(SKIN_UPDATE_NORMAL), GetLangResId(SKIN_UPDATE_HOVER),
               GetLangResId(SKIN_UPDATE_DISABLED), QPoint(161, 140), IDC_BTN_UPDATE);
    update->setEnabled(present);
    auto* progress = new CBitmapProgress(&window);
    // Columns 82 to 335 and rows 180 to 184, which is the track drawn in the background.
    progress->setGeometry(82, 180, 254, 5);
    window.show();
    WaitExposed(&window);
    progress->SetPos(present ? 60 : 0);
    Save(QString("window-%1-%2").arg(japanese ? "ja" : "en", present ? "present" : "absent"),
         window.grab().toImage());
    SetLanguageIdForTesting(LANG_ID_ENGLISH_US);
}

// One button in each state: rest, mouse over, held down, disabled.
void ButtonStates(const QString& name, int normal, int hover, int disabled) {
    QWidget parent;
    // Leaves 20 pixels around the button, room for the pointer to leave it without leaving the
    // window: (-10, -10) from the button is (10, 10) in the parent.
    parent.setFixedSize(GetBitmapSize(normal) + QSize(40, 40));
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(SKIN_COLOR_BACK_RGB));
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    CButtonEx* button = Button(&parent, normal, hover, disabled, QPoint(20, 20), 1);
    parent.show();
    WaitExposed(&parent);
    const QPoint inside(button->width() / 2, button->height() / 2);
    // Grabs the button's rectangle from the parent, so the fill behind the button is included.
    // Each call shows the state at that moment, hence one call after each step of input.
    auto shot = [&] { return parent.grab(button->geometry()).toImage(); };

    // In and out again: the pointer may have been over it when it appeared.
    QTest::mouseMove(button, inside);
    QTest::mouseMove(button, QPoint(-10, -10));
    std::vector<QImage> states{shot()};
    QTest::mouseMove(button, inside);
    states.push_back(shot());
    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    states.push_back(shot());
    // Released only after the shot of the held state, and before disabling, so the last picture
    // does not start from a button still held down.
    QTest::mouseRelease(button, Qt::LeftButton, {}, inside);
    button->setEnabled(false);
    states.push_back(shot());
    Save("button-" + name, Row(states), 3);
}

void Progress() {
    // Lets this code decide whether the bar counts as being in front, independent of the real
    // windows. It is declared before parent and so destroyed after it, which keeps the pointer
    // given to SetOwner valid for the bar's life.
    struct FixedOwner : CProgressOwner {
        bool foreground = true;
        bool IsForeground() const override { return foreground; }
    } owner;
    QWidget parent;
    parent.setFixedSize(274, 25);
    auto* bar = new CBitmapProgress(&parent);
    bar->setGeometry(10, 10, 254, 5);
    bar->SetOwner(&owner);
    parent.show();
    WaitExposed(&parent);
    std::vector<QImage> bars;
    // One bar is used throughout, so each picture also depends on what was shown before. 100 has
    // to stay last, because the step behind another window starts from the full bar.
    for (int pos : {0, 3, 4, 27, 50, 99, 100}) {
        bar->SetPos(pos);
        bars.push_back(bar->grab().toImage());
    }
    // Behind another window the tiles go over what the bar showed (100);
    // back in front, the first painting clears it.
    owner.foreground = false;
    bar->SetPos(40);
    bars.push_back(bar->grab().toImage());
    owner.foreground = true;
    // The same position as before, so any difference between the last two pictures comes from the
    // change of foreground alone.
    bar->SetPos(40);
    bars.push_back(bar->grab().toImage());
    Save("progress", Column(bars), 3);
}

// Uses show() and not exec(), so control comes straight back and the picture can be taken here.
// The dialog and the language are both put back to rest before returning.
void Prompt(const QString& name, uint16_t language, uint32_t type, const QString& text,
            bool hoverOk = false) {
    SetLanguageIdForTesting(language);
    QCursor::setPos(0, 0); // away from the buttons
    CPromptDlg dlg;
    dlg.SetPosition(100, 100);
    dlg.SetText(text);
    dlg.SetButtonType(type);
    dlg.show();
    WaitExposed(&dlg);
    if (hoverOk) {
        // Only possible once the window is shown, and after the pointer was parked in the corner,
        // so hover appears just in the picture that asks for it.
        QTest::mouseMove(dlg.GetDlgItem(IDC_BTN_OK), QPoint(20, 10));
    }
    Save("prompt-" + name, dlg.grab().toImage());
    dlg.reject();
    SetLanguageIdForTesting(LANG_ID_ENGLISH_US);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    g_out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("gallery"));
    // Makes the directory with any missing parents and also succeeds if it exists. This is the one
    // failure that ends the program with 1.
    if (!g_out.mkpath(".")) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(g_out.path()));
        return 1;
    }

    // Base plus offset gives an absolute picture id, so these pictures do not depend on the
    // current language.
    for (int base : {LANG_BASE_CHINESE, LANG_BASE_ENGLISH, LANG_BASE_JAPANESE}) {
        Save(QString("background-%1").arg(base), LoadSkinImage(base + SKIN_BACKGROUND));
    }
    for (uint16_t language : {LANG_ID_ENGLISH_US, LANG_ID_JAPANESE}) {
        MainWindow(language, false);
        MainWindow(language, true);
    }

    for (int base : {LANG_BASE_CHINESE, LANG_BASE_ENGLISH, LANG_BASE_JAPANESE}) {
        const QString set = QString::number(base);
        ButtonStates("update-" + set, base + SKIN_UPDATE_NORMAL, base + SKIN_UPDATE_HOVER,
                     base + SKIN_UPDATE_DISABLED);
        // OK and Cancel have no disabled picture either, so the fourth state in these rows is
        // drawn with the normal one.
        ButtonStates("ok-" + set, base + SKIN_OK_NORMAL, base + SKIN_OK_HOVER,
                     base + SKIN_OK_NORMAL);
        ButtonStates("cancel-" + set, base + SKIN_CANCEL_NORMAL, base + SKIN_CANCEL_HOVER,
                     base + SKIN_CANCEL_NORMAL);
    }
    ButtonStates("minimize", IDB_MIN_NORMAL, IDB_MIN_HOVER, IDB_MIN_NORMAL);
    ButtonStates("close", IDB_CLOSE_NORMAL, IDB_CLOSE_HOVER, IDB_CLOSE_NORMAL);

    Progress();

    // Takes absolute string ids, base included, because the arguments are evaluated before Prompt
    // switches the language.
    const auto text = [](int id) { return QString::fromStdWString(LoadStringById(id)); };
    Prompt("ok", LANG_ID_ENGLISH_US, 0, text(4000 + IDS_UPDATE_SUCCESS));
    Prompt("ok-hover", LANG_ID_ENGLISH_US, 0, text(4000 + IDS_UPDATE_FAILED), true);
    // Wraps the text in blanks and line breaks, to show how the dialog lays out a message that has
    // them at both ends.
    Prompt("ok-cancel", LANG_ID_ENGLISH_US, CPromptDlg::PROMPT_OK_CANCEL,
           QString("\n   %1   \n").arg(text(4000 + IDS_CONFIRM_ABORT)));
    Prompt("0x40000", LANG_ID_ENGLISH_US, 0x40000, text(4000 + IDS_ALREADY_LATEST));
    Prompt("empty", LANG_ID_ENGLISH_US, 0, QString());
    // The guide fills a box of 353 by 68 in the main window; here it has to do with the prompt's
    // 270 by 54.
    Prompt("long", LANG_ID_ENGLISH_US, 0, text(4000 + IDS_GUIDE));
    Prompt("ja-ok-cancel", LANG_ID_JAPANESE, CPromptDlg::PROMPT_OK_CANCEL,
           text(5000 + IDS_CONFIRM_ABORT));

    // A full run gives 26: 3 backgrounds, 4 windows, 11 button rows, 1 progress sheet and 7
    // prompts. A lower number means that some file could not be written.
    std::printf("%d pictures written to %s\n", g_written, qPrintable(g_out.absolutePath()));
    return 0;
}
