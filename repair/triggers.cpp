#include "triggers.h"

#include "connection.h"
#include "databaseerror.h"
#include "servertraits.h"
#include "statements.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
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
        true,
        QStringLiteral("BEGIN IF ") + removingDuplicatesVariable
            + QStringLiteral(" IS NULL THEN IF NOT EXISTS (SELECT 1 FROM food_cookbook_a WHERE "
                             "BH = old.BH AND sid = old.sid AND %2 <> old.%2) THEN DELETE FROM "
                             "food_cookbook_b WHERE %1; END IF; END IF; END"),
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
        false,
        QStringLiteral("BEGIN  delete from food_m_b where %1; END"),
    };
    return trigger;
}

namespace {

// Trigger bodies compared as the server keeps them: case and white space do not count.
QString canonical(const QString &sql)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return sql.toLower().remove(space);
}

// Matches the bodies made from a template whatever their key comparisons, so that a form of
// ours written for other column types is still recognised as ours.
bool madeFromTemplate(const QString &statement, const QString &bodyTemplate)
{
    static const QRegularExpression placeholder(QStringLiteral("%[12]"));
    const QStringList around = canonical(bodyTemplate).split(placeholder);
    QStringList escaped;
    for (const QString &part : around)
        escaped << QRegularExpression::escape(part);
    const QRegularExpression body(QStringLiteral("^") + escaped.join(QStringLiteral(".+"))
                                  + QStringLiteral("$"));
    return body.match(canonical(statement)).hasMatch();
}

bool isOurBody(const TDeleteTrigger &trigger, const QString &statement)
{
    if (statement.isNull())
        return false;
    if (madeFromTemplate(statement, trigger.bodyTemplate))
        return true;
    for (const QString &earlier : trigger.earlierBodies) {
        if (canonical(statement) == canonical(earlier))
            return true;
    }
    return false;
}

bool isOnItsPlace(const TDeleteTrigger &trigger, const TExistingTrigger &existing)
{
    return existing.timing.compare(trigger.timing, Qt::CaseInsensitive) == 0
        && existing.event.compare(QLatin1String("DELETE"), Qt::CaseInsensitive) == 0
        && existing.table.compare(trigger.headerTable, Qt::CaseInsensitive) == 0;
}

TExistingTrigger existingFrom(const QSqlRecord &row)
{
    return TExistingTrigger{row.value(0).toString(), row.value(1).toString(),
                            row.value(2).toString(), row.value(3).toString(),
                            row.isNull(4) ? QString() : row.value(4).toString(),
                            row.value(5).toString()};
}

const QString triggerColumns = QStringLiteral(
    "SELECT TRIGGER_NAME, ACTION_TIMING, EVENT_MANIPULATION, EVENT_OBJECT_TABLE, "
    "ACTION_STATEMENT, DEFINER FROM information_schema.TRIGGERS ");

// Looked up by name, the server reads the triggers of every table: only for the rare trigger
// of ours that is not where it belongs.
std::optional<TExistingTrigger> triggerNamed(TQuery &m, const QString &name)
{
    const QList<QSqlRecord> rows = queryRows(m, triggerColumns + QStringLiteral(
        "WHERE TRIGGER_SCHEMA = DATABASE() AND TRIGGER_NAME = ?"), {name});
    if (rows.isEmpty())
        return std::nullopt;
    return existingFrom(rows.first());
}

std::optional<TExistingTrigger> findIn(const QList<TExistingTrigger> &triggers,
                                       const QString &name)
{
    for (const TExistingTrigger &trigger : triggers) {
        if (trigger.name.compare(name, Qt::CaseInsensitive) == 0)
            return trigger;
    }
    return std::nullopt;
}

// Only names the server itself gives are written into statements, and only plain ones.
bool isPlainName(const QString &name)
{
    static const QRegularExpression plainName(QStringLiteral("^\\w+$"));
    return plainName.match(name).hasMatch();
}

// A key column's type as the server describes it.
struct TColumnType
{
    QString dataType;
    QString charset;   // empty for columns that hold no text
    QString collation;

    bool holdsText() const { return !charset.isEmpty(); }
    bool holdsBytes() const
    {
        static const QSet<QString> binaryTypes{
            QStringLiteral("binary"), QStringLiteral("varbinary"), QStringLiteral("tinyblob"),
            QStringLiteral("blob"), QStringLiteral("mediumblob"), QStringLiteral("longblob")};
        return binaryTypes.contains(dataType.toLower());
    }
};

// Column (lower case) -> type, for one table; empty when the table is missing.
QHash<QString, TColumnType> columnTypes(TQuery &m, const QString &table)
{
    QHash<QString, TColumnType> types;
    const QList<QSqlRecord> rows = queryRows(m, QStringLiteral(
        "SELECT COLUMN_NAME, DATA_TYPE, CHARACTER_SET_NAME, COLLATION_NAME "
        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%1'")
        .arg(table));
    for (const QSqlRecord &row : rows) {
        TColumnType type{row.value(1).toString(), row.value(2).toString(),
                         row.value(3).toString()};
        if (!isPlainName(type.charset) || !isPlainName(type.collation)) {
            type.charset.clear();
            type.collation.clear();
        }
        types.insert(row.value(0).toString().toLower(), type);
    }
    return types;
}

// A detail column converted to the terms in which the header column compares.
QString inHeaderTerms(const QString &detail, const std::optional<TColumnType> &detailType,
                      const std::optional<TColumnType> &headerType)
{
    if (!detailType || !headerType)
        return detail; // the probe tells what is missing
    if (headerType->holdsText()) {
        const QString collated = QStringLiteral(" COLLATE ") + headerType->collation;
        if (detailType->holdsText() && detailType->charset == headerType->charset) {
            return detailType->collation == headerType->collation ? detail
                                                                  : detail + collated;
        }
        const QString text = detailType->holdsText() || detailType->holdsBytes()
            ? detail
            : QStringLiteral("CAST(%1 AS CHAR)").arg(detail);
        return QStringLiteral("CONVERT(%1 USING %2)").arg(text, headerType->charset) + collated;
    }
    if (headerType->holdsBytes() && (detailType->holdsText() || !detailType->holdsBytes()))
        return QStringLiteral("CAST(%1 AS BINARY)").arg(detail);
    // Numbers, dates: the server compares a detail of another type in the header's terms.
    return detail;
}

// How detail rows are matched to a header, key column by key column: the detail side in the
// header's terms, and the header column.
struct TKeyMatch
{
    QStringList detailSides;
    QStringList headerSides;

    QString condition() const
    {
        QStringList comparisons;
        for (int i = 0; i < detailSides.size(); ++i)
            comparisons << detailSides[i] + QStringLiteral(" = ") + headerSides[i];
        return comparisons.join(QStringLiteral(" AND "));
    }
    // The detail sides against the header's values, bound in key column order.
    QString againstValues() const
    {
        return detailSides.join(QStringLiteral(" = ? AND ")) + QStringLiteral(" = ?");
    }
};

TKeyMatch keyMatch(const TDeleteTrigger &trigger, const QHash<QString, TColumnType> &headerTypes,
                   const QHash<QString, TColumnType> &detailTypes, const QString &detailPrefix,
                   const QString &headerPrefix)
{
    const auto typeOf = [](const QHash<QString, TColumnType> &types, const QString &column) {
        const auto found = types.constFind(column.toLower());
        return found == types.cend() ? std::nullopt : std::optional<TColumnType>(*found);
    };
    TKeyMatch match;
    for (const QString &column : trigger.keyColumns) {
        match.detailSides << inHeaderTerms(detailPrefix + column.toLower(),
                                           typeOf(detailTypes, column),
                                           typeOf(headerTypes, column));
        match.headerSides << headerPrefix + column;
    }
    return match;
}

// A delete trigger on the trigger's header table, under any of the names and timings a swap
// uses.
QString createStatement(const TDeleteTrigger &trigger, const QString &name, const QString &timing,
                        const QString &body, const QString &verb = QStringLiteral("CREATE"))
{
    return QStringLiteral("%1 TRIGGER %2 %3 DELETE ON %4 FOR EACH ROW %5")
        .arg(verb, name, timing, trigger.headerTable, body);
}

// Prepares the comparisons and the delete that the trigger body makes, on the tables as they
// are and with this account's rights: the server raises what it would raise at delete time
// (1146, 1054, 1267, 1142) without touching a row.
void probe(TQuery &m, const TDeleteTrigger &trigger, const TKeyMatch &match)
{
    queryRows(m, QStringLiteral("EXPLAIN DELETE d FROM %1 d INNER JOIN %2 h ON %3")
                     .arg(trigger.detailTable, trigger.headerTable, match.condition()));
}

struct TSwapFailure
{
    TDatabaseError error;
    bool earlierFormInPlace;
    // The earlier form is gone and the present one does its work under the swap name.
    bool spareWorking = false;
};

// Replaces a trigger of ours by the present form in one statement (MariaDB): the table is
// never without it, whatever becomes of this program.
void replaceInOneStatement(TQuery &m, const TDeleteTrigger &trigger, const QString &body)
{
    try {
        retryingLocks([&] {
            return executeStatement(m, createStatement(trigger, trigger.name, trigger.timing, body,
                                                       QStringLiteral("CREATE OR REPLACE")));
        });
    } catch (const TDatabaseError &error) {
        throw TSwapFailure{error, true};
    }
}

// The second half of a swap, with the present form already working under the swap name: the
// earlier form goes, the present one takes its name, and the spare goes. Cut short anywhere,
// one of them is there; the next run finishes.
void dropOldThenCreate(TQuery &m, const TDeleteTrigger &trigger, bool earlierThere,
                       const QString &body)
{
    const auto run = [&m](const QString &sql) {
        retryingLocks([&] { return executeStatement(m, sql); });
    };
    if (earlierThere) {
        try {
            run(QStringLiteral("DROP TRIGGER ") + trigger.name);
        } catch (const TDatabaseError &error) {
            throw TSwapFailure{error, true};
        }
    }
    try {
        run(createStatement(trigger, trigger.name, trigger.timing, body));
    } catch (const TDatabaseError &error) {
        throw TSwapFailure{error, false, true};
    }
    try {
        run(QStringLiteral("DROP TRIGGER ") + trigger.swapName());
    } catch (const TDatabaseError &) {
        // Both forms in place do what one does; the next run drops the spare one.
    }
}

// The present form is made under the swap name first, in spareTiming: beside the earlier form
// where the server allows two triggers for one event (MySQL 5.7.2+), in the other timing of the
// event where it keeps one per timing (MySQL before 5.7.2). The earlier form goes only then: at
// every moment one of them is there. A swap that was cut short leaves the present form under
// the swap name, which the next run finishes. (On tables that cannot undo, a BEFORE form's work
// would stay if the row's delete then failed; that is no worse than the menu trigger, which is
// BEFORE by design, and a table left with no cascading trigger by a tool that was killed is far
// worse.)
void replaceThroughASpare(TQuery &m, const TDeleteTrigger &trigger, const QString &spareTiming,
                          const QString &spareBody, const QString &body, bool haveSwap)
{
    if (!haveSwap) {
        try {
            retryingLocks([&] {
                return executeStatement(
                    m, createStatement(trigger, trigger.swapName(), spareTiming, spareBody));
            });
        } catch (const TDatabaseError &error) {
            throw TSwapFailure{error, true};
        }
    }
    dropOldThenCreate(m, trigger, true, body);
}

// Elsewhere (MySQL before 5.7.2) both tables are write-locked around the drop and the create,
// so that no delete of the application's runs between the two statements. If the new form
// cannot be created, the earlier one is put back before the tables are unlocked.
void replaceUnderLock(TQuery &m, const TDeleteTrigger &trigger, const TExistingTrigger &existing,
                      const QString &body)
{
    try {
        retryingLocks([&] {
            return executeStatement(m, QStringLiteral("LOCK TABLES %1 WRITE, %2 WRITE")
                                           .arg(trigger.headerTable, trigger.detailTable));
        });
    } catch (const TDatabaseError &error) {
        throw TSwapFailure{error, true};
    }
    bool earlierFormInPlace = true;
    try {
        executeStatement(m, QStringLiteral("DROP TRIGGER ") + trigger.name);
        earlierFormInPlace = false;
        try {
            executeStatement(m, createStatement(trigger, trigger.name, trigger.timing, body));
        } catch (const TDatabaseError &) {
            earlierFormInPlace = tidyUp(m, createStatement(trigger, trigger.name, existing.timing,
                                                           existing.statement));
            throw;
        }
    } catch (const TDatabaseError &error) {
        tidyUp(m, QStringLiteral("UNLOCK TABLES"));
        throw TSwapFailure{error, earlierFormInPlace};
    }
    executeStatement(m, QStringLiteral("UNLOCK TABLES"));
}

void replace(TQuery &m, const TDeleteTrigger &trigger, const TServerTraits &server,
             const TExistingTrigger &existing, const QString &body, bool haveSwap,
             const std::optional<QString> &spareBody)
{
    if (server.allowsSeveralTriggersPerEvent() && !server.canReplaceTriggerInOneStatement()) {
        replaceThroughASpare(m, trigger, trigger.timing, body, body, haveSwap);
        return;
    }
    if (!server.canReplaceTriggerInOneStatement() && spareBody) {
        replaceThroughASpare(m, trigger, trigger.otherTiming(), *spareBody, body, haveSwap);
        return;
    }
    if (server.canReplaceTriggerInOneStatement())
        replaceInOneStatement(m, trigger, body);
    else
        replaceUnderLock(m, trigger, existing, body);
    // The spare form a cut-short swap left behind.
    if (haveSwap)
        tidyUp(m, QStringLiteral("DROP TRIGGER ") + trigger.swapName());
}

bool tablesCanUndo(TQuery &m, const TDeleteTrigger &trigger)
{
    for (const QString &table : {trigger.headerTable, trigger.detailTable}) {
        if (!undoesChanges(tableEngine(m, table).value_or(QString())))
            return false;
    }
    return true;
}

// Whether a trigger is the present form of ours under the swap name, for its own timing or
// the other one, as a swap that was cut short leaves it.
bool isOurSpare(const TDeleteTrigger &trigger, const TExistingTrigger &existing)
{
    if (existing.name.compare(trigger.swapName(), Qt::CaseInsensitive) != 0
        || existing.event.compare(QLatin1String("DELETE"), Qt::CaseInsensitive) != 0
        || existing.statement.isNull()) {
        return false;
    }
    if (existing.timing.compare(trigger.timing, Qt::CaseInsensitive) == 0)
        return madeFromTemplate(existing.statement, trigger.bodyTemplate);
    return existing.timing.compare(trigger.otherTiming(), Qt::CaseInsensitive) == 0
        && madeFromTemplate(existing.statement, trigger.otherTimingBodyTemplate);
}

// The present form for the other timing of the event, for a swap on a server that keeps one
// trigger per timing: only where no other trigger has that timing and the header table's
// primary key is one column.
std::optional<QString> otherTimingBody(TQuery &m, const TDeleteTrigger &trigger,
                                       const QList<TExistingTrigger> &onTable,
                                       const QString &belongs)
{
    for (const TExistingTrigger &other : onTable) {
        if (other.event.compare(QLatin1String("DELETE"), Qt::CaseInsensitive) == 0
            && other.timing.compare(trigger.otherTiming(), Qt::CaseInsensitive) == 0
            && !isOurSpare(trigger, other)) {
            return std::nullopt;
        }
    }
    QString body = trigger.otherTimingBodyTemplate.arg(belongs);
    if (!body.contains(QLatin1String("%2")))
        return body;
    QStringList key;
    const QList<QSqlRecord> rows = queryRows(
        m, QStringLiteral("SHOW KEYS FROM %1 WHERE Key_name = 'PRIMARY'").arg(trigger.headerTable));
    for (const QSqlRecord &row : rows)
        key << row.value(QStringLiteral("Column_name")).toString();
    if (key.size() != 1 || !isPlainName(key.first()))
        return std::nullopt;
    return body.arg(key.first());
}

// What a failed swap left, in Chinese.
QString swapFailed(const TDeleteTrigger &trigger, const TSwapFailure &failure, bool created)
{
    if (failure.spareWorking) {
        return QStringLiteral("触发器 %1 没有全部更新：新的版本暂时以 %2 的名字起作用，请再点击校正")
            .arg(trigger.name, trigger.swapName());
    }
    if (created)
        return QStringLiteral("触发器 %1 没有创建").arg(trigger.name);
    return failure.earlierFormInPlace
        ? QStringLiteral("触发器 %1 没有更新，旧的版本保留不变").arg(trigger.name)
        : QStringLiteral("触发器 %1 的旧版本已删除，新版本却没能创建，删除%2时不会再清理 %3")
              .arg(trigger.name, trigger.what, trigger.detailTable);
}

qlonglong count(TQuery &m, const QString &sql, const QVariantList &values = {})
{
    return queryRows(m, sql, values).first().value(0).toLongLong();
}

enum class TTrial { Worked, WrongDetails, NothingToTry };

// The application's own delete of one real header that has details, in a transaction that is
// undone whatever happens: it must raise nothing and take exactly that header's details, or
// none while a duplicate of the header stays. Throws the server's failure.
TTrial tryApplicationDelete(TQuery &m, const TDeleteTrigger &trigger, const TKeyMatch &match)
{
    const QString headerKeys = trigger.keyColumns.join(QStringLiteral(" = ? AND "))
        + QStringLiteral(" = ?");
    const QList<QSqlRecord> candidates = queryRows(m, QStringLiteral(
        "SELECT DISTINCT %1 FROM %2 d INNER JOIN %3 h ON %4 LIMIT 5")
        .arg(match.headerSides.join(QStringLiteral(", ")), trigger.detailTable,
             trigger.headerTable, match.condition()));
    if (candidates.isEmpty())
        return TTrial::NothingToTry;

    // A header without a duplicate shows the most: its details must go.
    QVariantList keys;
    qlonglong headersOfKeys = 0;
    for (const QSqlRecord &candidate : candidates) {
        keys.clear();
        for (int i = 0; i < trigger.keyColumns.size(); ++i)
            keys << candidate.value(i);
        headersOfKeys = count(m, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2")
                                     .arg(trigger.headerTable, headerKeys), keys);
        if (headersOfKeys == 1)
            break;
    }
    const QString allDetails = QStringLiteral("SELECT COUNT(*) FROM %1").arg(trigger.detailTable);
    const QString ownDetails = QStringLiteral("SELECT COUNT(*) FROM %1 d WHERE %2")
                                   .arg(trigger.detailTable, match.againstValues());

    executeStatement(m, QStringLiteral("START TRANSACTION"));
    try {
        const qlonglong detailsBefore = count(m, allDetails);
        const qlonglong ownBefore = count(m, ownDetails, keys);
        const bool keeps = trigger.keepsDetailsOfDuplicates && headersOfKeys > 1;
        executeStatement(m, QStringLiteral("DELETE FROM %1 WHERE %2 LIMIT 1")
                                .arg(trigger.headerTable, headerKeys), keys);
        const qlonglong gone = detailsBefore - count(m, allDetails);
        const qlonglong ownGone = ownBefore - count(m, ownDetails, keys);
        executeStatement(m, QStringLiteral("ROLLBACK"));
        const qlonglong expected = keeps ? 0 : ownBefore;
        return gone == expected && ownGone == expected ? TTrial::Worked : TTrial::WrongDetails;
    } catch (const TDatabaseError &) {
        tidyUp(m, QStringLiteral("ROLLBACK"));
        throw;
    }
}

TPartOutcome foreignTrigger(const TDeleteTrigger &trigger)
{
    return TPartOutcome::notInOrder(QStringLiteral(
        "已有名为 %1 的触发器，但内容与本工具的不同，没有改动它；删除%2时清理 %3 的功能不能保证。"
        "请联系技术人员检查这个触发器。")
        .arg(trigger.name, trigger.what, trigger.detailTable));
}

TPartOutcome misplacedTrigger(const TDeleteTrigger &trigger, const TExistingTrigger &existing)
{
    return TPartOutcome::notInOrder(QStringLiteral(
        "已有名为 %1 的触发器，内容与本工具的相同，但它建在表 %2 的 %3 %4 上，"
        "而不是 %5 的 %6 DELETE 上，没有改动它；删除%7时清理 %8 的功能不能保证。"
        "请联系技术人员检查这个触发器。")
        .arg(trigger.name, existing.table, existing.timing, existing.event, trigger.headerTable,
             trigger.timing, trigger.what, trigger.detailTable));
}

TPartOutcome unreadableTrigger(const TDeleteTrigger &trigger)
{
    return TPartOutcome::notInOrder(QStringLiteral(
        "看不到触发器 %1 的内容（数据库账号没有 TRIGGER 权限），无法确认它是否正确。"
        "请数据库管理员为该账号授予 TRIGGER 权限后再点击校正。")
        .arg(trigger.name));
}

TPartOutcome wrongDetails(const TDeleteTrigger &trigger)
{
    return TPartOutcome::notInOrder(QStringLiteral(
        "有了触发器 %1，试着删除一条有明细的%2时（已撤销），%3 里删掉的明细与该%2的不符。"
        "请联系技术人员检查 %3 和它上面的触发器。")
        .arg(trigger.name, trigger.what, trigger.detailTable));
}

// Failures of the accounts behind a trigger: the one it runs as is gone or lacks a right.
bool isDefinerFailure(const TDatabaseError &error)
{
    return error.code() == 1449 || error.code() == 1142 || error.code() == 1143;
}

} // namespace

QList<TExistingTrigger> triggersOn(TQuery &m, const QString &table)
{
    // The server answers this from the named table's triggers alone.
    QList<TExistingTrigger> triggers;
    for (const QSqlRecord &row : queryRows(m, triggerColumns + QStringLiteral(
             "WHERE EVENT_OBJECT_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = '%1' "
             "ORDER BY TRIGGER_NAME").arg(table))) {
        triggers << existingFrom(row);
    }
    return triggers;
}

bool isQuietDuringRemoval(const TExistingTrigger &existing)
{
    const TDeleteTrigger &trigger = cookbookTrigger();
    return (existing.name.compare(trigger.name, Qt::CaseInsensitive) == 0
            && isOnItsPlace(trigger, existing) && !existing.statement.isNull()
            && madeFromTemplate(existing.statement, trigger.bodyTemplate))
        || isOurSpare(trigger, existing);
}

bool isEarlierCookbookForm(const TExistingTrigger &existing)
{
    const TDeleteTrigger &trigger = cookbookTrigger();
    return (existing.name.compare(trigger.name, Qt::CaseInsensitive) == 0
            || existing.name.compare(trigger.swapName(), Qt::CaseInsensitive) == 0)
        && isOurBody(trigger, existing.statement)
        && !madeFromTemplate(existing.statement, trigger.bodyTemplate);
}

QString detailBelongsToHeader(TQuery &m, const TDeleteTrigger &trigger,
                              const QString &detailPrefix, const QString &headerPrefix)
{
    return keyMatch(trigger, columnTypes(m, trigger.headerTable),
                    columnTypes(m, trigger.detailTable), detailPrefix, headerPrefix)
        .condition();
}

TPartOutcome settleTrigger(TQuery &m, const TDeleteTrigger &trigger, const TServerTraits &server)
{
    // Only a lost connection leaves here as an exception: it ends the whole run.
    const auto failed = [&m](const QString &what, const TDatabaseError &error) {
        if (!m.connection()->isConnected())
            throw error;
        return failedPart(what, error);
    };

    QList<TExistingTrigger> onTable;
    QString belongs;
    TKeyMatch tableMatch;
    try {
        onTable = triggersOn(m, trigger.headerTable);
        const auto types = columnTypes(m, trigger.headerTable);
        const auto detailTypes = columnTypes(m, trigger.detailTable);
        belongs = keyMatch(trigger, types, detailTypes, {}, QStringLiteral("old.")).condition();
        tableMatch = keyMatch(trigger, types, detailTypes, QStringLiteral("d."),
                              QStringLiteral("h."));
    } catch (const TDatabaseError &error) {
        return failed(QStringLiteral("触发器 %1 没有检查").arg(trigger.name), error);
    }
    std::optional<TExistingTrigger> existing = findIn(onTable, trigger.name);
    const std::optional<TExistingTrigger> swap = findIn(onTable, trigger.swapName());
    const bool haveSwap = swap && isOurSpare(trigger, *swap);

    if (existing && existing->statement.isNull())
        return unreadableTrigger(trigger);
    if (existing && !(isOnItsPlace(trigger, *existing) && isOurBody(trigger, existing->statement)))
        return foreignTrigger(trigger);

    const QString body = trigger.bodyTemplate.arg(belongs);
    std::optional<QString> spareBody;
    try {
        probe(m, trigger, tableMatch);
        if (!server.allowsSeveralTriggersPerEvent() && !server.canReplaceTriggerInOneStatement())
            spareBody = otherTimingBody(m, trigger, onTable, belongs);
    } catch (const TDatabaseError &error) {
        const QString what = existing
            ? QStringLiteral("触发器 %1 已存在，但它要做的删除在现有的表上无法执行，"
                             "配餐系统删除%2时可能出错")
            : QStringLiteral("触发器 %1 没有创建：它要做的删除在现有的表上无法执行，"
                             "创建它会使配餐系统删除%2时出错");
        return failed(what.arg(trigger.name, trigger.what), error);
    }

    QString done;
    const auto bringToPresentForm = [&](const QString &doneText) -> std::optional<TPartOutcome> {
        try {
            replace(m, trigger, server, *existing, body, haveSwap, spareBody);
        } catch (const TSwapFailure &failure) {
            return failed(swapFailed(trigger, failure, false), failure.error);
        }
        done = doneText;
        return std::nullopt;
    };

    if (!existing) {
        try {
            if (haveSwap) {
                // A swap that was cut short after the earlier form went: finish it.
                dropOldThenCreate(m, trigger, false, body);
            } else {
                retryingLocks([&] {
                    return executeStatement(
                        m, createStatement(trigger, trigger.name, trigger.timing, body));
                });
            }
            done = QStringLiteral("创建了触发器 %1").arg(trigger.name);
        } catch (const TSwapFailure &failure) {
            return failed(swapFailed(trigger, failure, true), failure.error);
        } catch (const TDatabaseError &error) {
            // Another copy of this program may have made it a moment ago: look again.
            if (error.code() != 1359)
                return failed(QStringLiteral("触发器 %1 没有创建").arg(trigger.name), error);
            try {
                existing = triggerNamed(m, trigger.name);
            } catch (const TDatabaseError &lookup) {
                return failed(QStringLiteral("触发器 %1 没有检查").arg(trigger.name), lookup);
            }
            if (!existing)
                return failed(QStringLiteral("触发器 %1 没有创建").arg(trigger.name), error);
            if (isOurBody(trigger, existing->statement) && !isOnItsPlace(trigger, *existing))
                return misplacedTrigger(trigger, *existing);
            if (canonical(existing->statement) != canonical(body))
                return foreignTrigger(trigger);
        }
    } else if (canonical(existing->statement) != canonical(body)) {
        if (const auto failure = bringToPresentForm(
                QStringLiteral("更新了触发器 %1（替换了旧的版本）").arg(trigger.name))) {
            return *failure;
        }
    } else if (haveSwap) {
        tidyUp(m, QStringLiteral("DROP TRIGGER ") + trigger.swapName());
    }

    // In order only once the application's delete works with it. One that this run created
    // and that fails the trial goes again: before the run, the application's deletes worked.
    const bool created = !done.isEmpty() && !existing;
    const auto notWorking = [&](TPartOutcome outcome) {
        if (created && tidyUp(m, QStringLiteral("DROP TRIGGER ") + trigger.name)) {
            outcome.problem = QStringLiteral("触发器 %1 没有创建（已创建又删除）：").arg(trigger.name)
                + outcome.problem;
        } else {
            outcome.done = done;
        }
        return outcome;
    };
    TTrial trial = TTrial::NothingToTry;
    try {
        if (!tablesCanUndo(m, trigger))
            return TPartOutcome::changed(done);
        try {
            trial = retryingLocks([&] { return tryApplicationDelete(m, trigger, tableMatch); });
        } catch (const TDatabaseError &error) {
            // Ours, run as an account that is gone or lacks a right: made anew as ours.
            if (!existing || !done.isEmpty() || !isDefinerFailure(error))
                throw;
            if (const auto failure = bringToPresentForm(QStringLiteral(
                    "更新了触发器 %1（原来的定义者 %2 无法执行它）").arg(trigger.name, existing->definer))) {
                return *failure;
            }
            trial = retryingLocks([&] { return tryApplicationDelete(m, trigger, tableMatch); });
        }
    } catch (const TDatabaseError &error) {
        return notWorking(failed(QStringLiteral("有了触发器 %1，配餐系统删除%2时会出错（试删除已撤销）")
                                     .arg(trigger.name, trigger.what), error));
    }
    if (trial == TTrial::WrongDetails)
        return notWorking(wrongDetails(trigger));
    return TPartOutcome::changed(done);
}
