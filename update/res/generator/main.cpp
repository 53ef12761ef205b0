// Draws every picture of the skin and writes it, with the icon and the Qt
// resource file, into the given directory. Run it by hand after changing the
// art (target update_skin_pictures); a normal build uses the committed files.
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <vector>

#include "res/generator/BmpWriter.h"
#include "res/generator/SkinArt.h"
#include "res/resource.h"

namespace {

// One picture to write. The id and name together give the file name, and the id alone gives the
// alias in skin.qrc. The paint function is called in main's write loop, so filling the list draws
// nothing yet.
struct Entry {
    int id;
    QString name;
    std::function<QImage()> paint;
};

// The words painted into the background are English in this set, while the state labels and the
// buttons carry Chinese ones.
LanguageArt ChineseArt() {
    LanguageArt art;
    art.base = LANG_BASE_CHINESE;
    art.fontFamily = "Noto Sans CJK SC";
    art.labelSize = QSize(172, 29);
    art.updateSize = QSize(110, 32);
    art.connected = QString::fromUtf8("Velmor接收器已连接");
    art.insert = QString::fromUtf8("请连接Velmor接收器");
    art.versionWord = "Ver";
    art.updateWord = QString::fromUtf8("USB升级");
    art.okWord = QString::fromUtf8("确定");
    art.cancelWord = QString::fromUtf8("取消");
    art.backgroundInsert = "Insert Velmor Receiver";
    art.backgroundVersion = "Ver";
    art.backgroundUpdate = "Update";
    art.panelTitle = "Guide";
    art.footer = "Harlune Velmor Receiver Tools V1.1";
    art.versionFieldLeft = 222;
    return art;
}

// Shares the SC font family with the Chinese set, so main has two families to check for the three
// sets.
LanguageArt EnglishArt() {
    LanguageArt art;
    art.base = LANG_BASE_ENGLISH;
    art.fontFamily = "Noto Sans CJK SC";
    art.labelSize = QSize(172, 29);
    art.updateSize = QSize(100, 28);
    art.connected = "Velmor Receiver Connected";
    art.insert = "Insert Velmor Receiver";
    art.versionWord = "Ver";
    art.updateWord = "Update";
    art.okWord = "OK";
    art.cancelWord = "CANCEL";
    art.backgroundInsert = "Insert Velmor Receiver";
    art.backgroundVersion = "Ver";
    art.backgroundUpdate = "Update";
    art.panelTitle = "Guide";
    art.footer = "Harlune Velmor Receiver Tools V1.4";
    art.versionFieldLeft = 222;
    return art;
}

// The background words for insert, version and update stay empty here, unlike in the other two
// sets. The labels are 6 pixels wider and the version field starts 6 pixels further left, so its
// right edge stays put: 216 + 178 = 394, as 222 + 172 = 394.
LanguageArt JapaneseArt() {
    LanguageArt art;
    art.base = LANG_BASE_JAPANESE;
    art.fontFamily = "Noto Sans CJK JP";
    art.labelSize = QSize(178, 29);
    art.updateSize = QSize(100, 28);
    art.connected = QString::fromUtf8("Velmorレシーバーが接続されました");
    art.insert = QString::fromUtf8("Velmorレシーバーを接続してください");
    art.versionWord = QString::fromUtf8("バージョン");
    art.updateWord = QString::fromUtf8("アップデート");
    art.okWord = QString::fromUtf8("はい");
    art.cancelWord = QString::fromUtf8("キャンセル");
    art.panelTitle = QString::fromUtf8("使用手順");
    art.footer = QString::fromUtf8("Harlune Velmorレシーバーツール V1.1");
    art.versionFieldLeft = 216;
    return art;
}

// Appends the twelve pictures of one language. An id is the base plus the relative index, so the
// English update-hover is 4000 + 7 = 4007. Indexes 8 and 9 are left out because resource.h gives
// them to texts in the same number range.
void AddLanguageSet(std::vector<Entry>& entries, const LanguageArt& art) {
    const int b = art.base;
    // Each lambda captures art by value. The caller passes a temporary that is gone long before
    // main calls paint, so a capture by reference would dangle.
    entries.push_back({b + SKIN_BACKGROUND, "background", [art] { return PaintBackground(art); }});
    entries.push_back({b + SKIN_STATE_CONNECTED, "state-connected",
                       [art] { return PaintStateLabel(art, true); }});
    entries.push_back(
        {b + SKIN_STATE_INSERT, "state-insert", [art] { return PaintStateLabel(art, false); }});
    entries.push_back({b + SKIN_VERSION_ACTIVE, "version-active",
                       [art] { return PaintVersionField(art, true); }});
    entries.push_back(
        {b + SKIN_VERSION_IDLE, "version-idle", [art] { return PaintVersionField(art, false); }});
    entries.push_back({b + SKIN_UPDATE_NORMAL, "update-normal",
                       [art] { return PaintUpdateButton(art, UpdateLook::Normal); }});
    entries.push_back({b + SKIN_UPDATE_DISABLED, "update-disabled",
                       [art] { return PaintUpdateButton(art, UpdateLook::Disabled); }});
    entries.push_back({b + SKIN_UPDATE_HOVER, "update-hover",
                       [art] { return PaintUpdateButton(art, UpdateLook::Hover); }});
    entries.push_back({b + SKIN_OK_NORMAL, "ok-normal",
                       [art] { return PaintPromptButton(art, art.okWord, false); }});
    entries.push_back({b + SKIN_OK_HOVER, "ok-hover",
                       [art] { return PaintPromptButton(art, art.okWord, true); }});
    entries.push_back({b + SKIN_CANCEL_NORMAL, "cancel-normal",
                       [art] { return PaintPromptButton(art, art.cancelWord, false); }});
    entries.push_back({b + SKIN_CANCEL_HOVER, "cancel-hover",
                       [art] { return PaintPromptButton(art, art.cancelWord, true); }});
}

// Flattens an image into rows from top to bottom, each from left to right, with one 0xRRGGBB
// number per pixel.
RgbPicture ToRgb(const QImage& image) {
    // After this conversion pixel() has 0xFF in its top byte, and the mask below removes it:
    // 0xFFB4202D becomes 0xB4202D.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    RgbPicture picture;
    picture.width = rgb.width();
    picture.height = rgb.height();
    // The cast comes before the multiplication, so that the product is computed in size_t and not
    // in int.
    picture.pixels.reserve(static_cast<std::size_t>(rgb.width()) * rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            picture.pixels.push_back(rgb.pixel(x, y) & 0xFFFFFF);
        }
    }
    return picture;
}

// Both the write loop in main and WriteQrc take the name from here, which keeps the resource file
// in step with the pictures on disk. The names repeat in each language, and the id in front tells
// them apart: 4007-update-hover.bmp, 5007-update-hover.bmp.
QString FileName(const Entry& entry) {
    return QString("%1-%2.bmp").arg(entry.id).arg(entry.name);
}

// The alias holds just the id, so a picture can be renamed without changing the resource path:
// pictures/4007-update-hover.bmp is found as /skin/4007.bmp. The entries must be the same list
// that main has written out.
bool WriteQrc(const QDir& dir, const std::vector<Entry>& entries, const QString& iconFile) {
    QFile file(dir.filePath("skin.qrc"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return false;
    }
    QTextStream out(&file);
    out << "<!-- Written by update_skin_generator: every picture under its resource id. -->\n";
    out << "<RCC>\n  <qresource prefix=\"/skin\">\n";
    for (const Entry& entry : entries) {
        out << "    <file alias=\"" << entry.id << ".bmp\">pictures/" << FileName(entry)
            << "</file>\n";
    }
    out << "    <file alias=\"" << IDI_MAIN << ".png\">pictures/" << iconFile << "</file>\n";
    out << "  </qresource>\n</RCC>\n";
    return true;
}

// The desktop icons of both programs in the sizes the hicolor theme knows, and as SVG:
// <dir>/<size>/<name>.png and <dir>/scalable/<name>.svg. No fonts needed.
int WriteAppIcons(const QString& where) {
    const QDir dir(where);
    const struct {
        AppIcon which;
        const char* name;
    } icons[] = {{AppIcon::Update, "velmor-update"}, {AppIcon::Tarnwick, "tarnwick"}};
    // The first failure ends the run with exit code 1, and files written before it stay in place.
    for (const auto& icon : icons) {
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            const QString path = dir.filePath(QString("%1/%2.png").arg(size).arg(icon.name));
            // The directory has to come first, because saving an image does not create one. mkpath
            // also succeeds when the directory already exists, so the generator can be run again
            // over old results.
            if (!dir.mkpath(QString::number(size)) ||
                !PaintAppIcon(icon.which, size).save(path, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
        const QString path = dir.filePath(QString("scalable/%1.svg").arg(icon.name));
        QFile file(path);
        // The same order as above: directory, open, write. A negative result from write means an
        // error.
        if (!dir.mkpath("scalable") || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(AppIconSvg(icon.which).toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    std::printf("desktop icons written to %s\n", qPrintable(where));
    return 0;
}

} // namespace

// Exit codes are 0 for success, 1 when a font is missing or something cannot be written, and 2 for
// wrong arguments.
int main(int argc, char** argv) {
    // The font database and text painting need this object to exist. It also takes Qt's own
    // options, such as -platform, out of argc and argv, so the counts below see only what is left.
    QGuiApplication app(argc, argv);
    // Handled before the font check, since the desktop icons can be made on a machine without
    // these fonts.
    if (argc == 3 && QString(argv[1]) == "--icons") {
        return WriteAppIcons(QString::fromLocal8Bit(argv[2]));
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <update/res directory>\n       %s --icons <directory>\n",
                     argv[0], argv[0]);
        return 2;
    }
    for (const char* family : {"Noto Sans CJK SC", "Noto Sans CJK JP"}) {
        // Qt silently substitutes another font for a missing family, so without this check the
        // pictures would be written with the wrong lettering and no error.
        if (!QFontDatabase::families().contains(family)) {
            std::fprintf(stderr, "font family \"%s\" is missing (Debian: fonts-noto-cjk)\n",
                         family);
            return 1;
        }
    }

    // Six language-neutral pictures and three sets of twelve make 42 entries.
    std::vector<Entry> entries;
    entries.push_back({IDB_PROGRESS_TILE, "progress-tile", [] { return PaintProgressTile(); }});
    entries.push_back({IDB_MIN_NORMAL, "min-normal", [] { return PaintMinimize(false); }});
    entries.push_back({IDB_MIN_HOVER, "min-hover", [] { return PaintMinimize(true); }});
    entries.push_back({IDB_CLOSE_NORMAL, "close-normal", [] { return PaintClose(false); }});
    entries.push_back({IDB_CLOSE_HOVER, "close-hover", [] { return PaintClose(true); }});
    entries.push_back({IDB_PROMPT_BACK, "prompt-back", [] { return PaintPromptBack(); }});
    AddLanguageSet(entries, ChineseArt());
    AddLanguageSet(entries, EnglishArt());
    AddLanguageSet(entries, JapaneseArt());

    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath("pictures")) {
        std::fprintf(stderr, "cannot make %s/pictures\n", argv[1]);
        return 1;
    }
    // Pictures are painted and written one at a time. A failure stops the run before skin.qrc is
    // touched.
    for (const Entry& entry : entries) {
        const QString path = dir.filePath("pictures/" + FileName(entry));
        if (!WriteBmp24(path.toStdString(), ToRgb(entry.paint()))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    // The icon bypasses ToRgb and the 24-bit BMP writer, which would lose its alpha channel. It is
    // also no Entry, so WriteQrc gets its name separately.
    const QString iconFile = QString("%1-main-icon.png").arg(IDI_MAIN);
    if (!PaintIcon().save(dir.filePath("pictures/" + iconFile), "PNG")) {
        std::fprintf(stderr, "cannot write the icon\n");
        return 1;
    }
    // Written last, so that the resource file is replaced only after the pictures and the icon it
    // lists have been saved.
    if (!WriteQrc(dir, entries, iconFile)) {
        std::fprintf(stderr, "cannot write skin.qrc\n");
        return 1;
    }
    std::printf("%zu pictures and the icon written to %s\n", entries.size(), argv[1]);
    return 0;
}
