#pragma once

#include "outcome.h"

#include <QString>

// What the connect step tells, in Chinese: that the database could not be reached, and where the
// password is set (the credential on Windows, else the environment variable), to set or mend it.
namespace connectText {

// The system's own text, shown when the window cannot reach the database at start-up.
extern const QString connectionFailed;

// A login without any password: for the technician, and for the clerk.
QString passwordNotSet(const QString &credential, const QString &variable);
TAdvice passwordNotSetAdvice(const QString &credential, const QString &variable);
// A login refused with the password the tool has, kept in the credential or else the variable.
TAdvice wrongPasswordAdvice(bool inTheCredential, const QString &credential,
                            const QString &variable);

} // namespace connectText
