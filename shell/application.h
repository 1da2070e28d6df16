#pragma once

#include <QString>

class QCoreApplication;

// Installs Qt's own Chinese texts (the buttons of message boxes, the context menu of text boxes),
// whatever the system's language: from Qt's translations folder, or beside the program, where
// the Windows deployment puts them. Returns whether they were found.
bool installQtChineseTranslations(QCoreApplication &application);

// The caption of every message box. Window titles are left alone: each window shows its own.
void setApplicationTitle(const QString &title);
QString applicationTitle();

// Shows the wait cursor for as long as it lives.
class TWaitCursor
{
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};
