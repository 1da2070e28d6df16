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

// The groups with something to remove, kept in a temporary table of our own that is indexed on
// the keys and made from the headers with their own column types and collations, so that it
// groups exactly as the table does. Deleting through it reads each group's headers through the
// headers' own index: it neither depends on the server indexing a derived table (MySQL 5.5 and
// optimizers told not to read the groups once per header) nor locks headers it does not remove.
const QString dropGroupsStatement =
    QStringLiteral("DROP TEMPORARY TABLE IF EXISTS menuhall_repair_groups");
const QString collectGroupsStatement = QStringLiteral(
    "CREATE TEMPORARY TABLE menuhall_repair_groups (KEY (sid, BH))"
    " SELECT SQL_BIG_RESULT sid, BH, MAX(weekday) AS w FROM food_cookbook_a GROUP BY sid, BH"
    " HAVING MIN(weekday) < MAX(weekday)");
const QString groupedRemovalStatement = QStringLiteral(
    "DELETE t1 FROM food_cookbook_a t1 INNER JOIN menuhall_repair_groups t2"
    " ON t1.sid = t2.sid AND t1.BH = t2.BH AND t1.weekday < t2.w");

const QString usualRoomForGroups =
    QStringLiteral("SET SESSION tmp_table_size = DEFAULT, max_heap_table_size = DEFAULT");

// The tables whose rows a header's delete may take with it, through triggers or foreign keys:
// the removal is undone if any of their rows went.
const QStringList checkedTables{QStringLiteral("food_cookbook_b"), QStringLiteral("food_m_a"),
                                QStringLiteral("food_m_b")};

// What could take details with a deleted header, in Chinese: delete triggers on the headers
// other than ours, and foreign keys of the checked tables that cascade from them.
QStringList detailRisks(TQuery &m, const QList<TExistingTrigger> &triggers)
{
    QStringList risks;
    for (const TExistingTrigger &trigger : triggers) {
        if (trigger.event.compare(QLatin1String("DELETE"), Qt::CaseInsensitive) != 0
            || isQuietDuringRemoval(trigger)) {
            continue;
        }
        risks << (trigger.statement.isNull()
                      ? QStringLiteral("food_cookbook_a 上看不到内容的删除触发器 %1")
                      : QStringLiteral("food_cookbook_a 上的删除触发器 %1"))
                     .arg(trigger.name);
    }
    QStringList lookups;
    for (const QString &table : checkedTables) {
        lookups << QStringLiteral(
            "SELECT CONSTRAINT_NAME, TABLE_NAME, DELETE_RULE"
            " FROM information_schema.REFERENTIAL_CONSTRAINTS"
            " WHERE CONSTRAINT_SCHEMA = DATABASE() AND TABLE_NAME = '%1'"
            " AND REFERENCED_TABLE_NAME = 'food_cookbook_a'"
            " AND DELETE_RULE <> 'RESTRICT' AND DELETE_RULE <> 'NO ACTION'").arg(table);
    }
    for (const QSqlRecord &key : queryRows(m, lookups.join(QStringLiteral(" UNION ALL ")))) {
        risks << QStringLiteral("%1 到 food_cookbook_a 的外键 %2（ON DELETE %3）")
                     .arg(key.value(1).toString(), key.value(0).toString(),
                          key.value(2).toString());
    }
    return risks;
}

using TRowCounts = QList<qlonglong>;

TRowCounts rowCounts(TQuery &m, const QStringList &tables)
{
    TRowCounts counts;
    for (const QString &table : tables) {
        counts << queryRows(m, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table))
                      .first().value(0).toLongLong();
    }
    return counts;
}

QString quietStatement(bool quiet)
{
    return QStringLiteral("SET %1 = %2")
        .arg(removingDuplicatesVariable, quiet ? QStringLiteral("1") : QStringLiteral("NULL"));
}

// Runs a delete with our own cookbook trigger quiet: every recipe keeps a header, so it would
// delete nothing, only look for it once per removed row.
int deleteQuietly(TQuery &m, const QString &sql, const QVariantList &values = {})
{
    executeStatement(m, quietStatement(true));
    int removed = 0;
    try {
        removed = executeStatement(m, sql, values);
    } catch (const TDatabaseError &) {
        tidyUp(m, quietStatement(false));
        throw;
    }
    executeStatement(m, quietStatement(false));
    return removed;
}

// A delete in one transaction that is undone if any row of the checked tables went with it.
// Returns the headers removed, or -1 when it was undone. Both counts see the same snapshot
// (repeatable read) plus only our own deletions.
int deleteUnlessDetailsGo(TQuery &m, const QStringList &tables, const QString &sql,
                          const QVariantList &values = {}, bool undoAnyway = false)
{
    executeStatement(m, QStringLiteral("START TRANSACTION"));
    try {
        const TRowCounts before = rowCounts(m, tables);
        const int removed = deleteQuietly(m, sql, values);
        const bool detailsWent = removed > 0 && rowCounts(m, tables) != before;
        if (detailsWent || undoAnyway) {
            executeStatement(m, QStringLiteral("ROLLBACK"));
            return detailsWent ? -1 : removed;
        }
        executeStatement(m, QStringLiteral("COMMIT"));
        return removed;
    } catch (const TDatabaseError &) {
        tidyUp(m, QStringLiteral("ROLLBACK"));
        throw;
    }
}

// Where something else could take details, one duplicate header of a recipe that has details
// is deleted on trial first and the trial undone: whether its details went tells, for the
// cost of one row, what the whole removal would do.
bool oneRemovalTakesDetails(TQuery &m, const QStringList &tables)
{
    QList<QSqlRecord> sample;
    try {
        sample = queryRows(m, QStringLiteral(
            "SELECT g.sid, g.BH, g.least FROM (SELECT SQL_BIG_RESULT sid, BH,"
            " MIN(weekday) AS least FROM food_cookbook_a GROUP BY sid, BH"
            " HAVING MIN(weekday) < MAX(weekday)) g INNER JOIN food_cookbook_b d ON %1 LIMIT 1")
            .arg(detailBelongsToHeader(m, cookbookTrigger(), QStringLiteral("d."),
                                       QStringLiteral("g."))));
    } catch (const TDatabaseError &error) {
        if (error.code() != 1146)
            throw;
        // No recipe details at all: none can go.
    }
    if (sample.isEmpty())
        return false;
    const QSqlRecord &header = sample.first();
    return deleteUnlessDetailsGo(
               m, tables,
               QStringLiteral("DELETE FROM food_cookbook_a WHERE sid = ? AND BH = ? AND "
                              "weekday = ? LIMIT 1"),
               {header.value(0), header.value(1), header.value(2)}, true)
        < 0;
}

// Reads the groups under read committed, a consistent read that locks none of the headers, so
// that the application's writes go on while the headers are read. A server that logs
// statements refuses that for InnoDB (1665); the groups are then read as usual.
void collectGroups(TQuery &m)
{
    const QString usualIsolation =
        QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    executeStatement(m, QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"));
    try {
        executeStatement(m, collectGroupsStatement);
    } catch (const TDatabaseError &error) {
        if (!tidyUp(m, usualIsolation) || error.code() != 1665)
            throw;
        executeStatement(m, collectGroupsStatement);
        return;
    }
    executeStatement(m, usualIsolation);
}

// The statement that removes the duplicates: through the temporary table of the groups, or,
// where the account may not make one (or a TEXT key cannot be indexed), the derived one.
QString removalStatement(TQuery &m)
{
    tidyUp(m, dropGroupsStatement);
    try {
        collectGroups(m);
        return groupedRemovalStatement;
    } catch (const TDatabaseError &error) {
        if (!m.connection()->isConnected() || isLockConflict(error.code()))
            throw;
        return duplicateRemovalStatement;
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

TPartOutcome earlierTriggerStays(const TExistingTrigger &trigger)
{
    return TPartOutcome::notInOrder(QStringLiteral(
        "重复的食谱记录没有删除：food_cookbook_a 上还是旧版本的触发器 %1，"
        "它会连带删除仍然保留的食谱的明细（food_cookbook_b）。请先让触发器更新成功，再点击校正。")
        .arg(trigger.name));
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
        const QList<TExistingTrigger> triggers = triggersOn(m, QStringLiteral("food_cookbook_a"));
        for (const TExistingTrigger &trigger : triggers) {
            if (isEarlierCookbookForm(trigger))
                return earlierTriggerStays(trigger);
        }
        const QStringList risks = detailRisks(m, triggers);
        QStringList tables;
        bool canRollBack = true;
        const QStringList repaired = QStringList{QStringLiteral("food_cookbook_a")} + checkedTables;
        for (const QString &table : repaired) {
            const std::optional<QString> engine = tableEngine(m, table);
            if (!engine)
                continue;
            if (table != QLatin1String("food_cookbook_a"))
                tables << table;
            // A view's rows live in tables it does not name; tried as if they could roll back.
            if (!engine->isEmpty()
                && engine->compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) != 0) {
                canRollBack = false;
            }
        }
        if (!risks.isEmpty() && !canRollBack)
            return detailsAtRisk(risks);
        if (!risks.isEmpty()
            && retryingLocks([&] { return oneRemovalTakesDetails(m, tables); })) {
            return detailsAtRisk(risks);
        }

        executeStatement(m, roomForGroups);
        const auto tidy = [&m] {
            tidyUp(m, dropGroupsStatement);
            tidyUp(m, usualRoomForGroups);
        };
        int removed = 0;
        try {
            removed = retryingLocks([&] {
                const QString statement = removalStatement(m);
                return canRollBack ? deleteUnlessDetailsGo(m, tables, statement)
                                   : deleteQuietly(m, statement);
            });
        } catch (const TDatabaseError &) {
            tidy();
            throw;
        }
        tidy();
        return removed < 0 ? detailsAtRisk(risks) : removedHeaders(removed);
    } catch (const TDatabaseError &error) {
        if (!m.connection()->isConnected())
            throw;
        return failedPart(QStringLiteral("重复的食谱记录没有删除"), error);
    }
}
