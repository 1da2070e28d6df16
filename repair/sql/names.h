#pragma once

#include <QString>

// An identifier as a statement writes it: in backticks, a backtick in it doubled.
inline QString quotedName(QString name)
{
    return QLatin1Char('`') + name.replace(QLatin1Char('`'), QStringLiteral("``"))
        + QLatin1Char('`');
}
