/*
 * Builds the copy's preparatory queries as text, with a table name written in where the table
 * itself is read and bound at ? where information_schema is searched.
 */
#include "copystatements.h"

#include <QByteArray>

namespace copySql {

QString readsEveryColumnStatement(const QString &quotedTable)
{
    return QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(quotedTable);
}

QString columnsStatement()
{
    return QStringLiteral(
        "SELECT COLUMN_NAME, DATA_TYPE, CHARACTER_SET_NAME, EXTRA FROM information_schema.COLUMNS"
        " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION");
}

QString tableCollationStatement()
{
    return QStringLiteral("SELECT TABLE_COLLATION FROM information_schema.TABLES"
                          " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?");
}

QString uniqueKeysStatement()
{
    // STATISTICS has a row per key column, primary key included: a primary key on two columns
    // gives 2.
    return QStringLiteral("SELECT COUNT(*) FROM information_schema.STATISTICS"
                          " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND NON_UNIQUE = 0");
}

// The text goes as a literal: as a bound value, MySQL refuses to convert it.
QString inCharsetStatement(const QByteArray &utf8Hex, const QString &charset)
{
    // BINARY keeps the result from being converted again for the connection: C3A9 in latin1
    // returns the byte E9.
    return QStringLiteral("SELECT CAST(CONVERT(_utf8mb4 X'%1' USING %2) AS BINARY)")
        .arg(QString::fromLatin1(utf8Hex), charset);
}

} // namespace copySql
