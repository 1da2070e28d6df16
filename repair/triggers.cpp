#include "triggers.h"

#include "connection.h"
#include "databaseerror.h"
#include "statements.h"

#include <QHash>
#include <QRegularExpression>
#include <QVariant>

#include <optional>

const QString removingDuplicatesVariable = QStringLiteral("@menuhall_repair_removing_duplicates");

const TDeleteTrigger &cookbookTrigger()
{
    static const TDeleteTrigger trigger{
        QStringLiteral("tri_food_cookbook_a_del"),
        QStringLiteral("AFTER"),
        QStringLiteral("food_cookbook_a"),
        QStringLiteral("food_cookbook_b"),
        QStringLiteral("食谱"),
        {QStringLiteral("BH"), QStringLiteral("sid")},
        // Looking for a remaining header first keeps the cost of a delete low; the variable
        // check keeps our own removal of duplicates from paying for it row by row.
        QStringLiteral("BEGIN IF ") + removingDuplicatesVariable
            + QStringLiteral(" IS NULL THEN IF NOT EXISTS (SELECT 1 FROM food_cookbook_a WHERE "
                             "BH = old.BH AND sid = old.sid) THEN DELETE FROM food_cookbook_b "
                             "WHERE %1; END IF; END IF; END"),
        {
            QStringLiteral("BEGIN  delete from food_cookbook_b  where bh = old.BH and "
                           "sid=old.sid ; END"),
            QStringLiteral("BEGIN  delete from food_cookbook_b  where bh = old.BH and sid=old.sid"
                           " and not exists (select 1 from food_cookbook_a where BH = old.BH and "
                           "sid = old.sid) ; END"),
        },
    };
    return trigger;
}

const TDeleteTrigger &menuTrigger()
{
    static const TDeleteTrigger trigger{
        QStringLiteral("tri_food_a_del"),
        QStringLiteral("BEFORE"),
        QStringLiteral("food_m_a"),
        QStringLiteral("food_m_b"),
        QStringLiteral("菜单"),
        {QStringLiteral("BH")},
        QStringLiteral("BEGIN  delete from food_m_b where %1; END"),
        {},
    };
    return trigger;
}

namespace {

struct TExistingTrigger
{
    QString timing;
    QString event;
    QString table;
    QString statement; // null when the account may not see trigger bodies
};

// Header column (lower case) -> its collation, for the key columns that hold text.
using TCollations = QHash<QString, QString>;

// Trigger bodies compared as the server keeps them: case and white space do not count.
QString canonical(const QString &sql)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return sql.toLower().remove(space);
}

QString canonicalWithoutCollations(QString sql)
{
    static const QRegularExpression collate(QStringLiteral("\\s+collate\\s+\\w+"),
                                            QRegularExpression::CaseInsensitiveOption);
    return canonical(sql.remove(collate));
}

// "bh = old.BH AND sid = old.sid", or with detail and header prefixes for a probe; a header
// column with a collation given compares under it.
QString keyComparisons(const TDeleteTrigger &trigger, const QString &detailPrefix,
                       const QString &headerPrefix, const TCollations &collations)
{
    QStringList comparisons;
    for (const QString &column : trigger.keyColumns) {
        QString comparison = detailPrefix + column.toLower() + QStringLiteral(" = ") + headerPrefix
            + column;
        const QString collation = collations.value(column.toLower());
        if (!collation.isEmpty())
            comparison += QStringLiteral(" COLLATE ") + collation;
        comparisons << comparison;
    }
    return comparisons.join(QStringLiteral(" AND "));
}

QString bodyFor(const TDeleteTrigger &trigger, const TCollations &collations)
{
    return trigger.bodyTemplate.arg(
        keyComparisons(trigger, {}, QStringLiteral("old."), collations));
}

QString createStatement(const TDeleteTrigger &trigger, const QString &timing, const QString &body)
{
    return QStringLiteral("CREATE TRIGGER %1 %2 DELETE ON %3 FOR EACH ROW %4")
        .arg(trigger.name, timing, trigger.headerTable, body);
}

std::optional<TExistingTrigger> findTrigger(TQuery &m, const TDeleteTrigger &trigger)
{
    const QList<QSqlRecord> rows = queryRows(m, QStringLiteral(
        "SELECT ACTION_TIMING, EVENT_MANIPULATION, EVENT_OBJECT_TABLE, ACTION_STATEMENT "
        "FROM information_schema.TRIGGERS"
        " WHERE TRIGGER_SCHEMA = DATABASE() AND TRIGGER_NAME = '%1'")
        .arg(trigger.name));
    if (rows.isEmpty())
        return std::nullopt;
    const QSqlRecord &row = rows.first();
    return TExistingTrigger{row.value(0).toString(), row.value(1).toString(),
                            row.value(2).toString(),
                            row.isNull(3) ? QString() : row.value(3).toString()};
}

bool isOurs(const TDeleteTrigger &trigger, const TExistingTrigger &existing)
{
    if (existing.timing.compare(trigger.timing, Qt::CaseInsensitive) != 0
        || existing.event.compare(QLatin1String("DELETE"), Qt::CaseInsensitive) != 0
        || existing.table.compare(trigger.headerTable, Qt::CaseInsensitive) != 0) {
        return false;
    }
    const QString body = canonicalWithoutCollations(existing.statement);
    if (body == canonicalWithoutCollations(bodyFor(trigger, {})))
        return true;
    for (const QString &earlier : trigger.earlierBodies) {
        if (body == canonicalWithoutCollations(earlier))
            return true;
    }
    return false;
}

TCollations headerKeyCollations(TQuery &m, const TDeleteTrigger &trigger)
{
    static const QRegularExpression collationName(QStringLiteral("^\\w+$"));
    TCollations collations;
    const QList<QSqlRecord> rows = queryRows(m, QStringLiteral(
        "SELECT COLUMN_NAME, COLLATION_NAME FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%1' AND COLLATION_NAME IS NOT NULL")
        .arg(trigger.headerTable));
    for (const QSqlRecord &row : rows) {
        const QString column = row.value(0).toString().toLower();
        const QString collation = row.value(1).toString();
        if (trigger.keyColumns.contains(column, Qt::CaseInsensitive)
            && collationName.match(collation).hasMatch()) {
            collations.insert(column, collation);
        }
    }
    return collations;
}

// Prepares the comparisons and the delete that the trigger body makes, on the tables as they
// are and with this account's rights: the server raises what it would raise at delete time
// (1146, 1054, 1267, 1142) without touching a row.
void probe(TQuery &m, const TDeleteTrigger &trigger, const TCollations &collations)
{
    queryRows(m, QStringLiteral("EXPLAIN DELETE d FROM %1 d INNER JOIN %2 h ON %3")
                     .arg(trigger.detailTable, trigger.headerTable,
                          keyComparisons(trigger, QStringLiteral("d."), QStringLiteral("h."),
                                         collations)));
}

// The body that works on these tables: the plain one, or, where the key columns differ in
// collation, one that compares under the header column's collation. Throws the probe's failure
// when neither would work.
QString workingBody(TQuery &m, const TDeleteTrigger &trigger)
{
    try {
        probe(m, trigger, {});
        return bodyFor(trigger, {});
    } catch (const TDatabaseError &error) {
        if (error.code() != 1267)
            throw;
    }
    const TCollations collations = headerKeyCollations(m, trigger);
    probe(m, trigger, collations);
    return bodyFor(trigger, collations);
}

// Swaps an earlier form of ours for the present one while both tables are write-locked, so that
// no delete of the application's runs between the two statements. If the new form cannot be
// created, the earlier one is put back before the tables are unlocked; earlierFormInPlace then
// tells whether that worked.
void replaceUnderLock(TQuery &m, const TDeleteTrigger &trigger, const TExistingTrigger &existing,
                      const QString &body, bool &earlierFormInPlace)
{
    earlierFormInPlace = true;
    executeStatement(m, QStringLiteral("LOCK TABLES %1 WRITE, %2 WRITE")
                            .arg(trigger.headerTable, trigger.detailTable));
    try {
        executeStatement(m, QStringLiteral("DROP TRIGGER ") + trigger.name);
        earlierFormInPlace = false;
        try {
            executeStatement(m, createStatement(trigger, trigger.timing, body));
        } catch (const TDatabaseError &) {
            earlierFormInPlace =
                tidyUp(m, createStatement(trigger, existing.timing, existing.statement));
            throw;
        }
    } catch (const TDatabaseError &) {
        tidyUp(m, QStringLiteral("UNLOCK TABLES"));
        throw;
    }
    executeStatement(m, QStringLiteral("UNLOCK TABLES"));
}

TPartOutcome foreignTrigger(const TDeleteTrigger &trigger)
{
    return TPartOutcome::notInOrder(QStringLiteral(
        "已有名为 %1 的触发器，但内容与本工具的不同，没有改动它；删除%2时清理 %3 的功能不能保证。"
        "请联系技术人员检查这个触发器。")
        .arg(trigger.name, trigger.what, trigger.detailTable));
}

TPartOutcome unreadableTrigger(const TDeleteTrigger &trigger)
{
    return TPartOutcome::notInOrder(QStringLiteral(
        "看不到触发器 %1 的内容（数据库账号没有 TRIGGER 权限），无法确认它是否正确。"
        "请数据库管理员为该账号授予 TRIGGER 权限后再点击校正。")
        .arg(trigger.name));
}

} // namespace

bool isQuietDuringRemoval(const QString &name, const QString &actionStatement)
{
    const TDeleteTrigger &trigger = cookbookTrigger();
    return name == trigger.name && !actionStatement.isNull()
        && canonicalWithoutCollations(actionStatement)
        == canonicalWithoutCollations(bodyFor(trigger, {}));
}

TPartOutcome settleTrigger(TQuery &m, const TDeleteTrigger &trigger)
{
    // Only a lost connection leaves here as an exception: it ends the whole run.
    const auto failed = [&m](const QString &what, const TDatabaseError &error) {
        if (!m.connection()->isConnected())
            throw error;
        return failedPart(what, error);
    };

    std::optional<TExistingTrigger> existing;
    try {
        existing = findTrigger(m, trigger);
    } catch (const TDatabaseError &error) {
        return failed(QStringLiteral("触发器 %1 没有检查").arg(trigger.name), error);
    }
    if (existing && existing->statement.isNull())
        return unreadableTrigger(trigger);
    if (existing && !isOurs(trigger, *existing))
        return foreignTrigger(trigger);

    QString body;
    try {
        body = workingBody(m, trigger);
    } catch (const TDatabaseError &error) {
        const QString what = existing
            ? QStringLiteral("触发器 %1 已存在，但它要做的删除在现有的表上无法执行，"
                             "配餐系统删除%2时可能出错")
            : QStringLiteral("触发器 %1 没有创建：它要做的删除在现有的表上无法执行，"
                             "创建它会使配餐系统删除%2时出错");
        return failed(what.arg(trigger.name, trigger.what), error);
    }

    if (!existing) {
        try {
            executeStatement(m, createStatement(trigger, trigger.timing, body));
        } catch (const TDatabaseError &error) {
            return failed(QStringLiteral("触发器 %1 没有创建").arg(trigger.name), error);
        }
        return TPartOutcome::changed(QStringLiteral("创建了触发器 %1").arg(trigger.name));
    }

    if (canonical(existing->statement) == canonical(body))
        return TPartOutcome::unchanged();

    bool earlierFormInPlace = true;
    try {
        replaceUnderLock(m, trigger, *existing, body, earlierFormInPlace);
    } catch (const TDatabaseError &error) {
        return failed(earlierFormInPlace
                          ? QStringLiteral("触发器 %1 没有更新，旧的版本保留不变").arg(trigger.name)
                          : QStringLiteral("触发器 %1 的旧版本已删除，新版本却没能创建，"
                                           "删除%2时不会再清理 %3")
                                .arg(trigger.name, trigger.what, trigger.detailTable),
                      error);
    }
    return TPartOutcome::changed(
        QStringLiteral("更新了触发器 %1（替换了旧的版本）").arg(trigger.name));
}
