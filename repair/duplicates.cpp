#include "duplicates.h"

#include "catalog.h"
#include "connection.h"
#include "keymatch.h"
#include "servertraits.h"
#include "statements.h"
#include "triggerforms.h"

#include <QElapsedTimer>
#include <QPair>
#include <QScopeGuard>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <optional>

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
const QString groupingMemoryStatement = QStringLiteral(
    "SET SESSION tmp_table_size = 1073741824, max_heap_table_size = 1073741824");

namespace {

// The groups with something to remove, kept in a temporary table of our own that is indexed on
// the keys and made from the headers with their own column types and collations, so that it
// groups exactly as the table does. Deleting through it reads each group's headers through the
// headers' own index: it neither depends on the server indexing a derived table (MySQL 5.5 and
// optimizers told not to read the groups once per header) nor locks headers it does not remove.
// The groups are numbered so that they can be removed a bounded number at a time.
const QString dropGroupsStatement =
    QStringLiteral("DROP TEMPORARY TABLE IF EXISTS menuhall_repair_groups");
const QString collectGroupsStatement = QStringLiteral(
    "CREATE TEMPORARY TABLE menuhall_repair_groups"
    " (n INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, KEY (sid, BH))"
    " SELECT SQL_BIG_RESULT sid, BH, MAX(weekday) AS w FROM food_cookbook_a GROUP BY sid, BH"
    " HAVING MIN(weekday) < MAX(weekday)");
const QString groupedRemovalStatement = QStringLiteral(
    "DELETE t1 FROM food_cookbook_a t1 INNER JOIN menuhall_repair_groups t2"
    " ON t1.sid = t2.sid AND t1.BH = t2.BH AND t1.weekday < t2.w");
const QString groupRangeRemovalStatement =
    groupedRemovalStatement + QStringLiteral(" WHERE t2.n BETWEEN ? AND ?");

const QString usualGroupingMemoryStatement =
    QStringLiteral("SET SESSION tmp_table_size = DEFAULT, max_heap_table_size = DEFAULT");

// The tables whose rows a header's delete may take with it, through triggers or foreign keys:
// the removal is undone if any of their rows went.
const QStringList checkedTables{QStringLiteral("food_cookbook_b"), QStringLiteral("food_m_a"),
                                QStringLiteral("food_m_b")};

// What could take details with a deleted header, in Chinese: delete triggers on the headers
// other than ours, and foreign keys of the checked tables that cascade from them.
QStringList detailRisks(TCatalog &catalog, const QList<TExistingTrigger> &triggers)
{
    QStringList risks;
    for (const TExistingTrigger &trigger : triggers) {
        if (!trigger.isDelete() || isQuietDuringRemoval(trigger))
            continue;
        risks << (trigger.statement.isNull()
                      ? QStringLiteral("food_cookbook_a 上看不到内容的删除触发器 %1")
                      : QStringLiteral("food_cookbook_a 上的删除触发器 %1"))
                     .arg(trigger.name);
    }
    for (const TCascadingKey &key :
         catalog.cascadingKeysInto(QStringLiteral("food_cookbook_a"), checkedTables)) {
        risks << QStringLiteral("%1 到 food_cookbook_a 的外键 %2（ON DELETE %3）")
                     .arg(key.table, key.name, key.deleteRule);
    }
    return risks;
}

using TRowCounts = QList<qlonglong>;

TRowCounts rowCounts(TQuery &m, const QStringList &tables)
{
    TRowCounts counts;
    for (const QString &table : tables)
        counts << queryValue(m, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toLongLong();
    return counts;
}

// What a delete did: the headers it removed, -1 when it was undone because details went with
// them; and how long the statement itself took, the time it held the rows it locked.
struct TDeletion
{
    int removed = 0;
    qint64 milliseconds = 0;
};

// Runs a delete with our own cookbook trigger quiet: every recipe keeps a header, so it would
// delete nothing, only look for it once per removed row.
TDeletion deleteQuietly(TQuery &m, const QString &sql, const QVariantList &values = {})
{
    executeStatement(m, quietCookbookTriggerStatement(true));
    TDeletion deletion;
    try {
        QElapsedTimer clock;
        clock.start();
        deletion.removed = executeStatement(m, sql, values);
        deletion.milliseconds = clock.elapsed();
    } catch (const TDatabaseError &) {
        tidyUp(m, quietCookbookTriggerStatement(false));
        throw;
    }
    executeStatement(m, quietCookbookTriggerStatement(false));
    return deletion;
}

// A delete in one transaction that is undone if any row of the checked tables went with it.
// Both counts see the same snapshot (repeatable read) plus only our own deletions.
TDeletion deleteUnlessDetailsGo(TQuery &m, const QStringList &tables, const QString &sql,
                                const QVariantList &values = {}, bool undoAnyway = false)
{
    TTransaction transaction(m);
    const TRowCounts before = rowCounts(m, tables);
    TDeletion deletion = deleteQuietly(m, sql, values);
    const bool detailsWent = deletion.removed > 0 && rowCounts(m, tables) != before;
    if (detailsWent || undoAnyway) {
        transaction.rollBack();
        if (detailsWent)
            deletion.removed = -1;
        return deletion;
    }
    transaction.commit();
    return deletion;
}

// Where something else could take details, one duplicate header of a recipe that has details
// is deleted on trial first and the trial undone: whether its details went tells, for the
// cost of one row, what the whole removal would do.
bool oneRemovalTakesDetails(TQuery &m, TCatalog &catalog, const QStringList &tables)
{
    const TDeleteTrigger &cookbook = cookbookTrigger();
    QList<QSqlRecord> sample;
    try {
        const TKeyMatch belongs = keyMatch(cookbook.keyColumns,
                                           catalog.columnTypes(cookbook.headerTable),
                                           catalog.columnTypes(cookbook.detailTable),
                                           QStringLiteral("d."), QStringLiteral("g."));
        sample = queryRows(m, QStringLiteral(
            "SELECT g.sid, g.BH, g.least FROM (SELECT SQL_BIG_RESULT sid, BH,"
            " MIN(weekday) AS least FROM food_cookbook_a GROUP BY sid, BH"
            " HAVING MIN(weekday) < MAX(weekday)) g INNER JOIN food_cookbook_b d ON %1 LIMIT 1")
            .arg(belongs.condition()));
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
               .removed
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

// The first and last number of the groups to remove, from the temporary table of the groups
// (the first past the last when there are none); nothing where the account may not make one,
// or a TEXT key cannot be indexed.
std::optional<QPair<qlonglong, qlonglong>> numberedGroups(TQuery &m)
{
    tidyUp(m, dropGroupsStatement);
    try {
        collectGroups(m);
    } catch (const TDatabaseError &error) {
        if (!m.connection()->isConnected() || isLockConflict(error.code()))
            throw;
        return std::nullopt;
    }
    const QSqlRecord range =
        queryRows(m, QStringLiteral("SELECT MIN(n), MAX(n) FROM menuhall_repair_groups")).first();
    if (range.isNull(0))
        return qMakePair(qlonglong(1), qlonglong(0)); // no group: nothing to remove
    return qMakePair(range.value(0).toLongLong(), range.value(1).toLongLong());
}

// The removal as it goes: each step is committed on its own, and what the committed ones removed
// is kept, so that whatever stops the removal, the outcome tells what was done.
struct TRemoval
{
    TQuery &m;
    QStringList checkedTables; // those of the database's tables that details could go from
    bool canRollBack;
    int removed = 0;
    qint64 lastDeleteMilliseconds = 0;

    // Deletes what sql finds, checked where the tables can roll back; false when it was undone
    // because details went with it.
    bool removeChecked(const QString &sql, const QVariantList &values = {})
    {
        const TDeletion deletion = retryingLocks([&] {
            return canRollBack ? deleteUnlessDetailsGo(m, checkedTables, sql, values)
                               : deleteQuietly(m, sql, values);
        });
        lastDeleteMilliseconds = deletion.milliseconds;
        if (deletion.removed < 0)
            return false;
        removed += deletion.removed;
        return true;
    }
};

// Groups per step of the removal. The first step is small; each next one is sized from the time
// the last one's delete took, so that it holds its locks for about half a second whatever
// the server's speed, and grows at most twofold. (The counts of the check come on top; they
// take the same time whatever the step's size, so fewer steps cost less of them.)
constexpr qlonglong firstStepGroups = 1000;
constexpr qlonglong fewestStepGroups = 100;
constexpr qlonglong mostStepGroups = 200000;
constexpr double stepMilliseconds = 500;

qlonglong nextStepGroups(qlonglong groups, qint64 tookMilliseconds)
{
    const double took = double(std::max<qint64>(tookMilliseconds, 1));
    const double scale = std::clamp(stepMilliseconds / took, 0.1, 2.0);
    return std::clamp(qlonglong(double(groups) * scale), fewestStepGroups, mostStepGroups);
}

// Removes the duplicates a bounded number of groups at a time, each step in its own short
// transaction, so that the application never waits long on a header the removal holds. That
// needs the headers' index on sid and BH, through which a step reads only its own groups'
// headers; without it, and without the table of groups, the removal is one statement.
bool removeDuplicates(TRemoval &removal, TCatalog &catalog)
{
    const std::optional<QPair<qlonglong, qlonglong>> groups =
        retryingLocks([&removal] { return numberedGroups(removal.m); });
    if (!groups)
        return removal.removeChecked(duplicateRemovalStatement);
    const TDeleteTrigger &cookbook = cookbookTrigger();
    if (!catalog.hasIndexBeginningWith(cookbook.headerTable, cookbook.keyColumns))
        return removal.removeChecked(groupedRemovalStatement);
    qlonglong groupsPerStep = firstStepGroups;
    for (qlonglong first = groups->first; first <= groups->second;) {
        const qlonglong last = std::min(groups->second, first + groupsPerStep - 1);
        if (!removal.removeChecked(groupRangeRemovalStatement, {first, last}))
            return false;
        groupsPerStep = nextStepGroups(groupsPerStep, removal.lastDeleteMilliseconds);
        first = last + 1;
    }
    return true;
}

// What the part did not do, by what it did.
QString notRemovedText(int removedSoFar)
{
    return removedSoFar > 0 ? QStringLiteral("其余重复的食谱记录没有删除")
                       : QStringLiteral("重复的食谱记录没有删除");
}

QString removedHeaders(int removed)
{
    return removed > 0 ? QStringLiteral("删除了 %1 条重复的食谱记录").arg(removed) : QString();
}

TPartOutcome detailsAtRisk(const QStringList &risks, int removed = 0)
{
    return {removedHeaders(removed),
            notRemovedText(removed) + QStringLiteral(
                "：删除它们会连带删除仍然保留的食谱的明细（food_cookbook_b），"
                "原因是%1。请联系技术人员检查后再点击校正。")
                .arg(risks.isEmpty() ? QStringLiteral("food_cookbook_a 上的删除操作")
                                     : risks.join(QStringLiteral("、"))),
            {}};
}

TPartOutcome earlierTriggerStays(const TExistingTrigger &trigger)
{
    return TPartOutcome::notInOrder(QStringLiteral(
        "重复的食谱记录没有删除：food_cookbook_a 上还是旧版本的触发器 %1，"
        "它会连带删除仍然保留的食谱的明细（food_cookbook_b）。请先让触发器更新成功，再点击校正。")
        .arg(trigger.name));
}

// What the removal needs to know of the database before it starts.
struct TRemovalSite
{
    // An earlier form of our cookbook trigger, which would take the details of recipes that stay.
    std::optional<TExistingTrigger> earlierForm;
    // What else could take details with a header (see detailRisks).
    QStringList risks;
    QStringList checkedTables; // those of checkedTables that the database has
    bool canRollBack = true;   // every table the removal touches can undo it
};

TRemovalSite readRemovalSite(TCatalog &catalog, const TServerTraits &server)
{
    TRemovalSite site;
    const QList<TExistingTrigger> triggers = catalog.triggersOn(QStringLiteral("food_cookbook_a"));
    for (const TExistingTrigger &trigger : triggers) {
        if (isEarlierCookbookForm(trigger)) {
            site.earlierForm = trigger;
            return site;
        }
    }
    site.risks = detailRisks(catalog, triggers);
    if (server.hidesTriggersWithoutTheRight()
        && !catalog.mayUseTriggersOn(QStringLiteral("food_cookbook_a"))) {
        site.risks << QStringLiteral(
            "food_cookbook_a 上可能有看不到的删除触发器（数据库账号没有 TRIGGER 权限）");
    }
    for (const QString &table : QStringList{QStringLiteral("food_cookbook_a")} + checkedTables) {
        const std::optional<QString> engine = catalog.engine(table);
        if (!engine)
            continue;
        if (table != QLatin1String("food_cookbook_a"))
            site.checkedTables << table;
        if (!engineUndoesChanges(*engine))
            site.canRollBack = false;
    }
    return site;
}

// Removes the duplicates with room in memory for their groups, and leaves the session as it was.
bool removeWithRoomForGroups(TRemoval &removal, TCatalog &catalog)
{
    executeStatement(removal.m, groupingMemoryStatement);
    const auto tidy = qScopeGuard([&removal] {
        tidyUp(removal.m, dropGroupsStatement);
        tidyUp(removal.m, usualGroupingMemoryStatement);
    });
    return removeDuplicates(removal, catalog);
}

} // namespace

TPartOutcome removeDuplicateHeaders(TQuery &m, const TServerTraits &server)
{
    TCatalog catalog(m);
    TRemoval removal{m, {}, true};
    try {
        const TRemovalSite site = readRemovalSite(catalog, server);
        if (site.earlierForm)
            return earlierTriggerStays(*site.earlierForm);
        removal.checkedTables = site.checkedTables;
        removal.canRollBack = site.canRollBack;
        if (!site.risks.isEmpty()
            && (!site.canRollBack || retryingLocks([&] {
                   return oneRemovalTakesDetails(m, catalog, site.checkedTables);
               }))) {
            return detailsAtRisk(site.risks);
        }
        if (!removeWithRoomForGroups(removal, catalog))
            return detailsAtRisk(site.risks, removal.removed);
        return removal.removed > 0 ? TPartOutcome::changed(removedHeaders(removal.removed))
                                   : TPartOutcome::unchanged();
    } catch (const TDatabaseError &error) {
        // What was committed before the session went is told with it; with nothing done, the run
        // tells that it was cut short.
        if (removal.removed == 0)
            return partFailed(m, notRemovedText(0), error);
        TPartOutcome stopped = failedPart(notRemovedText(removal.removed), error);
        stopped.done = removedHeaders(removal.removed);
        return stopped;
    }
}
