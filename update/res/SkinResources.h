// The pictures and the icon of the skin, embedded with the Qt resource system
// and found by their resource ids (resource.h). Language-relative pictures go
// through GetLangResId, like the texts.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

// Resource path of picture id (":/skin/<id>.bmp"); the picture may not exist.
QString SkinResourcePath(int id);

// The picture with that id; a null image when the resources lack it.
QImage LoadSkinImage(int id);
// Same as a pixmap (needs a QGuiApplication).
QPixmap LoadSkinBitmap(int id);
// The picture of the chosen language set for a relative number (SKIN_*).
QPixmap LoadLangSkinBitmap(int relative);
// Width and height of picture id; empty when the resources lack it.
QSize GetBitmapSize(int id);

// Icon group IDI_MAIN: the 32 x 32 emblem with alpha.
QIcon LoadSkinIcon();
QImage LoadSkinIconImage();
