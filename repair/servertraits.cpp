#include "servertraits.h"

#include "sql/catalogstatements.h"
#include "statements.h"

#include <QRegularExpression>
#include <QVariant>

#include <tuple>

bool TServerTraits::atLeast(int wantedMajor, int wantedMinor, int wantedPatch) const
{
    return std::tie(major, minor, patch) >= std::tie(wantedMajor, wantedMinor, wantedPatch);
}

TServerTraits TServerTraits::fromVersion(const QString &version)
{
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)"));
    TServerTraits traits;
    // MariaDB 10 once announced itself to old clients as "5.5.5-10.x.y-MariaDB".
    QString text = version;
    if (text.startsWith(QLatin1String("5.5.5-")) && text.contains(QLatin1String("MariaDB")))
        text = text.mid(6);
    traits.mariaDb = text.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive);
    const QRegularExpressionMatch match = numbers.match(text);
    if (match.hasMatch()) {
        traits.major = match.captured(1).toInt();
        traits.minor = match.captured(2).toInt();
        traits.patch = match.captured(3).toInt();
    }
    return traits;
}

bool isTheAccountWithoutGrantTables(const QString &currentUser)
{
    return currentUser == QLatin1String("@")
        || currentUser == QLatin1String("skip-grants user@skip-grants host");
}

TServerTraits readServerTraits(TQuery &m)
{
    const TRecord row =
        queryRows(m, catalogSql::serverAndAccountQuery).first();
    TServerTraits traits = TServerTraits::fromVersion(row.value(0).toString());
    traits.withoutGrantTables = isTheAccountWithoutGrantTables(row.value(1).toString());
    return traits;
}
