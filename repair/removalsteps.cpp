#include "removalsteps.h"

#include "catalog.h"
#include "record.h"
#include "removalcopy.h"
#include "removaljudge.h"
#include "servererrors.h"
#include "sql/removalstatements.h"
#include "sql/sessionstatements.h"
#include "statements.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <limits>
#include <optional>

using namespace removalSql;
using namespace sessionSql;

namespace {

// Failures that say the groups do not fit in memory: a text column that the MEMORY engine cannot
// hold, more groups than the memory allowance, or no such engine here.
bool groupsNeedADisk(int errorCode)
{
    using namespace serverError;
    return errorCode == engineWithoutFeature || errorCode == tooManyRows
        || errorCode == unknownEngine || errorCode == engineDisabled;
}

// Key values in one delete by key: fewer than MariaDB's in_predicate_conversion_threshold (1000
// by default), at which a list of values becomes a subquery that its plan may reach by reading
// the whole table.
constexpr qlonglong mostValuesPerDelete = 500;

// A list of keys alone is taken by key where it is a small share of the table: MariaDB's plan
// reads the whole table for one of a fifth of it (on 1,000 headers; a larger share on more), and
// MySQL's for more than a quarter. The lists are kept to a fiftieth of the headers as the server
// estimates them, a tenth of that share, which leaves room for the table to halve under the
// removal and for an estimate a few times too large; below this many keys a list, the delete
// reaches the keys from their groups instead.
constexpr qlonglong headersPerListedKey = 50;
constexpr qlonglong fewestListedKeys = 10;

// A key's value as the statement names it: an integer as its digits, which no value can turn
// into anything but a number, so that a delete of integer keys goes as plain text rather than
// being prepared with hundreds of values bound and then closed; any other value is bound.
QString keyValue(const QVariant &value, QVariantList &bound)
{
    switch (value.metaType().id()) {
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    default:
        bound << value;
        return QStringLiteral("?");
    }
}

// One row's key as the delete lists it, its values as keyValue() names them.
QString listedKey(const QVariantList &row, const THeaderRow &layout, QVariantList &bound)
{
    Q_ASSERT(row.size() == layout.size() && layout.keyColumns > 0);
    QStringList values;
    for (qsizetype k = layout.key(); k < layout.size(); ++k)
        values << keyValue(row.at(k), bound);
    return layout.keyColumns == 1 ? values.first()
                           : QLatin1Char('(') + values.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Deletes the headers of these rows by key: what the step has read and kept, and nothing else.
int deleteByKey(TQuery &m, const TRemovalWay &way, const QList<QVariantList> &rows,
                const THeaderRow &layout)
{
    int removed = 0;
    for (qsizetype from = 0; from < rows.size(); from += way.keysPerDelete) {
        const qsizetype count = std::min<qsizetype>(way.keysPerDelete, rows.size() - from);
        QVariantList bound;
        QStringList keys;
        keys.reserve(count);
        qlonglong firstGroup = std::numeric_limits<qlonglong>::max(), lastGroup = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const QVariantList &row = rows.at(i);
            const qlonglong group = row.at(layout.group()).toLongLong();
            firstGroup = std::min(firstGroup, group);
            lastGroup = std::max(lastGroup, group);
            keys << listedKey(row, layout, bound);
        }
        removed += executeStatement(m, deleteByKeyStatement(way, keys, firstGroup, lastGroup),
                                    bound);
    }
    return removed;
}

// Runs a collecting statement under read committed, a consistent read that locks none of the
// headers, so that the application's writes go on while the headers are read. A server that logs
// statements refuses that for InnoDB (isolationRefused); the statement then runs as usual.
void collect(TQuery &m, const QString &sql)
{
    executeStatement(m, readCommittedStatement);
    try {
        executeStatement(m, sql);
    } catch (const TDatabaseError &error) {
        if (!tidyUp(m, repeatableReadStatement)
            || error.code() != serverError::isolationRefused)
            throw;
        executeStatement(m, sql);
        return;
    }
    executeStatement(m, repeatableReadStatement);
}

qlonglong deletedRows(TQuery &m)
{
    return queryRows(m, deletedRowsStatement)
        .first()
        .value(1)
        .toLongLong();
}

} // namespace

TGroupNumbers collectGroups(TQuery &m, const TRemovalWay &way)
{
    executeStatement(m, dropCollectedGroupsStatement);
    try {
        collect(m, groupsStatement(way, true));
    } catch (const TDatabaseError &error) {
        if (!groupsNeedADisk(error.code()))
            throw;
        collect(m, groupsStatement(way, false));
    }
    if (way.reach == TRemovalWay::Reach::throughPrimaryKey) {
        collect(m, headersByGroupStatement(QStringLiteral("menuhall_repair_doomed"),
                                           way.primaryKey, QStringLiteral("<")));
        collect(m, headersByGroupStatement(QStringLiteral("menuhall_repair_keepers"),
                                           way.primaryKey, QStringLiteral("<=")));
    }
    const TRecord range = queryRows(m, groupRangeStatement).first();
    if (range.isNull(0))
        return {};
    return {range.value(0).toLongLong(), range.value(1).toLongLong(), range.value(2).toLongLong()};
}

namespace {

// The headers of the copy's read, once each: it yields a header once for each greater copy, one
// after another, as the join reaches them.
QList<QVariantList> onceEach(const QList<QVariantList> &rows)
{
    QList<QVariantList> headers;
    for (const QVariantList &row : rows) {
        if (headers.isEmpty() || headers.last() != row)
            headers << row;
    }
    return headers;
}

// Whether a step reads every header of its groups once, with the locks its delete needs, and
// judges here which of them are copies: on the key index, where it deletes them by key.
bool judgesTheHeadersItself(const TRemovalWay &way);

// How the rows of the step's read of its headers are laid out.
THeaderRow headerRowOf(const TRemovalWay &way, const TRemovalCopy &copy)
{
    return {copy.copiedColumnCount(), judgesTheHeadersItself(way), way.deleteKey.size()};
}

bool judgesTheHeadersItself(const TRemovalWay &way)
{
    return way.reach == TRemovalWay::Reach::throughKeyIndex && !way.deleteKey.isEmpty();
}

// The headers the step's delete takes, read with its locks, by one read of its groups' headers.
QList<QVariantList> headersToRemove(TQuery &m, const TRemovalWay &way, const TRemovalCopy &copy,
                                    qlonglong first, qlonglong last)
{
    const QString read = groupHeadersStatement(way, copy.copiedColumns(QStringLiteral("t1"), mayGo));
    return copiesAmong(queryValueRows(m, read, {first, last}), headerRowOf(way, copy));
}

// The same through the step's join, its headers read once each, after the groups' locks where
// the server takes them first.
QList<QVariantList> headersToRemoveThroughTheJoin(TQuery &m, const TRemovalWay &way,
                                                  const TRemovalCopy &copy, qlonglong first,
                                                  qlonglong last)
{
    const QString read = copyStatement(way, copy.copiedColumns(QStringLiteral("t1")));
    return onceEach(queryValueRows(m, read, {first, last}));
}

// The step's delete of the headers it has read and kept: by key where there is one.
int deleteCopied(TQuery &m, const TRemovalWay &way, const TRemovalCopy &copy,
                 const QList<QVariantList> &rows, qlonglong first, qlonglong last)
{
    if (way.deleteKey.isEmpty())
        return executeStatement(m, stepStatement(way), {first, last});
    return deleteByKey(m, way, rows, headerRowOf(way, copy));
}

// The headers the step removes, read with the locks its delete takes; nothing where another
// session holds one of them, and the step then holds nothing more.
std::optional<QList<QVariantList>> lockHeadersToRemove(TQuery &m, const TRemovalWay &way,
                                                       const TRemovalCopy &copy,
                                                       qlonglong first, qlonglong last)
{
    try {
        if (judgesTheHeadersItself(way))
            return headersToRemove(m, way, copy, first, last);
        if (way.locking == TRemovalWay::Locking::firstWithoutWaiting
            || way.locking == TRemovalWay::Locking::firstWithShortWait)
            queryRows(m, lockStatement(way), {first, last});
        return headersToRemoveThroughTheJoin(m, way, copy, first, last);
    } catch (const TDatabaseError &error) {
        // Another session holds what the locking read wanted: NOWAIT gave up (on MariaDB as a
        // lock wait that ran out), or the short lock wait ran out, or the server broke a deadlock.
        if (way.locking == TRemovalWay::Locking::wholeTables || !isLockConflict(error.code()))
            throw;
        return std::nullopt;
    }
}

// Keeps a copy of the headers the step's delete will take, then deletes them: what it removed,
// or nothing where another session held one of them, or where the delete took other headers
// than those kept (the step is then undone).
std::optional<int> copyThenDelete(TQuery &m, const TRemovalWay &way, TRemovalCopy &copy,
                                  qlonglong first, qlonglong last)
{
    const std::optional<QList<QVariantList>> rows = lockHeadersToRemove(m, way, copy, first, last);
    if (!rows)
        return std::nullopt;
    copy.keep(*rows);
    const int removed = deleteCopied(m, way, copy, *rows, first, last);
    if (removed != rows->size())
        return std::nullopt;
    return removed;
}

// Runs work under a lock wait of nothing, where the server takes one: a locking read is then
// refused at once where another session holds one of its rows.
template<typename Work>
auto withoutLockWait(TQuery &m, const TRemovalWay &way, Work &&work) -> decltype(work())
{
    executeStatement(m, lockWaitStatement(0));
    const auto usualWait = qScopeGuard([&] { tidyUp(m, lockWaitStatement(way.usualLockWait)); });
    return work();
}

// Where whole tables are locked: the headers under the names the step's statements use, so that
// no header joins or leaves its groups between them. An account without the
// right to lock tables runs the two as they come.
class TStepTablesLocked
{
public:
    explicit TStepTablesLocked(TQuery &m) : m_query(m)
    {
        try {
            executeStatement(m, lockStepTablesStatement);
            m_locked = true;
        } catch (const TDatabaseError &error) {
            if (error.code() != serverError::databaseAccessDenied
                && error.code() != serverError::tableAccessDenied)
                throw;
        }
    }
    ~TStepTablesLocked()
    {
        if (m_locked)
            tidyUp(m_query, unlockTablesStatement);
    }
    TStepTablesLocked(const TStepTablesLocked &) = delete;
    TStepTablesLocked &operator=(const TStepTablesLocked &) = delete;

private:
    TQuery &m_query;
    bool m_locked = false;
};

} // namespace

void chooseDeleteByKey(TQuery &m, TRemovalWay &way, const QStringList &key)
{
    way.deleteKey = key;
    if (key.isEmpty())
        return;
    const qlonglong mostKeys = mostValuesPerDelete / key.size();
    const qlonglong listedKeys =
        TCatalog(m).approximateRows(QStringLiteral("food_cookbook_a")) / headersPerListedKey;
    way.keyListAlone = listedKeys >= fewestListedKeys;
    way.keysPerDelete = int(way.keyListAlone ? std::min(listedKeys, mostKeys) : mostKeys);
}

bool countsDeletedRows(TQuery &m)
{
    return !queryRows(m, deletedRowsStatement).isEmpty();
}

void chooseStepLocking(TQuery &m, TRemovalWay &way)
{
    way.usualLockWait = queryValue(m, lockWaitQuery).toInt();
    // MySQL takes no less than a second, and says so in a warning.
    executeStatement(m, lockWaitStatement(0));
    const bool refusesAtOnce = queryValue(m, lockWaitQuery).toInt() == 0;
    executeStatement(m, lockWaitStatement(way.usualLockWait));
    if (refusesAtOnce) {
        way.locking = TRemovalWay::Locking::refusedAtOnce;
        return;
    }
    way.locksTheHeadersOnly = takesTheSyntax(m, lockOfOneTableProbe);
    way.locking = way.locksTheHeadersOnly || takesTheSyntax(m, lockWithoutWaitingProbe)
        ? TRemovalWay::Locking::firstWithoutWaiting
        : TRemovalWay::Locking::firstWithShortWait;
}

TStep removeGroups(TQuery &m, const TRemovalWay &way, TRemovalCopy &copy, qlonglong first,
                   qlonglong last, bool checked)
{
    QElapsedTimer clock;
    clock.start();
    if (!checked && way.locking == TRemovalWay::Locking::wholeTables) {
        // On its own: a transaction could undo nothing here, and a server that logs by global
        // transaction ids refuses one that writes a table which cannot roll back. So the rows
        // stand in the copy before their delete starts.
        const TStepTablesLocked locked(m);
        // Where whole tables are locked, nobody else holds a header: the read throws or reads.
        const std::optional<QList<QVariantList>> read =
            lockHeadersToRemove(m, way, copy, first, last);
        Q_ASSERT(read);
        const QList<QVariantList> &rows = *read;
        copy.keep(rows);
        copy.standPending();
        const int removed = deleteCopied(m, way, copy, rows, first, last);
        return {removed, false, false, clock.elapsed()};
    }
    TTransaction transaction(m);
    // Whatever way the step ends short of its commit, its delete is undone, and so are its rows
    // in the copy.
    const auto notCommitted = qScopeGuard([&copy] { copy.takeBackPending(); });
    const qlonglong deletedBefore = checked ? deletedRows(m) : 0;
    const auto copyAndDelete = [&] { return copyThenDelete(m, way, copy, first, last); };
    const std::optional<int> removed = way.locking == TRemovalWay::Locking::refusedAtOnce
        ? withoutLockWait(m, way, copyAndDelete)
        : copyAndDelete();
    if (!removed) {
        transaction.rollBack();
        return {0, false, true, clock.elapsed()};
    }
    if (checked && deletedRows(m) - deletedBefore != *removed) {
        transaction.rollBack();
        return {0, true, false, clock.elapsed()};
    }
    // Before the commit: should its answer be lost, the delete may stand, and so must the rows.
    copy.standPending();
    transaction.commit();
    return {*removed, false, false, clock.elapsed()};
}

QList<QList<TLookAlikeHeader>> lookAlikeRecipes(TQuery &m, const TRemovalWay &way, int most)
{
    const QList<QVariantList> rows = queryValueRows(m, lookAlikeHeadersStatement(way, most));
    QList<QList<TLookAlikeHeader>> recipes;
    qlonglong group = -1;
    for (const QVariantList &row : rows) {
        if (recipes.isEmpty() || row.at(0).toLongLong() != group) {
            group = row.at(0).toLongLong();
            recipes.append(QList<TLookAlikeHeader>());
        }
        recipes.last().append({row.at(1).toString(), row.at(2).toString(), row.at(3).toString(),
                               row.at(4).isNull() ? QStringLiteral("NULL") : row.at(4).toString(),
                               row.at(5).toString()});
    }
    return recipes;
}
