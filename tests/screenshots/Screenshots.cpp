// Takes the README's and the metainfo's pictures of both windows, as a user would see them with a
// receiver and a gamepad plugged in (the virtual receiver and a fake drive tree), under the
// offscreen platform:
//   screenshots <directory>     writes <directory>/update.png (update-ja.png and update-zh.png in
//                               its other language sets) and <directory>/tarnwick.png
// Fails when a window does not reach that state.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <cstdio>
#include <memory>

#include "CopierTestSupport.h"
#include "FakeDriveTree.h"
#include "app/UpdateDlg.h"
#include "maker/GamepadImage.h"
#include "qt/TarnwickDlg.h"
#include "res/Language.h"
#include "sim/VirtualHidPlatform.h"

namespace {

bool Save(QWidget& window, const QDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    if (!window.grab().toImage().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool ShootUpdate(const QDir& dir, uint16_t language, const QString& name) {
    SetLanguageId(language);
    sim::ReceiverKnobs knobs;
    knobs.version = 105;
    knobs.stayInUpdateMode = true;
    CUpdateDlg dlg(std::make_shared<sim::VirtualHidPlatform>(knobs));
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg) ||
        !QTest::qWaitFor([&] { return dlg.WorkersFinished(); }, 10000)) {
        std::fputs("the update window did not finish its version query\n", stderr);
        return false;
    }
    const bool saved = Save(dlg, dir, name);
    SetLanguageId(LANG_ID_ENGLISH_US);
    return saved;
}

class QuietTarnwickDlg : public CTarnwickDlg {
public:
    using CTarnwickDlg::CTarnwickDlg;
    QStringList messages;

protected:
    void ShowMessageBox(const QString& text) override { messages.push_back(text); }
};

bool ShootTarnwick(const QDir& dir) {
    copier_test::FakeDriveTree tree;
    const copier_test::fs::path disk = tree.AddDisk("sdb", 8, 16, true);
    tree.AddPartition(disk, "sdb1", 8, 17);
    tree.SetUdevLabel(8, 17, "V1_05");
    // The scan leaves out a drive whose mount folder it cannot look at, so the folder is real.
    tree.AddMount(8, 17, "V1_05");

    tarnwick::GamepadImageRecipe recipe;
    recipe.major = 1;
    recipe.minor = 7;
    const copier_test::fs::path image = tree.Root() / "gamepad-V1.07.dat";
    copier_test::WriteFile(image, tarnwick::BuildGamepadImage(recipe));

    QuietTarnwickDlg dlg(tarnwick::SystemDriveAccess(tree.Paths()));
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg))
        return false;
    // Typed as a name in the current folder, as a user in their download folder might.
    if (!QDir::setCurrent(QString::fromStdString(tree.Root().string())))
        return false;
    qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_FILE_PATH))->setText("gamepad-V1.07.dat");
    dlg.ScanGamepadDrives();
    auto shown = [&](int id) { return qobject_cast<QLabel*>(dlg.GetDlgItem(id))->text(); };
    if (!QTest::qWaitFor([&] { return shown(IDC_FIRMWARE_VERSION) == "V1.07"; }, 5000) ||
        !QTest::qWaitFor([&] { return !shown(IDC_DRIVE_ROOT).isEmpty(); }, 5000) ||
        !dlg.messages.isEmpty()) {
        std::fprintf(stderr, "Tarnwick did not show the image and the gamepad: %s\n",
                     qPrintable(dlg.messages.join(" | ")));
        return false;
    }
    return Save(dlg, dir, "tarnwick.png");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    return ShootUpdate(dir, LANG_ID_ENGLISH_US, "update.png") &&
                   ShootUpdate(dir, LANG_ID_JAPANESE, "update-ja.png") &&
                   ShootUpdate(dir, LANG_ID_CHINESE_PRC, "update-zh.png") && ShootTarnwick(dir)
               ? 0
               : 1;
}
