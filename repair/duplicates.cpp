#include "duplicates.h"

#include "connection.h"
#include "databaseerror.h"
#include "statements.h"
#include "triggers.h"

#include <QStringList>
#include <QVariant>

// Joining to each group's greatest weekday keeps this near-linear where a self-join would be
// quadratic; the HAVING keeps only the groups with something to remove, which at the schools
// are few. The GROUP BY keeps the derived table materialized, which MySQL needs to delete from
// its source, and SQL_BIG_RESULT has it grouped by sorting, which is faster on large tables.
const QString duplicateRemovalStatement = QStringLiteral(
    "DELETE t1 FROM food_cookbook_a t1 INNER JOIN"
    " (SELECT SQL_BIG_RESULT sid, BH, MAX(weekday) AS w FROM food_cookbook_a GROUP BY sid, BH"
    " HAVING MIN(weekday) < MAX(weekday)) t2"
    "      ON t1.sid = t2.sid      AND t1.BH = t2.BH     AND t1.weekday < t2.w");
// The groups are held in an in-memory table; past the default size it moves to disk and the
// removal takes ten times as long. Memory is taken only as the groups need it.
const QString roomForGroups = QStringLiteral(
    "SET SESSION tmp_table_size = 1073741824, max_heap_table_size = 1073741824");

namespace {

const QString usualRoomForGroups =
    QStringLiteral("SET SESSION tmp_table_size = DEFAULT, max_heap_table_size = DEFAULT");

// What could take details with a deleted header, in Chinese: delete triggers on the headers
// other than ours, and foreign keys that cascade from them.
QStringList detailRisks(TQuery &m)
{
    QStringList risks;
    const QList<QSqlRecord> triggers = queryRows(m, QStringLiteral(
        "SELECT TRIGGER_NAME, ACTION_STATEMENT FROM information_schema.TRIGGERS"
        " WHERE TRIGGER_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = 'food_cookbook_a'"
        " AND EVENT_MANIPULATION = 'DELETE' ORDER BY TRIGGER_NAME"));
    for (const QSqlRecord &trigger : triggers) {
        const QString name = trigger.value(0).toString();
        const QString statement = trigger.isNull(1) ? QString() : trigger.value(1).toString();
        if (statement.isNull())
            risks << QStringLiteral("food_cookbook_a 上看不到内容的删除触发器 %1").arg(name);
        else if (!isQuietDuringRemoval(name, statement))
            risks << QStringLiteral("food_cookbook_a 上的删除触发器 %1").arg(name);
    }
    const QList<QSqlRecord> keys = queryRows(m, QStringLiteral(
        "SELECT CONSTRAINT_NAME, TABLE_NAME, DELETE_RULE"
        " FROM information_schema.REFERENTIAL_CONSTRAINTS"
        " WHERE UNIQUE_CONSTRAINT_SCHEMA = DATABASE() AND REFERENCED_TABLE_NAME = 'food_cookbook_a'"
        " AND DELETE_RULE <> 'RESTRICT' AND DELETE_RULE <> 'NO ACTION' ORDER BY CONSTRAINT_NAME"));
    for (const QSqlRecord &key : keys) {
        risks << QStringLiteral("%1 到 food_cookbook_a 的外键 %2（ON DELETE %3）")
                     .arg(key.value(1).toString(), key.value(0).toString(),
                          key.value(2).toString());
    }
    return risks;
}

bool canRollBack(TQuery &m)
{
    return queryRows(m, QStringLiteral(
        "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
        " AND TABLE_NAME IN ('food_cookbook_a', 'food_cookbook_b') AND ENGINE <> 'InnoDB'"))
        .isEmpty();
}

qlonglong detailCount(TQuery &m)
{
    return queryRows(m, QStringLiteral("SELECT COUNT(*) FROM food_cookbook_b"))
        .first().value(0).toLongLong();
}

// Runs the removal with our own cookbook trigger quiet: every recipe keeps a header, so it
// would delete nothing, only look for it once per removed row.
int removeQuietly(TQuery &m)
{
    executeStatement(m, QStringLiteral("SET %1 = 1").arg(removingDuplicatesVariable));
    int removed = 0;
    try {
        removed = executeStatement(m, duplicateRemovalStatement);
    } catch (const TDatabaseError &) {
        tidyUp(m, QStringLiteral("SET %1 = NULL").arg(removingDuplicatesVariable));
        throw;
    }
    executeStatement(m, QStringLiteral("SET %1 = NULL").arg(removingDuplicatesVariable));
    return removed;
}

// The removal in one transaction that is undone if it took any detail row with it. Returns the
// headers removed, or -1 when it was undone.
int removeUnlessDetailsGo(TQuery &m)
{
    // Repeatable read, so that both counts see the same snapshot plus only our own deletions.
    executeStatement(m, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
    executeStatement(m, QStringLiteral("START TRANSACTION"));
    try {
        const qlonglong detailsBefore = detailCount(m);
        const int removed = removeQuietly(m);
        if (removed > 0 && detailCount(m) != detailsBefore) {
            executeStatement(m, QStringLiteral("ROLLBACK"));
            return -1;
        }
        executeStatement(m, QStringLiteral("COMMIT"));
        return removed;
    } catch (const TDatabaseError &) {
        tidyUp(m, QStringLiteral("ROLLBACK"));
        throw;
    }
}

TPartOutcome detailsAtRisk(const QStringList &risks)
{
    return TPartOutcome::notInOrder(QStringLiteral(
        "重复的食谱记录没有删除：删除它们会连带删除仍然保留的食谱的明细（food_cookbook_b），"
        "原因是%1。请联系技术人员检查后再点击校正。")
        .arg(risks.isEmpty() ? QStringLiteral("food_cookbook_a 上的删除操作")
                             : risks.join(QStringLiteral("、"))));
}

TPartOutcome removedHeaders(int removed)
{
    return removed > 0
        ? TPartOutcome::changed(QStringLiteral("删除了 %1 条重复的食谱记录").arg(removed))
        : TPartOutcome::unchanged();
}

} // namespace

TPartOutcome removeDuplicateHeaders(TQuery &m)
{
    try {
        const QStringList risks = detailRisks(m);
        if (!risks.isEmpty() && !canRollBack(m))
            return detailsAtRisk(risks);

        executeStatement(m, roomForGroups);
        int removed = 0;
        try {
            removed = risks.isEmpty() ? removeQuietly(m) : removeUnlessDetailsGo(m);
        } catch (const TDatabaseError &) {
            tidyUp(m, usualRoomForGroups);
            throw;
        }
        executeStatement(m, usualRoomForGroups);
        return removed < 0 ? detailsAtRisk(risks) : removedHeaders(removed);
    } catch (const TDatabaseError &error) {
        if (!m.connection()->isConnected())
            throw;
        return failedPart(QStringLiteral("重复的食谱记录没有删除"), error);
    }
}
