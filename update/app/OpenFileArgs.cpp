/*
 * Turns the engine's '|'-separated filter text and its initial name into the name filters,
 * directory and file that Qt's file dialog takes.
 */
#include "app/OpenFileArgs.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

QString QtNameFilters(const std::wstring& filter) {
    const QStringList parts = QString::fromStdWString(filter).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& label = parts[i];
        if (label.isEmpty())
            break; // "||" ends the list
        const QString patterns = QString(parts[i + 1]).replace(u';', u' ').trimmed();
        // With "Data(*.a;*.b)|*.a;*.b||" the patterns become "*.a *.b"; the label ends with
        // "(*.a;*.b)", which differs, so they are appended: "Data(*.a;*.b) (*.a *.b)".
        if (label.endsWith(u'(' + patterns + u')'))
            filters << label;
        else
            filters << label + QStringLiteral(" (") + patterns + u')';
    }
    return filters.join(QStringLiteral(";;"));
}

InitialFileChoice SplitInitialName(const std::wstring& initialName) {
    const QString name = QString::fromStdWString(initialName);
    InitialFileChoice choice;
    if (name.isEmpty()) {
        choice.directory = QDir::currentPath();
        return choice;
    }
    const QFileInfo info(name);
    choice.directory = name.contains(u'/') ? info.absolutePath() : QDir::currentPath();
    const QString file = info.fileName();
    if (!file.contains(u'*') && !file.contains(u'?'))
        choice.file = file;
    return choice;
}
