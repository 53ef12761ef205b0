// The pictures and the icon of the skin, embedded with the Qt resource system
// and found by their resource ids (resource.h). Language-relative pictures go
// through GetLangResId, like the texts.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

// Resource path of picture id (":/skin/<id>.bmp"); the picture may not exist.
QString SkinResourcePath(int id);

// The picture with that id; a null image when the resources lack it. A
// picture the Chinese or Japanese set lacks is the English one of its index.
QImage LoadSkinImage(int id);
// Same as a pixmap (needs a QGuiApplication).
QPixmap LoadSkinBitmap(int id);
// The picture of the chosen language set for a relative number (SKIN_*).
QPixmap LoadLangSkinBitmap(int relative);
// Width and height of picture id; empty when the resources lack it.
QSize GetBitmapSize(int id);

// A font of that face for text of the chosen language set, falling back on
// fonts that hold the set's script where the face is missing or lacks it.
QFont LangFont(const QString& face);

// Icon group IDI_MAIN: the 32 x 32 emblem with alpha.
QIcon LoadSkinIcon();
QImage LoadSkinIconImage();
