/*
 * Builds the SQL text that reads the server's catalog and the probes that test which syntax it
 * takes; nothing is run here. Arguments set into the text go in as they are, so they must be plain
 * names, while a ? is left for the caller to bind. The table lookups in information_schema keep to
 * the session's current database through DATABASE().
 */
#include "catalogstatements.h"

#include "names.h"

namespace catalogSql {

namespace {

// Shared by both trigger lookups, so that their rows have the same layout. The space at the end
// parts it from the WHERE that each adds.
const QString triggerColumns = QStringLiteral(
    "SELECT TRIGGER_NAME, ACTION_TIMING, EVENT_MANIPULATION, EVENT_OBJECT_TABLE, "
    "ACTION_STATEMENT, DEFINER FROM information_schema.TRIGGERS ");

} // namespace

QString triggersOnStatement(const QString &table)
{
    return triggerColumns
        + QStringLiteral("WHERE EVENT_OBJECT_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = '%1' "
                         "ORDER BY TRIGGER_NAME")
              .arg(table);
}

QString triggerNamedStatement()
{
    // Trigger names are unique within a schema, so this finds one row or none.
    return triggerColumns
        + QStringLiteral("WHERE TRIGGER_SCHEMA = DATABASE() AND TRIGGER_NAME = ?");
}

// Gives one row even where nothing matches: the account and a count, 0 when none of the three
// levels grants it TRIGGER directly.
QString triggerRightsStatement(const QString &table)
{
    // The account as the privilege tables name it: 'user'@'host'.
    const QString grantee = QStringLiteral(
        "CONCAT('''', SUBSTRING_INDEX(CURRENT_USER(), '@', 1), '''@''',"
        " SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')");
    // For root@localhost, %1 works out as 'root'@'localhost'. A grant on a database may be stored
    // as a pattern such as menu%, so TABLE_SCHEMA stands on the right of LIKE.
    return QStringLiteral(
               "SELECT CURRENT_USER(), COUNT(*) FROM ("
               "SELECT PRIVILEGE_TYPE FROM information_schema.USER_PRIVILEGES WHERE GRANTEE = %1"
               " UNION ALL SELECT PRIVILEGE_TYPE FROM information_schema.SCHEMA_PRIVILEGES"
               " WHERE GRANTEE = %1 AND DATABASE() LIKE TABLE_SCHEMA"
               " UNION ALL SELECT PRIVILEGE_TYPE FROM information_schema.TABLE_PRIVILEGES"
               " WHERE GRANTEE = %1 AND TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%2'"
               ") rights WHERE PRIVILEGE_TYPE = 'TRIGGER'")
        .arg(grantee, table);
}

// NULL when the session has no current database; comparisons with DATABASE() then match nothing.
const QString databaseQuery = QStringLiteral("SELECT DATABASE()");
const QString accountQuery = QStringLiteral("SELECT CURRENT_USER()");
const QString enabledRolesStatement =
    QStringLiteral("SELECT * FROM information_schema.ENABLED_ROLES");

QString showGrantsStatement(const QStringList &roles)
{
    // The roles are joined as they come, so each must already be quoted, as roleName() does it.
    return roles.isEmpty() ? QStringLiteral("SHOW GRANTS")
                           : QStringLiteral("SHOW GRANTS FOR CURRENT_USER() USING ")
            + roles.join(QStringLiteral(", "));
}

QString roleName(const QString &name, const QString &host)
{
    // Name and host are quoted apart, because an @ inside the quotes would be part of the name.
    return quotedName(name) + QLatin1Char('@') + quotedName(host);
}

QString engineStatement(const QString &table)
{
    return QStringLiteral("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                          "DATABASE() AND TABLE_NAME = '%1'")
        .arg(table);
}

QString tableRowsStatement(const QString &table)
{
    // For InnoDB this is an estimate, not a count.
    return QStringLiteral("SELECT TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                          "DATABASE() AND TABLE_NAME = '%1'")
        .arg(table);
}

QString partitionsStatement()
{
    // A table without partitions still has a row in this view, with a NULL name; leaving that out
    // makes its count 0.
    return QStringLiteral("SELECT COUNT(*) FROM information_schema.PARTITIONS WHERE TABLE_SCHEMA "
                          "= DATABASE() AND TABLE_NAME = ? AND PARTITION_NAME IS NOT NULL");
}

QString columnsStatement()
{
    // Every column of the view: GENERATION_EXPRESSION is there only on servers that have
    // generated columns (MySQL 5.7, MariaDB 10.2 on).
    return QStringLiteral("SELECT * FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                          "DATABASE() AND TABLE_NAME = ?");
}

QString textColumnsStatement(const QString &table)
{
    // Numbers, dates and binary columns have no character set, so only text columns are left.
    return QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA "
                          "= DATABASE() AND TABLE_NAME = '%1' AND CHARACTER_SET_NAME IS NOT NULL")
        .arg(table);
}

QString indexesStatement(const QString &table, const QString &namePrefix)
{
    // An empty prefix lists every index; with abc the condition becomes LIKE 'abc%', since the
    // second % is no placeholder of arg().
    const QString where = namePrefix.isEmpty()
        ? QString()
        : QStringLiteral(" WHERE Key_name LIKE '%1%'").arg(namePrefix);
    return QStringLiteral("SHOW INDEX FROM %1").arg(table) + where;
}

QString charsetOfStatement()
{
    return QStringLiteral("SELECT CHARACTER_SET_NAME FROM information_schema.COLLATIONS WHERE "
                          "COLLATION_NAME = ?");
}

QString spaceWeightStatement(const QString &charset, const QString &collation)
{
    // The space is converted first because COLLATE takes only a collation of its string's own
    // character set. Both are names in the syntax and cannot be bound as values.
    return QStringLiteral("SELECT HEX(WEIGHT_STRING(CONVERT(' ' USING %1) COLLATE %2))")
        .arg(charset, collation);
}

QString primaryKeyStatement(const QString &table)
{
    // One row for each column of the key, and none where the table has no primary key.
    return QStringLiteral("SHOW KEYS FROM %1 WHERE Key_name = 'PRIMARY'").arg(table);
}

QString cascadingKeysStatement(const QString &table, const QStringList &fromTables)
{
    // RESTRICT and NO ACTION refuse the delete of a referenced row; the other rules, such as
    // CASCADE and SET NULL, change the referencing table. With no tables given the result is an
    // empty string, so callers need at least one.
    QStringList lookups;
    for (const QString &from : fromTables) {
        lookups << QStringLiteral(
                       "SELECT CONSTRAINT_NAME, TABLE_NAME, DELETE_RULE"
                       " FROM information_schema.REFERENTIAL_CONSTRAINTS"
                       " WHERE CONSTRAINT_SCHEMA = DATABASE() AND TABLE_NAME = '%1'"
                       " AND REFERENCED_TABLE_NAME = '%2'"
                       " AND DELETE_RULE <> 'RESTRICT' AND DELETE_RULE <> 'NO ACTION'")
                       .arg(from, table);
    }
    return lookups.join(QStringLiteral(" UNION ALL "));
}

const QString replaceTriggerProbe = QStringLiteral(
    "CREATE OR REPLACE TRIGGER menuhall_repair_probe BEFORE DELETE ON food_cookbook_a"
    " FOR EACH ROW SET @menuhall_repair_probe = 1");
// The trigger named after FOLLOWS is the probe's own name; the clause is there for its syntax.
const QString followingTriggerProbe = QStringLiteral(
    "CREATE TRIGGER menuhall_repair_probe BEFORE DELETE ON food_cookbook_a"
    " FOR EACH ROW FOLLOWS menuhall_repair_probe SET @menuhall_repair_probe = 1");
const QString explainDeleteProbe = QStringLiteral("EXPLAIN DELETE FROM food_cookbook_a WHERE 1 = 0");
// The inner parentheses make the key part an expression rather than a column.
const QString expressionIndexProbe = QStringLiteral(
    "ALTER TABLE food_cookbook_a ADD INDEX menuhall_repair_probe ((LOWER(BH)))");
const QString invisibleColumnProbe = QStringLiteral(
    "ALTER TABLE food_cookbook_a ADD COLUMN menuhall_repair_probe VARBINARY(8)"
    " AS (BH) VIRTUAL INVISIBLE");
const QString onlineIndexProbe = QStringLiteral(
    "ALTER TABLE food_cookbook_a ADD INDEX menuhall_repair_probe (BH),"
    " ALGORITHM=INPLACE, LOCK=NONE");

// Where this is 0, the server tells table names apart by case.
const QString lowerCaseNamesQuery = QStringLiteral("SELECT @@lower_case_table_names");
// The names alone, which the server reads without opening a table.
const QString tableNamesStatement = QStringLiteral(
    "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()");

} // namespace catalogSql
