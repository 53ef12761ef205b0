// The windows on a screen of another scale, as Qt's scale factor sets it (the
// test runs this once per scale, under Xvfb):
//   scaled_windows <directory> <percent>
// For each language set: update's window, with its pictures drawn once at the
// scaled size in their scaled places, and every prompt it can show, its text
// inside the prompt; then Tarnwick's dialog with no text cut. Writes
// update-<set>-<percent>.png, prompt-<set>-<percent>.png and
// tarnwick-<percent>.png into the directory. Fails on the first thing wrong.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <memory>

#include "CopierTestSupport.h"
#include "FakeDriveTree.h"
#include "TextFits.h"
#include "app/UpdateDlg.h"
#include "controls/PromptDlg.h"
#include "controls/ScaledPicture.h"
#include "engine/FirmwareImage.h"
#include "engine/WindowDecisions.h"
#include "qt/TarnwickDlg.h"
#include "res/Language.h"
#include "res/SkinResources.h"
#include "sim/VirtualHidPlatform.h"
// Both windows have an IDC_BTN_UPDATE; below it is update's.
#undef IDC_BTN_UPDATE
#include "res/resource.h"

namespace {

qreal g_ratio = 1;
QDir g_dir;

bool Fail(const QString& what) {
    std::fprintf(stderr, "at %g: %s\n", g_ratio, qPrintable(what));
    return false;
}

QImage Rgb(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

// The window as the screen shows it, in device pixels.
QImage Shown(QWidget& window, const QString& name) {
    QImage shown = Rgb(window.grab().toImage());
    shown.setDevicePixelRatio(1);
    const QString path = g_dir.filePath(name);
    if (shown.save(path, "PNG"))
        std::printf("%s\n", qPrintable(path));
    return shown;
}

QPoint Scaled(const QPoint& p) {
    return QPoint(int(std::lround(p.x() * g_ratio)), int(std::lround(p.y() * g_ratio)));
}

// The window's size scaled, and the picture at the control's scaled place,
// scaled once from the skin's own.
bool CheckSize(const QImage& shown, const QSize& logical) {
    const QSize expected = (QSizeF(logical) * g_ratio).toSize();
    return shown.size() == expected || Fail(QString("%1x%2 shown, %3x%4 expected")
                                                .arg(shown.width())
                                                .arg(shown.height())
                                                .arg(expected.width())
                                                .arg(expected.height()));
}

bool CheckPicture(const QImage& shown, const QPoint& at, int pictureId, const char* what) {
    QImage expected = Rgb(ImageForRatio(LoadSkinImage(pictureId), g_ratio));
    expected.setDevicePixelRatio(1);
    const QImage there = shown.copy(QRect(Scaled(at), expected.size()));
    return there == expected || Fail(QString("%1 at %2,%3 is not its picture scaled once")
                                         .arg(what)
                                         .arg(Scaled(at).x())
                                         .arg(Scaled(at).y()));
}

bool CheckTexts(const QWidget& window, const char* what) {
    const QStringList cut = CutTexts(&window);
    return cut.isEmpty() || Fail(QString("%1: %2").arg(what, cut.join("; ")));
}

bool CheckUpdateWindow(const QString& set) {
    sim::ReceiverKnobs knobs;
    knobs.version = 105;
    knobs.stayInUpdateMode = true;
    CUpdateDlg dlg(std::make_shared<sim::VirtualHidPlatform>(knobs));
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg) ||
        !QTest::qWaitFor([&] { return dlg.WorkersFinished() && dlg.IsConnected(); }, 10000))
        return Fail("the update window did not finish its version query");
    if (dlg.devicePixelRatioF() != g_ratio)
        return Fail(QString("the window's ratio is %1").arg(dlg.devicePixelRatioF()));
    auto* bar = static_cast<CBitmapProgress*>(dlg.GetDlgItem(IDC_PROGRESS));
    bar->SetPos(50);
    const QImage shown =
        Shown(dlg, QString("update-%1-%2.png").arg(set).arg(std::lround(g_ratio * 100)));
    const QWidget* update = dlg.GetDlgItem(IDC_BTN_UPDATE);
    const QWidget* close = dlg.GetDlgItem(IDC_BTN_CLOSE);
    return CheckSize(shown, QSize(420, 327)) &&
           CheckPicture(shown, update->pos(), GetLangResId(SKIN_UPDATE_NORMAL), "Update") &&
           CheckPicture(shown, close->pos(), IDB_CLOSE_NORMAL, "close") &&
           CheckPicture(shown, bar->pos(), IDB_PROGRESS_TILE, "the bar's first tile") &&
           // The state picture's place is the picture's own size.
           CheckPicture(shown, dlg.GetDlgItem(IDC_STATE_PIC)->pos(),
                        GetLangResId(SKIN_STATE_CONNECTED), "state picture") &&
           CheckTexts(dlg, "update window");
}

// Every prompt the window shows, in the language set: its text inside it.
bool CheckPrompts(const QString& set) {
    const std::wstring texts[] = {
        LoadLangString(IDS_OPEN_FILE_ERROR),
        LoadLangString(IDS_UPDATE_FAILED),
        LoadLangString(IDS_UPDATE_SUCCESS),
        LoadLangString(IDS_ALREADY_LATEST),
        FormatFileVersionPrompt(107, 105),
        FormatFileVersionPrompt(0x00020105, 105),
        CloseConfirmationText(),
        L"The receiver is in use by another program (an update or a version query).\n\n"
        L"Wait until it has finished, then press Update again.",
    };
    for (const std::wstring& text : texts) {
        const bool confirmation = text == CloseConfirmationText();
        CPromptDlg prompt;
        prompt.SetPosition(100, 100);
        prompt.SetText(QString::fromStdWString(text));
        prompt.SetButtonType(confirmation ? CPromptDlg::PROMPT_OK_CANCEL : 0);
        prompt.show();
        if (!QTest::qWaitForWindowExposed(&prompt))
            return Fail("a prompt was not shown");
        const QImage shown =
            confirmation
                ? Shown(prompt,
                        QString("prompt-%1-%2.png").arg(set).arg(std::lround(g_ratio * 100)))
                : Rgb(prompt.grab().toImage());
        QImage device = shown;
        device.setDevicePixelRatio(1);
        if (!CheckSize(device, QSize(300, 127)) ||
            !CheckPicture(device, prompt.GetDlgItem(IDC_BTN_OK)->pos(),
                          GetLangResId(SKIN_OK_NORMAL), "OK") ||
            !CheckTexts(prompt, qPrintable(QString::fromStdWString(text))))
            return false;
    }
    return true;
}

class QuietTarnwickDlg : public CTarnwickDlg {
public:
    using CTarnwickDlg::CTarnwickDlg;

protected:
    void ShowMessageBox(const QString&) override {}
};

// Tarnwick's dialog with a gamepad's drive and an image shown: every text whole.
bool CheckTarnwick() {
    copier_test::FakeDriveTree tree;
    const copier_test::fs::path disk = tree.AddDisk("sdb", 8, 16, true);
    tree.AddPartition(disk, "sdb1", 8, 17);
    tree.SetUdevLabel(8, 17, "V1_05");
    tree.AddMount(8, 17, "V1_05");
    QuietTarnwickDlg dlg(tarnwick::SystemDriveAccess(tree.Paths()));
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg))
        return Fail("Tarnwick's dialog was not shown");
    dlg.ScanGamepadDrives();
    auto* drive = qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_DRIVE_ROOT));
    if (!QTest::qWaitFor([&] { return !drive->text().isEmpty(); }, 5000))
        return Fail("Tarnwick did not show the gamepad's drive");
    const QImage shown = Shown(dlg, QString("tarnwick-%1.png").arg(std::lround(g_ratio * 100)));
    return CheckSize(shown, dlg.size()) && CheckTexts(dlg, "Tarnwick");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <directory> <percent>\n", argv[0]);
        return 2;
    }
    g_dir = QDir(QString::fromLocal8Bit(argv[1]));
    g_ratio = std::atof(argv[2]) / 100;
    if (!g_dir.mkpath(".")) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    const struct {
        uint16_t language;
        const char* name;
    } sets[] = {{LANG_ID_ENGLISH_US, "en"}, {LANG_ID_JAPANESE, "ja"}, {LANG_ID_CHINESE_PRC, "zh"}};
    for (const auto& set : sets) {
        SetLanguageId(set.language);
        if (!CheckUpdateWindow(set.name) || !CheckPrompts(set.name))
            return 1;
    }
    SetLanguageId(LANG_ID_ENGLISH_US);
    return CheckTarnwick() ? 0 : 1;
}
