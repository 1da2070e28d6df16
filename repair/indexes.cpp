#include "indexes.h"

#include "catalog.h"
#include "servertraits.h"
#include "statements.h"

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

// Characters of a text key column that go into the index when the whole column would pass
// the key length limit: four bytes each at most, well within InnoDB's 767 per index.
constexpr int keyPrefixCharacters = 64;

// Built in place with the table open to reads and writes; the server refuses rather than
// lock the table when it cannot.
QString addIndexStatement(const TWantedIndex &wanted)
{
    return QStringLiteral("ALTER TABLE %1 ADD INDEX %2 (%3), ALGORITHM=INPLACE, LOCK=NONE")
        .arg(wanted.table, wanted.name, wanted.builtColumns().join(QStringLiteral(", ")));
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

void addIndex(TQuery &m, TCatalog &catalog, const TWantedIndex &wanted)
{
    try {
        retryingLocks([&] { return executeStatement(m, addIndexStatement(wanted)); });
    } catch (const TDatabaseError &error) {
        // 1071: the key would be too long; 1170: a TEXT column needs a length.
        if (error.code() != 1071 && error.code() != 1170)
            throw;
        const TWantedIndex prefixed = withTextPrefixes(catalog, wanted);
        retryingLocks([&] { return executeStatement(m, addIndexStatement(prefixed)); });
    }
}

} // namespace

TPartOutcome addMissingIndex(TQuery &m, const TServerTraits &server, const TWantedIndex &wanted)
{
    TCatalog catalog(m);
    try {
        // A missing table is the triggers' part to tell. A MyISAM table locks whole tables, so
        // it neither deadlocks on row locks nor takes an index without stopping the
        // application's writes for the whole build.
        if (!sameName(catalog.engine(wanted.table).value_or(QString()), QStringLiteral("InnoDB"))
            || !server.buildsIndexesOnline()
            || catalog.hasIndexBeginningWith(wanted.table, wanted.columns)) {
            return TPartOutcome::unchanged();
        }
        addIndex(m, catalog, wanted);
    } catch (const TDatabaseError &error) {
        return partFailed(m, QStringLiteral("没有为 %1 创建索引 %2，配餐系统删除时会慢，也可能互相等待")
                                 .arg(wanted.table, wanted.name), error);
    }
    return TPartOutcome::changed(QStringLiteral("创建了索引 %1（%2 的 %3）")
                                     .arg(wanted.name, wanted.table,
                                          wanted.builtColumns().join(QStringLiteral("、"))));
}
