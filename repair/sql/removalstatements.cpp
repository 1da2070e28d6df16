#include "removalstatements.h"

#include "names.h"
#include "tablechanges.h"

namespace removalSql {

const QString mayGo = QStringLiteral("t1.weekday < g.w");

QString bytesOf(const QString &column)
{
    return QStringLiteral("CAST(%1 AS BINARY)").arg(column);
}

// Each group once, numbered, with its greatest weekday as the collection saw it, and whether its
// headers differ in the bytes of sid or BH. Without an index that carries the weekday, the GROUP
// BY sorts (SQL_BIG_RESULT), which is faster than hashing on large tables. On the primary-key way
// the groups are looked up by sid and BH while the headers are read once more, so they are
// indexed on them.
//
// In memory the groups are written in a third of the time that a table on disk takes; the steps
// read them by number, in order, so the numbers are a tree there too.
QString groupsStatement(const TRemovalWay &way, bool inMemory)
{
    QString lookupKey;
    if (way.reach == TRemovalWay::Reach::throughPrimaryKey) {
        lookupKey = way.textBH ? QStringLiteral(", KEY (sid, BH(%1))").arg(tableChange::keyPrefixCharacters)
                               : QStringLiteral(", KEY (sid, BH)");
    }
    return QStringLiteral(
               "CREATE TEMPORARY TABLE menuhall_repair_groups"
               " (n INT UNSIGNED NOT NULL AUTO_INCREMENT, PRIMARY KEY (n) USING BTREE%1)%2"
               " SELECT %3sid, BH, MAX(weekday) AS w,"
               " MIN(%4) < MAX(%4) OR MIN(%5) < MAX(%5) AS look_alike"
               " FROM food_cookbook_a"
               " GROUP BY sid, BH HAVING MIN(weekday) < MAX(weekday)")
        .arg(lookupKey, inMemory ? QStringLiteral(" ENGINE=MEMORY") : QString(),
             way.groupsFromIndex ? QString() : QStringLiteral("SQL_BIG_RESULT "),
             bytesOf(QStringLiteral("sid")), bytesOf(QStringLiteral("BH")));
}

QString columnList(const QStringList &columns, const QString &prefix)
{
    QStringList listed;
    for (const QString &column : columns)
        listed << prefix + quotedName(column);
    return listed.join(QStringLiteral(", "));
}

// a.c1 = b.c1 AND a.c2 = b.c2 ... over the primary key.
QString sameKey(const QStringList &columns, const QString &a, const QString &b)
{
    QStringList equal;
    for (const QString &column : columns)
        equal << a + quotedName(column) + QStringLiteral(" = ") + b + quotedName(column);
    return equal.join(QStringLiteral(" AND "));
}

// The keys of the headers of each group that may go (a smaller weekday than the group's
// greatest) or that may keep them (any weekday), by group. The headers are read once each, and their
// groups looked up.
QString headersByGroupStatement(const QString &table, const QStringList &key,
                                const QString &weekdayTest)
{
    return QStringLiteral(
               "CREATE TEMPORARY TABLE %1 (PRIMARY KEY (n, %2))"
               " SELECT g.n, %3 FROM food_cookbook_a t STRAIGHT_JOIN menuhall_repair_groups g"
               " ON g.sid = t.sid AND g.BH = t.BH AND t.weekday %4 g.w")
        .arg(table, columnList(key, QString()), columnList(key, QStringLiteral("t.")), weekdayTest);
}

// The same recipe as t1 byte for byte, with a greater weekday: the server's comparison finds it
// through the index, the bytes rule out what is one recipe only by the collation.
QString greaterCopy(const QString &t1, const QString &t2)
{
    const auto column = [](const QString &table, const char *name) {
        return table + QLatin1Char('.') + QLatin1String(name);
    };
    return QStringLiteral("%2.sid = %1.sid AND %2.BH = %1.BH AND %2.weekday > %1.weekday"
                          " AND %3 = %4 AND %5 = %6")
        .arg(t1, t2, bytesOf(column(t2, "sid")), bytesOf(column(t1, "sid")),
             bytesOf(column(t2, "BH")), bytesOf(column(t1, "BH")));
}

// The headers of a step's groups (t1): through the key index from the groups, or by key from
// the headers that may go. STRAIGHT_JOIN keeps the order, groups first, so that a step reads only
// its own groups' headers.
QString headersOfGroups(const TRemovalWay &way)
{
    if (way.reach == TRemovalWay::Reach::throughKeyIndex) {
        return QStringLiteral("FROM menuhall_repair_groups g"
                              " STRAIGHT_JOIN food_cookbook_a t1 ON t1.sid = g.sid AND t1.BH = g.BH");
    }
    return QStringLiteral("FROM menuhall_repair_doomed d STRAIGHT_JOIN food_cookbook_a t1 ON ")
        + sameKey(way.primaryKey, QStringLiteral("t1."), QStringLiteral("d."));
}

// The number of t1's group, in headersOfGroups().
QString groupNumber(const TRemovalWay &way)
{
    return way.reach == TRemovalWay::Reach::throughKeyIndex ? QStringLiteral("g.n")
                                                            : QStringLiteral("d.n");
}

// The headers a step removes (t1), each with the copy with a greater weekday that lets it go
// (t2).
//
// Only a header below the greatest weekday that the collection saw can go, so that the greater
// one is looked for only where it can be found; a header that reached that weekday or above
// since, by a change or as a new one, waits for the next collection.
QString stepJoin(const TRemovalWay &way)
{
    if (way.reach == TRemovalWay::Reach::throughKeyIndex) {
        return headersOfGroups(way)
            + QStringLiteral(" AND %1 STRAIGHT_JOIN food_cookbook_a t2 ON %2"
                             " WHERE g.n BETWEEN ? AND ?")
                  .arg(mayGo, greaterCopy(QStringLiteral("t1"), QStringLiteral("t2")));
    }
    // Here the greater copy is one of the headers that the group had when it was collected; a
    // header that came later waits for the next collection.
    return headersOfGroups(way)
        + QStringLiteral(" STRAIGHT_JOIN menuhall_repair_keepers k ON k.n = d.n"
                         " STRAIGHT_JOIN food_cookbook_a t2 ON %1 AND %2"
                         " WHERE d.n BETWEEN ? AND ?")
              .arg(sameKey(way.primaryKey, QStringLiteral("t2."), QStringLiteral("k.")),
                   greaterCopy(QStringLiteral("t1"), QStringLiteral("t2")));
}

QString stepStatement(const TRemovalWay &way)
{
    return QStringLiteral("DELETE t1 ") + stepJoin(way);
}

// How a step's locking read locks the headers it reads, through these of its tables: for the
// delete that follows in the same transaction. Where whole tables are locked, it needs nothing.
QString lockingClause(const TRemovalWay &way, const QString &tables)
{
    switch (way.locking) {
    case TRemovalWay::Locking::wholeTables:
        break;
    case TRemovalWay::Locking::refusedAtOnce:
    case TRemovalWay::Locking::firstWithShortWait:
        return QStringLiteral(" FOR UPDATE");
    case TRemovalWay::Locking::firstWithoutWaiting:
        return way.locksTheHeadersOnly ? QStringLiteral(" FOR UPDATE OF %1 NOWAIT").arg(tables)
                                       : QStringLiteral(" FOR UPDATE NOWAIT");
    }
    return {};
}

// The headers the step's delete will take, read first for the copy, with the locks the delete
// takes: t1's and t2's rows, and the gaps between them, so that the delete that follows in the
// same transaction takes exactly these. Then each one's group and, where there is one, its
// primary key. Where whole tables are locked, the two statements run under one LOCK TABLES.
QString copyStatement(const TRemovalWay &way, const QString &copiedColumns)
{
    const QString keys = way.deleteKey.isEmpty()
        ? QString()
        : QStringLiteral(", ") + columnList(way.deleteKey, QStringLiteral("t1."));
    return QStringLiteral("SELECT ") + copiedColumns + QStringLiteral(", ")
        + groupNumber(way) + keys + QLatin1Char(' ') + stepJoin(way)
        + lockingClause(way, QStringLiteral("t1, t2"));
}

// The statement that deletes the headers of these listed keys: by the list of keys alone where
// it is a small enough share of the table for the plan to take them by key, and elsewhere from
// their groups, numbered firstGroup..lastGroup, the way the step read them.
QString deleteByKeyStatement(const TRemovalWay &way, const QStringList &keys, qlonglong firstGroup,
                             qlonglong lastGroup)
{
    const QString prefix = way.keyListAlone ? QString() : QStringLiteral("t1.");
    const QString key = way.deleteKey.size() == 1
        ? prefix + quotedName(way.deleteKey.first())
        : QLatin1Char('(') + columnList(way.deleteKey, prefix) + QLatin1Char(')');
    const QString list = keys.join(QLatin1Char(','));
    if (way.keyListAlone)
        return QStringLiteral("DELETE FROM food_cookbook_a WHERE %1 IN (%2)").arg(key, list);
    return QStringLiteral("DELETE t1 %1 WHERE %2 BETWEEN %3 AND %4 AND %5 IN (%6)")
        .arg(headersOfGroups(way), groupNumber(way), QString::number(firstGroup),
             QString::number(lastGroup), key, list);
}

// Locks every header of the groups first..last, in the index's order, before the step's delete
// reads them through its join. In REPEATABLE READ the read also locks the gaps between them, so
// that no header joins these groups before the step commits.
QString lockStatement(const TRemovalWay &way)
{
    return QStringLiteral("SELECT COUNT(*) FROM menuhall_repair_groups g"
                          " STRAIGHT_JOIN food_cookbook_a t ON t.sid = g.sid AND t.BH = g.BH"
                          " WHERE g.n BETWEEN ? AND ?")
        + lockingClause(way, QStringLiteral("t"));
}

// Every row the session's statements and their triggers have deleted so far.
const QString deletedRowsStatement = QStringLiteral("SHOW SESSION STATUS LIKE 'Handler_delete'");

const QString dropCollectedGroupsStatement = QStringLiteral(
    "DROP TEMPORARY TABLE IF EXISTS menuhall_repair_groups, menuhall_repair_doomed,"
    " menuhall_repair_keepers");

// Every header of the groups first..last, through the key index, with its locks: in
// REPEATABLE READ the read also locks the gaps between them, so that no header joins these
// groups before the step commits. As the copy writes them (those that may go), then what
// copiesAmong() judges them by, then their group and primary key. The recipe is its sid and BH
// byte for byte, as one value: the length of sid, a comma, sid, then BH. Headers that are one
// recipe by their bytes are one by the collation too, so they are in one group. The weekday comes
// in its own type (the read is prepared: integers and floats as themselves, DECIMAL as its
// text), which compareWeekdays() orders as the server does.
QString groupHeadersStatement(const TRemovalWay &way, const QString &copiedColumns)
{
    return QStringLiteral("SELECT %1, CONCAT(LENGTH(%2), ',', %2, %3), t1.weekday, %4, g.n, %5 %6"
                          " WHERE g.n BETWEEN ? AND ?%7")
        .arg(copiedColumns, bytesOf(QStringLiteral("t1.sid")), bytesOf(QStringLiteral("t1.BH")),
             mayGo, columnList(way.deleteKey, QStringLiteral("t1.")), headersOfGroups(way),
             lockingClause(way, QStringLiteral("t1")));
}

const QString groupRangeStatement = QStringLiteral(
    "SELECT MIN(n), MAX(n), COALESCE(SUM(look_alike), 0) FROM menuhall_repair_groups");

const QString lockStepTablesStatement = QStringLiteral(
    "LOCK TABLES food_cookbook_a WRITE, food_cookbook_a AS t1 WRITE, food_cookbook_a AS t2 READ");

const QString lockWaitQuery = QStringLiteral("SELECT @@SESSION.innodb_lock_wait_timeout");
const QString lockOfOneTableProbe =
    QStringLiteral("SELECT 1 FROM food_cookbook_a t WHERE 1 = 0 FOR UPDATE OF t NOWAIT");
const QString lockWithoutWaitingProbe = QStringLiteral("SELECT 1 FROM DUAL FOR UPDATE NOWAIT");

// The headers of the first `most` groups that are one recipe only by the collation, in the
// groups' order: each group's number, its sid and BH as text, BH's bytes in hex, the weekday and
// the key as "id=5". The key's columns are plain names (see TRemovalWay), safe in a literal.
QString lookAlikeHeadersStatement(const TRemovalWay &way, int most)
{
    QStringList keyParts;
    for (const QString &column : way.deleteKey)
        keyParts << QStringLiteral("CONCAT('%1=', t.%2)").arg(column, quotedName(column));
    const QString key = keyParts.isEmpty()
        ? QStringLiteral("''")
        : QStringLiteral("CONCAT_WS(', ', %1)").arg(keyParts.join(QStringLiteral(", ")));
    return QStringLiteral(
               "SELECT g.n, CAST(t.sid AS CHAR), CAST(t.BH AS CHAR), HEX(%3),"
               " CAST(t.weekday AS CHAR), %1"
               " FROM (SELECT n, sid, BH FROM menuhall_repair_groups WHERE look_alike"
               " ORDER BY n LIMIT %2) g"
               " STRAIGHT_JOIN food_cookbook_a t ON t.sid = g.sid AND t.BH = g.BH"
               " ORDER BY g.n, HEX(%4), HEX(%3), t.weekday")
        .arg(key)
        .arg(most)
        .arg(bytesOf(QStringLiteral("t.BH")), bytesOf(QStringLiteral("t.sid")));
}

} // namespace removalSql
