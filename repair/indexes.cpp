#include "indexes.h"

#include "catalog.h"
#include "keymatch.h"
#include "servertraits.h"
#include "statements.h"
#include "triggerforms.h"

#include <optional>

const QList<TWantedIndex> &indexesTheTriggersNeed()
{
    static const QList<TWantedIndex> indexes{
        // The weekday too: the duplicate removal groups the headers, and judges each group,
        // from this index alone.
        {QStringLiteral("food_cookbook_a"), {QStringLiteral("sid"), QStringLiteral("BH")},
         QStringLiteral("menuhall_repair_sid_bh"), {QStringLiteral("weekday")}},
        {QStringLiteral("food_cookbook_b"), {QStringLiteral("sid"), QStringLiteral("bh")},
         QStringLiteral("menuhall_repair_sid_bh")},
        {QStringLiteral("food_m_b"), {QStringLiteral("bh")}, QStringLiteral("menuhall_repair_bh")},
    };
    return indexes;
}

namespace {

// Where the server cannot build an index with the table open to writes, it builds it by locking
// the table while it copies it: quick enough for the application's statements to wait for, up to
// about this many rows.
constexpr qlonglong mostRowsToLockForTheBuild = 20000;

QString indexColumns(const TWantedIndex &wanted)
{
    return wanted.builtColumns().join(QStringLiteral(", "));
}

// Built in place with the table open to reads and writes where the server can; the server
// refuses rather than lock the table when it cannot. Elsewhere the plain statement, which every
// server takes and which holds the table's writes for the build.
QString addIndexStatement(const TWantedIndex &wanted, bool online)
{
    return QStringLiteral("ALTER TABLE %1 ADD INDEX %2 (%3)%4")
        .arg(wanted.table, wanted.name, indexColumns(wanted),
             online ? QStringLiteral(", ALGORITHM=INPLACE, LOCK=NONE") : QString());
}

// The index with a prefix of each text column; a column of another type is taken whole.
TWantedIndex withTextPrefixes(TCatalog &catalog, const TWantedIndex &wanted)
{
    const QStringList texts = catalog.textColumns(wanted.table);
    TWantedIndex prefixed = wanted;
    for (QStringList *columns : {&prefixed.columns, &prefixed.carried}) {
        for (QString &column : *columns) {
            if (texts.contains(column, Qt::CaseInsensitive))
                column += QStringLiteral("(%1)").arg(keyPrefixCharacters);
        }
    }
    return prefixed;
}

// Failures that say the key is too long for the whole column: 1071 (too long a key), 1709 (a
// column too large for the table's row format), 1170 (a TEXT column needs a length).
bool needsAPrefix(int errorCode)
{
    return errorCode == 1071 || errorCode == 1709 || errorCode == 1170;
}

void addIndex(TQuery &m, TCatalog &catalog, const TWantedIndex &wanted, bool online)
{
    try {
        retryingLocks([&] { return executeStatement(m, addIndexStatement(wanted, online)); });
    } catch (const TDatabaseError &error) {
        if (!needsAPrefix(error.code()))
            throw;
        const TWantedIndex prefixed = withTextPrefixes(catalog, wanted);
        retryingLocks([&] { return executeStatement(m, addIndexStatement(prefixed, online)); });
    }
}

bool buildsOnline(const TServerTraits &server, const QString &engine)
{
    return server.buildsIndexesOnline() && sameName(engine, QStringLiteral("InnoDB"));
}

// A table too large to lock for the build: the technician is told why the application's deletes
// are slow, and the statement to run at a quiet time.
TPartOutcome leftForAQuietTime(const TWantedIndex &wanted, qlonglong rows)
{
    return TPartOutcome::notInOrder(advice::slowDeletes(), QStringLiteral(
        "没有为 %1 创建索引 %2：这台数据库服务器不能在配餐系统照常读写时为这张表（约 %3 行）"
        "建索引，建索引期间配餐系统的写入要等待。没有这个索引，配餐系统删除时要读遍整张 %1，"
        "会很慢，也可能互相等待。请技术人员在没人使用配餐系统时执行：%4")
        .arg(wanted.table, wanted.name, QString::number(rows), addIndexStatement(wanted, false)));
}

TPartOutcome indexNotAdded(TQuery &m, const TWantedIndex &wanted, const TDatabaseError &error)
{
    return partFailed(m, QStringLiteral("没有为 %1 创建索引 %2，配餐系统删除时会慢，也可能互相等待")
                             .arg(wanted.table, wanted.name), error);
}

TPartOutcome indexAdded(const TWantedIndex &wanted)
{
    return TPartOutcome::changed(QStringLiteral("创建了索引 %1（%2 的 %3）")
                                     .arg(wanted.name, wanted.table,
                                          wanted.builtColumns().join(QStringLiteral("、"))));
}

// The detail columns as the trigger's body compares them: those it compares as they are first,
// then the converted ones, as expressions or as our generated columns.
QStringList exactIndexParts(const TKeyMatch &match, bool asGeneratedColumns)
{
    QStringList plain;
    QStringList converted;
    for (int i = 0; i < match.columns.size(); ++i) {
        if (match.columns[i].indexServed)
            plain << match.keyColumns[i].toLower();
        else if (asGeneratedColumns)
            converted << exactColumnName(match.keyColumns[i]);
        else
            converted << QStringLiteral("(") + match.columns[i].detailSide + QStringLiteral(")");
    }
    return plain + converted;
}

TKeyMatch bodyMatch(TCatalog &catalog, const TDeleteTrigger &trigger)
{
    return keyMatch(trigger.keyColumns, catalog.columnTypes(trigger.headerTable),
                    catalog.columnTypes(trigger.detailTable), {}, QStringLiteral("old."));
}

// MySQL: the index on the converted keys as expressions, which it adds only with the table's
// writes held.
TPartOutcome addExpressionIndex(TQuery &m, TCatalog &catalog, TWantedIndex &wanted,
                                const TKeyMatch &match)
{
    if (!match.exactFormIndexable())
        return TPartOutcome::unchanged();
    wanted.columns = exactIndexParts(match, false);
    const qlonglong rows = catalog.approximateRows(wanted.table);
    if (rows > mostRowsToLockForTheBuild)
        return leftForAQuietTime(wanted, rows);
    retryingLocks([&] {
        return executeStatement(m, addIndexStatement(wanted, false)
                                       + QStringLiteral(", LOCK=SHARED"));
    });
    return indexAdded(wanted);
}

// MariaDB: the converted keys in generated columns of ours, which take no room and no writes of
// their own, and the index on them, both built with the table open to reads and writes (InnoDB
// does that for a virtual column and for an index on it, in two statements, not in one). The
// columns go again where their index could not be built.
TPartOutcome addGeneratedColumnIndex(TQuery &m, TCatalog &catalog, TWantedIndex &wanted,
                                     const TKeyMatch &match)
{
    const std::optional<QList<std::pair<QString, QString>>> toAdd = match.exactColumnsToAdd();
    if (!toAdd)
        return TPartOutcome::unchanged();
    wanted.columns = exactIndexParts(match, true);
    QStringList added;
    try {
        for (const auto &[column, definition] : *toAdd) {
            retryingLocks([&] {
                return executeStatement(m, QStringLiteral(
                    "ALTER TABLE %1 ADD COLUMN %2 %3, ALGORITHM=INPLACE, LOCK=NONE")
                    .arg(wanted.table, column, definition));
            });
            added << column;
        }
        addIndex(m, catalog, wanted, true);
    } catch (const TDatabaseError &) {
        for (const QString &column : added) {
            tidyUp(m, QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(wanted.table, column));
        }
        throw;
    }
    return indexAdded(wanted);
}

// Whether the exact index is there and serves the trigger's body: the plain index on the detail
// keys would then serve nothing.
bool servedByTheExactIndex(TCatalog &catalog, const TDeleteTrigger &trigger)
{
    return catalog.hasIndexNamed(trigger.detailTable, exactIndexName)
        && !bodyMatch(catalog, trigger).unservedColumns().isEmpty();
}

} // namespace

TPartOutcome addExactIndex(TQuery &m, const TServerTraits &server, const TDeleteTrigger &trigger)
{
    if (!server.indexesExpressions() && !server.indexesInvisibleColumns())
        return TPartOutcome::unchanged();
    TCatalog catalog(m);
    TWantedIndex wanted{trigger.detailTable, {}, exactIndexName};
    try {
        const TKeyMatch match = bodyMatch(catalog, trigger);
        if (match.unservedColumns().isEmpty()
            || !sameName(catalog.engine(trigger.detailTable).value_or(QString()),
                         QStringLiteral("InnoDB"))
            || catalog.hasIndexNamed(trigger.detailTable, exactIndexName)) {
            return TPartOutcome::unchanged();
        }
        if (server.indexesExpressions())
            return addExpressionIndex(m, catalog, wanted, match);
        return addGeneratedColumnIndex(m, catalog, wanted, match);
    } catch (const TDatabaseError &error) {
        return indexNotAdded(m, wanted, error);
    }
}

TPartOutcome addMissingIndex(TQuery &m, const TServerTraits &server, const TWantedIndex &wanted)
{
    TCatalog catalog(m);
    try {
        // A missing table is the triggers' part to tell; a view has no index of its own.
        const std::optional<QString> engine = catalog.engine(wanted.table);
        if (!engine || engine->isEmpty()
            || catalog.hasIndexBeginningWith(wanted.table, wanted.columns)) {
            return TPartOutcome::unchanged();
        }
        for (const TDeleteTrigger *trigger : {&cookbookTrigger(), &menuTrigger()}) {
            if (sameName(trigger->detailTable, wanted.table)
                && servedByTheExactIndex(catalog, *trigger)) {
                return TPartOutcome::unchanged();
            }
        }
        const bool online = buildsOnline(server, *engine);
        if (!online) {
            const qlonglong rows = catalog.approximateRows(wanted.table);
            if (rows > mostRowsToLockForTheBuild)
                return leftForAQuietTime(wanted, rows);
        }
        addIndex(m, catalog, wanted, online);
    } catch (const TDatabaseError &error) {
        return indexNotAdded(m, wanted, error);
    }
    return indexAdded(wanted);
}
