// The drawing of every picture of the skin. Only the generator uses it: the
// program loads the committed results, so that a build needs no fonts.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// What differs between the three language sets.
struct LanguageArt {
    int base = 0;        // 3000, 4000 or 5000
    QString fontFamily;  // must be installed when the generator runs
    QSize labelSize;     // state and version pictures
    QSize updateSize;    // Update button pictures
    QString connected;   // picture 1
    QString insert;      // picture 2
    QString versionWord; // pictures 3 and 4
    QString updateWord;  // pictures 5, 6, 7
    QString okWord;      // pictures 10, 12
    QString cancelWord;  // pictures 13, 15
    // Background (picture 0).
    QString backgroundInsert; // empty: the fields and the button place stay empty
    QString backgroundVersion;
    QString backgroundUpdate;
    QString panelTitle;
    QString footer;
    int versionFieldLeft = 0; // the state field starts at 28
};

enum class UpdateLook { Normal, Disabled, Hover };

QImage PaintProgressTile();
QImage PaintMinimize(bool hover);
QImage PaintClose(bool hover);
QImage PaintPromptBack();

QImage PaintStateLabel(const LanguageArt& art, bool connected);
QImage PaintVersionField(const LanguageArt& art, bool active);
QImage PaintUpdateButton(const LanguageArt& art, UpdateLook look);
QImage PaintPromptButton(const LanguageArt& art, const QString& word, bool hover);
QImage PaintBackground(const LanguageArt& art);

// 32 x 32 with alpha: the emblem on a transparent ground.
QImage PaintIcon();

// The programs' icons for desktops: update's emblem, and Tarnwick's (the same gamepad with an
// arrow into it), square at any size with alpha, or as SVG.
enum class AppIcon { Update, Tarnwick };
QImage PaintAppIcon(AppIcon which, int size);
QString AppIconSvg(AppIcon which);
