#pragma once

#include <QString>

struct TAdvice;
class TConnection;
class TMessageBox;

// Where the meal-planning database lives and how we log in to it.
struct TConnectionSettings
{
    QString providerName;
    QString server;
    QString userName;
    QString password;
    QString database;
    int port = 0;
};

// Shown when the window cannot reach the database at start-up.
extern const QString &connectionFailedText;

// Why a login without any password failed, and where to set it: for the technician, and for the
// clerk.
QString passwordNotSetText();
TAdvice passwordNotSetAdvice();
// A login refused with the password the tool has: where that password is kept, to mend it.
TAdvice wrongPasswordAdvice();

// The meal-planning system's fixed address and account. The password is the one kept in
// Credential Manager as the generic credential menuhall/tarnwick, on Windows and where the user
// has it; otherwise the environment variable MENUHALL_DB_PASSWORD; empty when neither is set.
TConnectionSettings menuhallConnectionSettings();

// Applies the settings to conn, never prompts for a login and opens conn unless it is open.
// A failure is told to the user once; the returned last-error text is then
// connectionFailedText, otherwise empty.
QString connectOnShow(TConnection &conn, const TConnectionSettings &settings,
                      TMessageBox &messages);
