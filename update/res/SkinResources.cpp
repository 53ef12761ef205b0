/*
 * Turns resource ids into paths of embedded files and decodes them into Qt images, pixmaps and
 * icons. Each image loader first makes sure the resources are registered, then the pixmap and size
 * functions build on LoadSkinImage, so they share its English fallback. Nothing is cached: each
 * call decodes the file again.
 */
#include "res/SkinResources.h"

#include <QFile>
#include <mutex>

#include "res/Language.h"
#include "res/resource.h"

// The resources live in a static library: nothing references their
// registration, so it is made by hand before the first look-up.
static void EnsureSkinResources() {
    // Registration runs once even when several threads load their first picture together. It stays
    // outside any namespace because Q_INIT_RESOURCE requires that.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(skin); });
}

QString SkinResourcePath(int id) {
    return QString(":/skin/%1.bmp").arg(id);
}

QImage LoadSkinImage(int id) {
    EnsureSkinResources();
    QString path = SkinResourcePath(id);
    if (!QFile::exists(path)) {
        const int english = EnglishFallbackResId(id);
        if (english == 0 || !QFile::exists(SkinResourcePath(english)))
            return {};
        path = SkinResourcePath(english);
    }
    return QImage(path, "BMP");
}

QPixmap LoadSkinBitmap(int id) {
    return QPixmap::fromImage(LoadSkinImage(id));
}

QPixmap LoadLangSkinBitmap(int relative) {
    return LoadSkinBitmap(GetLangResId(relative));
}

QSize GetBitmapSize(int id) {
    const QImage image = LoadSkinImage(id);
    return image.isNull() ? QSize() : image.size();
}

QFont LangFont(const QString& face) {
    // The requested face stays first, so the fallback fonts serve only where it is missing or
    // lacks a character.
    QStringList families{face};
    for (const std::string& family : FallbackFontFamilies())
        families << QString::fromStdString(family);
    QFont font(face);
    font.setFamilies(families);
    return font;
}

QImage LoadSkinIconImage() {
    EnsureSkinResources();
    return QImage(QString(":/skin/%1.png").arg(IDI_MAIN), "PNG");
}

QIcon LoadSkinIcon() {
    return QIcon(QPixmap::fromImage(LoadSkinIconImage()));
}
