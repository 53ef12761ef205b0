// Whether the texts of a window are drawn whole: each label's text, laid out
// as the label lays it out (its alignment, wrapping, font), inside the label's
// rectangle; a push button's caption inside the button.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>

// What is cut, one entry per control ("" when every text fits).
inline QStringList CutTexts(const QWidget* window) {
    QStringList cut;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QRect box = label->contentsRect();
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = label->fontMetrics().boundingRect(box, flags, label->text());
        if (!box.contains(needed))
            cut << QString("'%1' needs %2x%3 at (%4,%5) in %6x%7")
                       .arg(label->text().left(30))
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(needed.x())
                       .arg(needed.y())
                       .arg(box.width())
                       .arg(box.height());
    }
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        const int needed = button->fontMetrics().horizontalAdvance(button->text());
        if (needed > button->width() - 4)
            cut << QString("button '%1' needs %2 of %3")
                       .arg(button->text())
                       .arg(needed)
                       .arg(button->width());
    }
    return cut;
}
