/*
 * Composes the SELECT, DELETE, EXPLAIN and LOCK TABLES texts around a header table and its detail
 * table. The joined statements alias details as d and headers as h, so the conditions passed in
 * must use those aliases. Statements by key take their markers from byKeys, and the caller binds
 * the values in the order of keyColumns.
 */
#include "triggerstatements.h"

namespace triggerSql {

namespace {

QString byKeys(const QStringList &keyColumns)
{
    // Columns sid and BH give "sid = ? AND BH = ?". The list must not be empty: that would leave a
    // bare " = ?".
    return keyColumns.join(QStringLiteral(" = ? AND ")) + QStringLiteral(" = ?");
}

} // namespace

QString detailsDeleteStatement(const QString &detailTable, const QString &headerTable,
                               const QString &condition)
{
    return QStringLiteral("DELETE d FROM %1 d INNER JOIN %2 h ON %3")
        .arg(detailTable, headerTable, condition);
}

QString explainStatement(const QString &statement)
{
    return QStringLiteral("EXPLAIN ") + statement;
}

QString headersWithDetailsStatement(const QStringList &headerSides, const QString &detailTable,
                                    const QString &headerTable, const QString &condition)
{
    // DISTINCT folds a header's many details into one row before LIMIT counts, so the five rows
    // are different keys.
    return QStringLiteral("SELECT DISTINCT %1 FROM %2 d INNER JOIN %3 h ON %4 LIMIT 5")
        .arg(headerSides.join(QStringLiteral(", ")), detailTable, headerTable, condition);
}

QString headersOfKeysStatement(const QString &headerTable, const QStringList &keyColumns,
                               bool locking)
{
    // The locking form reads the latest committed rows and, on InnoDB, keeps them share-locked
    // until the transaction ends.
    return QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2%3")
        .arg(headerTable, byKeys(keyColumns),
             locking ? QStringLiteral(" LOCK IN SHARE MODE") : QString());
}

QString allDetailsStatement(const QString &detailTable)
{
    return QStringLiteral("SELECT COUNT(*) FROM %1").arg(detailTable);
}

QString ownDetailsStatement(const QString &detailTable, const QString &againstValues)
{
    return QStringLiteral("SELECT COUNT(*) FROM %1 d WHERE %2").arg(detailTable, againstValues);
}

QString deleteOneHeaderStatement(const QString &headerTable, const QStringList &keyColumns)
{
    // LIMIT 1 holds the delete to one row even where several headers share the key.
    return QStringLiteral("DELETE FROM %1 WHERE %2 LIMIT 1").arg(headerTable, byKeys(keyColumns));
}

QString lockBothTablesStatement(const QString &headerTable, const QString &detailTable)
{
    // LOCK TABLES commits an open transaction, and then the session may use just these two tables,
    // under these names: a statement that aliases them as d or h is refused until they are
    // unlocked.
    return QStringLiteral("LOCK TABLES %1 WRITE, %2 WRITE").arg(headerTable, detailTable);
}

} // namespace triggerSql
