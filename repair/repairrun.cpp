#include "repairrun.h"

#include "connection.h"
#include "messagebox.h"
#include "query.h"

#include <QSqlRecord>
#include <QVariant>

#include <exception>
#include <stdexcept>

namespace repairText {
const QString notConnected = QStringLiteral("数据库联接失败,请检查..");
const QString repaired = QStringLiteral("矫正成功");
const QString nothingToRepair = QStringLiteral("正常无需矫正");
const QString detailsAtRisk = QStringLiteral(
    "重复的食谱记录没有删除：删除它们会连带删除仍然保留的食谱的明细（food_cookbook_b）。"
    "请先检查 food_cookbook_a 上的删除触发器。");
} // namespace repairText

namespace {

// Both lookups are limited to the connected database: a copy of it elsewhere on the server
// (a backup, say) must not make us skip this one.
const QString lookupCookbookTrigger = QStringLiteral(
    "SELECT * FROM information_schema.TRIGGERS WHERE  TRIGGER_NAME='tri_food_cookbook_a_del'"
    " AND TRIGGER_SCHEMA = DATABASE()");
const QString lookupMenuTrigger = QStringLiteral(
    "SELECT * FROM information_schema.TRIGGERS WHERE  TRIGGER_NAME='tri_food_a_del'"
    " AND TRIGGER_SCHEMA = DATABASE()");

// A recipe's details go only with its last header: deleting a duplicate header must leave the
// details of the header that stays.
const QString cookbookTriggerName = QStringLiteral("tri_food_cookbook_a_del");
const QString cookbookTriggerBody = QStringLiteral(
    "BEGIN  delete from food_cookbook_b  where bh = old.BH and sid=old.sid"
    " and not exists (select 1 from food_cookbook_a where BH = old.BH and sid = old.sid) ; END");
const QString createCookbookTrigger =
    QStringLiteral("CREATE TRIGGER tri_food_cookbook_a_del AFTER DELETE ON food_cookbook_a"
                   " FOR EACH ROW ")
    + cookbookTriggerBody;
const QString createMenuTrigger = QStringLiteral(
    "CREATE TRIGGER tri_food_a_del BEFORE DELETE ON food_m_a FOR EACH ROW"
    " BEGIN  delete from food_m_b where bh = old.BH; END");

// Of each group of headers sharing sid and BH, keeps those with the group's greatest weekday.
// Joining to each group's maximum keeps this near-linear where a self-join would be quadratic;
// the GROUP BY keeps the derived table materialized, which MySQL needs to delete from its
// source, and SQL_BIG_RESULT has it grouped by sorting, which is faster on large tables.
const QString removeDuplicateHeaders = QStringLiteral(
    "DELETE t1 FROM food_cookbook_a t1 INNER JOIN"
    " (SELECT SQL_BIG_RESULT sid, BH, MAX(weekday) AS w FROM food_cookbook_a GROUP BY sid, BH) t2"
    "      ON t1.sid = t2.sid      AND t1.BH = t2.BH     AND t1.weekday < t2.w");
// The groups are held in an in-memory table; past the default size it moves to disk and the
// removal takes ten times as long. Memory is taken only as the groups need it.
const QString roomForGroups = QStringLiteral(
    "SET SESSION tmp_table_size = 1073741824, max_heap_table_size = 1073741824");
const QString usualRoomForGroups =
    QStringLiteral("SET SESSION tmp_table_size = DEFAULT, max_heap_table_size = DEFAULT");

const QString countDetails = QStringLiteral("SELECT COUNT(*) FROM food_cookbook_b");
const QString findTablesWithoutRollback = QStringLiteral(
    "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
    " AND TABLE_NAME IN ('food_cookbook_a', 'food_cookbook_b') AND ENGINE <> 'InnoDB'");
const QString findCookbookDeleteTriggers = QStringLiteral(
    "SELECT TRIGGER_NAME, ACTION_STATEMENT FROM information_schema.TRIGGERS"
    " WHERE TRIGGER_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = 'food_cookbook_a'"
    " AND EVENT_MANIPULATION = 'DELETE'");

QList<QSqlRecord> query(TQuery &m, const QString &sql)
{
    m.setSql(sql);
    return m.open();
}

int execute(TQuery &m, const QString &sql)
{
    m.setSql(sql);
    return m.execute();
}

bool triggerMissing(TQuery &m, const QString &lookup)
{
    return query(m, lookup).isEmpty();
}

qlonglong detailCount(TQuery &m)
{
    return query(m, countDetails).first().value(0).toLongLong();
}

// A delete trigger on the headers that is not the one this program creates may take details
// with it.
bool hasForeignCookbookDeleteTrigger(TQuery &m)
{
    for (const QSqlRecord &trigger : query(m, findCookbookDeleteTriggers)) {
        const bool ours = trigger.value(0).toString() == cookbookTriggerName
            && trigger.value(1).toString() == cookbookTriggerBody;
        if (!ours)
            return true;
    }
    return false;
}

void refuseToRemoveDuplicates()
{
    throw std::runtime_error(repairText::detailsAtRisk.toStdString());
}

// Removes the duplicate headers in one transaction that is undone if it took any detail row
// with it (through a delete trigger or a cascading foreign key). Returns the headers removed.
int removeDuplicates(TQuery &m)
{
    const bool canRollBack = query(m, findTablesWithoutRollback).isEmpty();
    if (!canRollBack && hasForeignCookbookDeleteTrigger(m))
        refuseToRemoveDuplicates();

    // Repeatable read, so that both counts see the same snapshot plus only our own deletions.
    execute(m, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
    execute(m, roomForGroups);
    execute(m, QStringLiteral("START TRANSACTION"));
    int removed = 0;
    try {
        const qlonglong detailsBefore = detailCount(m);
        removed = execute(m, removeDuplicateHeaders);
        if (removed > 0 && detailCount(m) != detailsBefore)
            refuseToRemoveDuplicates();
        execute(m, QStringLiteral("COMMIT"));
    } catch (...) {
        // A lost session took its transaction with it; a new one must not be opened for this.
        if (m.connection()->isConnected()) {
            try {
                execute(m, QStringLiteral("ROLLBACK"));
                execute(m, usualRoomForGroups);
            } catch (const std::exception &) {
                // Lost while undoing: the server undoes the transaction itself.
            }
        }
        throw;
    }
    execute(m, usualRoomForGroups);
    return removed;
}

} // namespace

void runRepair(TConnection &conn, TQuery &m, TMessageBox &messages)
{
    if (!conn.isConnected())
        messages.show(repairText::notConnected);

    try {
        // Look up first, create last: a cascading trigger in place while duplicates go would
        // fire for every one of them.
        const bool cookbookTriggerMissing = triggerMissing(m, lookupCookbookTrigger);
        const bool menuTriggerMissing = triggerMissing(m, lookupMenuTrigger);

        const int removedHeaders = removeDuplicates(m);

        int createdTriggers = 0;
        if (cookbookTriggerMissing) {
            execute(m, createCookbookTrigger);
            createdTriggers = 1;
        }
        if (menuTriggerMissing) {
            execute(m, createMenuTrigger);
            ++createdTriggers;
        }

        const bool changed = createdTriggers > 0 || removedHeaders > 0;
        messages.show(changed ? repairText::repaired : repairText::nothingToRepair);
    } catch (const std::exception &error) {
        messages.show(QString::fromUtf8(error.what()));
    }
}
