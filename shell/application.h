#pragma once

#include <QString>

#include <functional>

class QCoreApplication;
class TMessageBox;

// Installs Qt's own Chinese texts (the buttons of message boxes, the context menu of text boxes),
// whatever the system's language: from Qt's translations folder, or beside the program, where
// the Windows deployment puts them. Returns whether they were found.
bool installQtChineseTranslations(QCoreApplication &application);

// The caption of every message box. Window titles are left alone: each window shows its own.
void setApplicationTitle(const QString &title);
QString applicationTitle();

// Runs one event handler. Whatever it lets escape is shown in an error box and the program
// runs on, so that nothing is ever thrown through the toolkit's own code.
void runEventHandler(TMessageBox &messages, const std::function<void()> &handler);

// Shows the wait cursor for as long as it lives.
class TWaitCursor
{
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};
