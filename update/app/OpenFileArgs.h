// The open-file dialog's arguments, as the engine passes them, in the terms
// of Qt's file dialog.
#pragma once

#include <QString>
#include <string>

// "label(*.dat)|*.dat||" (pairs of label and patterns, ';' between
// patterns) as Qt name filters: "label(*.dat)", or "label (*.a *.b)" where
// the label does not already end with its patterns.
QString QtNameFilters(const std::wstring& filter);

// The initial name splits into the directory to open and the file to
// select: "/dir/*.dat" opens /dir and selects nothing. A name without a
// directory opens the current one.
struct InitialFileChoice {
    QString directory;
    QString file; // empty: nothing selected
};
InitialFileChoice SplitInitialName(const std::wstring& initialName);
