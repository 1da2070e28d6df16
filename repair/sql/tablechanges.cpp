/*
 * Builds ALTER TABLE and RENAME TABLE statements as strings and sends nothing. Each ALTER ends in
 * the clause that holding picks for its THold, so that value alone decides what the server may
 * block. Names, parts and definitions go in as given, so the caller quotes them.
 */
#include "tablechanges.h"

namespace tableChange {

namespace {

QString holding(THold hold)
{
    switch (hold) {
    case THold::nothing:
        return QStringLiteral(", ALGORITHM=INPLACE, LOCK=NONE");
    case THold::sharedLock:
        return QStringLiteral(", LOCK=SHARED");
    // An empty clause leaves the choice of algorithm and lock to the server.
    case THold::writes:
        break;
    }
    return {};
}

} // namespace

QString addIndex(const QString &table, const QString &index, const QStringList &parts,
                 THold hold)
{
    Q_ASSERT(!parts.isEmpty());
    // Parts sid and BH with THold::sharedLock end in "(sid, BH), LOCK=SHARED".
    return QStringLiteral("ALTER TABLE %1 ADD INDEX %2 (%3)")
               .arg(table, index, parts.join(QStringLiteral(", ")))
        + holding(hold);
}

QString dropIndex(const QString &table, const QString &index)
{
    return QStringLiteral("ALTER TABLE %1 DROP INDEX %2").arg(table, index)
        + holding(THold::nothing);
}

QString addColumn(const QString &table, const QString &column, const QString &definition)
{
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, definition)
        + holding(THold::nothing);
}

QString dropColumn(const QString &table, const QString &column, THold hold)
{
    return QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table, column) + holding(hold);
}

QString renameTable(const QString &from, const QString &to)
{
    // The old name gets its backticks here, so pass it bare; the new one goes in as it comes.
    return QStringLiteral("RENAME TABLE `%1` TO %2").arg(from, to);
}

} // namespace tableChange
