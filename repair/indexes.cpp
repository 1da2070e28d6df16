#include "indexes.h"
#include "servererrors.h"

#include "catalog.h"
#include "keymatch.h"
#include "servertraits.h"
#include "sql/tablechanges.h"
#include "statements.h"
#include "texts/indextexts.h"
#include "triggerforms.h"

#include <algorithm>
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

// Built in place with the table open to reads and writes where the server can, else as the
// plain statement (see tableChange::THold).
QString addIndexStatement(const TWantedIndex &wanted, bool online)
{
    return tableChange::addIndex(wanted.table, wanted.name, wanted.builtColumns(),
                                 online ? tableChange::THold::nothing
                                        : tableChange::THold::writes);
}

// The index with a prefix of each text column; a column of another type is taken whole.
TWantedIndex withTextPrefixes(TCatalog &catalog, const TWantedIndex &wanted)
{
    const QStringList texts = catalog.textColumns(wanted.table);
    TWantedIndex prefixed = wanted;
    for (QStringList *columns : {&prefixed.columns, &prefixed.carried}) {
        for (QString &column : *columns) {
            if (texts.contains(column, Qt::CaseInsensitive))
                column += QStringLiteral("(%1)").arg(tableChange::keyPrefixCharacters);
        }
    }
    return prefixed;
}

// Failures that say the key is too long for the whole column: too long a key, a column too large
// for the table's row format, a TEXT column that needs a length.
bool needsAPrefix(int errorCode)
{
    using namespace serverError;
    return errorCode == keyTooLong || errorCode == columnTooLargeForRow
        || errorCode == keyNeedsLength;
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
    return server.buildsIndexesOnline && sameName(engine, QStringLiteral("InnoDB"));
}

TPartOutcome leftForAQuietTime(const TWantedIndex &wanted, qlonglong rows)
{
    return indexText::leftForAQuietTime(wanted.table, wanted.name, rows,
                                        addIndexStatement(wanted, false));
}

TPartOutcome indexNotAdded(TQuery &m, const TWantedIndex &wanted, const TDatabaseError &error)
{
    return partFailed(m, indexText::notAdded(wanted.table, wanted.name), error);
}

TPartOutcome indexAdded(const TWantedIndex &wanted)
{
    return TPartOutcome::changed(
        indexText::added(wanted.table, wanted.name, wanted.builtColumns()));
}

// MySQL: the index on the marks as expressions, which it adds only with the table's writes held.
TPartOutcome addExpressionIndex(TQuery &m, TCatalog &catalog, const TWantedIndex &wanted)
{
    const qlonglong rows = catalog.approximateRows(wanted.table);
    if (rows > mostRowsToLockForTheBuild)
        return leftForAQuietTime(wanted, rows);
    retryingLocks([&] {
        return executeStatement(m, tableChange::addIndex(wanted.table, wanted.name,
                                                         wanted.builtColumns(),
                                                         tableChange::THold::sharedLock));
    });
    return indexAdded(wanted);
}

// MariaDB: the marks in generated columns of ours, which take no room and no writes of their own,
// and the index on them, both built with the table open to reads and writes (InnoDB does that
// for a virtual column and for an index on it, in two statements, not in one). The columns go
// again where their index could not be built.
TPartOutcome addGeneratedColumnIndex(TQuery &m, TCatalog &catalog, const TWantedIndex &wanted,
                                     const TExactIndex &exact)
{
    QStringList added;
    try {
        for (const auto &[column, definition] : exact.columns) {
            retryingLocks([&] {
                return executeStatement(m, tableChange::addColumn(wanted.table, column,
                                                                  definition));
            });
            added << column;
        }
        addIndex(m, catalog, wanted, true);
    } catch (const TDatabaseError &) {
        for (const QString &column : added) {
            tidyUp(m, tableChange::dropColumn(wanted.table, column, tableChange::THold::writes));
        }
        throw;
    }
    return indexAdded(wanted);
}

// Whether our index on the marks is there as it should be and serves the trigger's body: the
// plain index on the detail keys would then serve nothing.
bool servedByTheExactIndex(TCatalog &catalog, const TServerTraits &server,
                           const TDeleteTrigger &trigger)
{
    return matchOfTrigger(catalog, server, trigger, {}, QStringLiteral("old.")).exactIndexThere;
}

} // namespace

TMarkSite readMarkSite(TCatalog &catalog, const TServerTraits &server,
                       const TDeleteTrigger &trigger, const TColumnTypes &headerTypes,
                       const TColumnTypes &detailTypes)
{
    TMarkSite site;
    site.form = server.indexesExpressions       ? TMarkForm::Expressions
        : server.indexesInvisibleColumns        ? TMarkForm::Columns
                                                : TMarkForm::None;
    const auto collations = markCollations(trigger.keyColumns, headerTypes, detailTypes);
    if (site.form == TMarkForm::None || collations.isEmpty())
        return site;
    for (const auto &[charset, collation] : collations)
        site.spaceWeights.insert(collation.toLower(), catalog.spaceWeight(charset, collation));
    site.exactIndexes = catalog.indexesNamedFrom(trigger.detailTable, exactIndexPrefix);
    return site;
}

TKeyMatch matchOfTrigger(TCatalog &catalog, const TServerTraits &server,
                         const TDeleteTrigger &trigger, const QString &detailPrefix,
                         const QString &headerPrefix)
{
    const TColumnTypes headerTypes = catalog.columnTypes(trigger.headerTable);
    const TColumnTypes detailTypes = catalog.columnTypes(trigger.detailTable);
    return keyMatch(trigger.keyColumns, headerTypes, detailTypes,
                    readMarkSite(catalog, server, trigger, headerTypes, detailTypes),
                    detailPrefix, headerPrefix);
}

TPartOutcome addExactIndex(TQuery &m, const TServerTraits &server, const TDeleteTrigger &trigger)
{
    TCatalog catalog(m);
    TWantedIndex wanted{trigger.detailTable, {}, {}};
    try {
        const TKeyMatch match = matchOfTrigger(catalog, server, trigger, {}, QStringLiteral("old."));
        if (!match.occupiedNames.isEmpty())
            return indexText::namesTakenBySite(trigger.detailTable, match.occupiedNames);
        if (!match.exactIndex || match.exactIndexThere
            || !sameName(catalog.engine(trigger.detailTable).value_or(QString()),
                         QStringLiteral("InnoDB"))) {
            return TPartOutcome::unchanged();
        }
        wanted.name = match.exactIndex->name;
        wanted.columns = match.exactIndex->parts;
        if (server.indexesExpressions)
            return addExpressionIndex(m, catalog, wanted);
        return addGeneratedColumnIndex(m, catalog, wanted, *match.exactIndex);
    } catch (const TDatabaseError &error) {
        return indexNotAdded(m, wanted, error);
    }
}

namespace {

// The marks a detail table holds for a trigger's keys, and which of them a body still uses.
struct TMarksThere
{
    QStringList columns;          // ours, by their definition
    QHash<QString, QStringList> indexes; // ours: name -> the mark columns or expressions in it
};

// Our mark in a collation a column or index is named after, as this program makes it; none for a
// collation the server does not know. Each collation is looked up once.
class TMarksByCollation
{
public:
    explicit TMarksByCollation(TCatalog &catalog) : m_catalog(catalog) {}

    std::optional<TExactMark> in(const QString &collation)
    {
        const auto known = m_marks.constFind(collation);
        if (known != m_marks.cend())
            return *known;
        std::optional<TExactMark> mark;
        const QString charset = collation.isEmpty() ? QString() : m_catalog.charsetOf(collation);
        if (!charset.isEmpty() && isPlainName(charset) && isPlainName(collation))
            mark = TExactMark{charset, collation, m_catalog.spaceWeight(charset, collation), {}};
        m_marks.insert(collation, mark);
        return mark;
    }

private:
    TCatalog &m_catalog;
    QHash<QString, std::optional<TExactMark>> m_marks;
};

// Whether a column of the detail table is a mark of ours, now or as an earlier version made it.
bool isMarkOfOurs(TMarksByCollation &marks, const QString &name, const TColumnType &type,
                  const TDeleteTrigger &trigger)
{
    if (const std::optional<TMarkName> named = markColumnNamed(name, trigger.keyColumns)) {
        const std::optional<TExactMark> ours = marks.in(named->collation);
        return ours && isOurMarkColumn(type, *ours, named->key);
    }
    for (const QString &key : trigger.keyColumns) {
        if (sameName(name, earlierMarkColumnName(key)))
            return isEarlierMarkColumn(type, key);
    }
    return false;
}

TMarksThere marksThere(TCatalog &catalog, const TDeleteTrigger &trigger)
{
    TMarksByCollation marks(catalog);
    TMarksThere there;
    const TColumnTypes types = catalog.columnTypes(trigger.detailTable);
    for (auto it = types.cbegin(); it != types.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("menuhall_repair_"))
            && isMarkOfOurs(marks, it.key(), *it, trigger)) {
            there.columns << it.key();
        }
    }
    QStringList keys;
    for (const QString &key : trigger.keyColumns)
        keys << key.toLower();
    const auto indexes = catalog.indexesNamedFrom(trigger.detailTable,
                                                  QStringLiteral("menuhall_repair_exact"));
    for (auto it = indexes.cbegin(); it != indexes.cend(); ++it) {
        const std::optional<TExactMark> present = marks.in(markIndexCollation(it.key()));
        QStringList marked;
        bool ours = true;
        for (const QString &part : *it) {
            if (keys.contains(part) && marked.isEmpty())
                continue; // a key compared as it is, before the marks
            const bool mark = there.columns.contains(part)
                || std::any_of(keys.cbegin(), keys.cend(), [&](const QString &key) {
                       return (present && sameExpression(part, present->of(key)))
                           || isEarlierMarkExpression(part, key);
                   });
            if (!mark) {
                ours = false;
                break;
            }
            marked << part;
        }
        if (ours && !marked.isEmpty())
            there.indexes.insert(it.key(), marked);
    }
    return there;
}

} // namespace

TPartOutcome dropMarksLeftBehind(TQuery &m, const TServerTraits &server,
                                 const TDeleteTrigger &trigger)
{
    TCatalog catalog(m);
    QStringList dropped;
    try {
        // Ours go only where the server drops them with the table open to reads and writes, as
        // it built them.
        if (!buildsOnline(server, catalog.engine(trigger.detailTable).value_or(QString())))
            return TPartOutcome::unchanged();
        const TKeyMatch present =
            matchOfTrigger(catalog, server, trigger, {}, QStringLiteral("old."));
        QStringList bodies;
        for (const TExistingTrigger &existing : catalog.triggersOn(trigger.headerTable)) {
            if (existing.statement.isNull())
                return TPartOutcome::unchanged(); // a body we cannot read may use any of them
            bodies << existing.statement;
        }
        const auto used = [&bodies](const QString &text) {
            return std::any_of(bodies.cbegin(), bodies.cend(),
                               [&text](const QString &body) { return mentions(body, text); });
        };
        const TMarksThere there = marksThere(catalog, trigger);
        QStringList keptColumns;
        for (const TKeyColumnMatch &column : present.columns) {
            if (column.mark && !column.mark->column.isEmpty())
                keptColumns << column.mark->column;
        }
        for (auto it = there.indexes.cbegin(); it != there.indexes.cend(); ++it) {
            const bool inUse = (present.exactIndexThere && present.exactIndex->name == it.key())
                || std::any_of(it->cbegin(), it->cend(), used);
            if (inUse) {
                keptColumns << *it;
                continue;
            }
            retryingLocks([&] {
                return executeStatement(m, tableChange::dropIndex(trigger.detailTable, it.key()));
            });
            dropped << it.key();
        }
        for (const QString &column : there.columns) {
            if (keptColumns.contains(column) || used(column))
                continue;
            retryingLocks([&] {
                return executeStatement(m, tableChange::dropColumn(trigger.detailTable, column,
                                                                   tableChange::THold::nothing));
            });
            dropped << column;
        }
    } catch (const TDatabaseError &error) {
        TPartOutcome outcome = partFailed(m, indexText::marksNotDropped(trigger.detailTable), error);
        outcome.done = indexText::marksDropped(trigger.detailTable, dropped);
        return outcome;
    }
    return TPartOutcome::changed(indexText::marksDropped(trigger.detailTable, dropped));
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
                && servedByTheExactIndex(catalog, server, *trigger)) {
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
