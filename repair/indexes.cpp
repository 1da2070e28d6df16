#include "indexes.h"

#include "connection.h"
#include "databaseerror.h"
#include "servertraits.h"
#include "statements.h"

#include <QMap>
#include <QSet>
#include <QVariant>

const QList<TWantedIndex> &indexesTheTriggersNeed()
{
    static const QList<TWantedIndex> indexes{
        {QStringLiteral("food_cookbook_a"), {QStringLiteral("sid"), QStringLiteral("BH")},
         QStringLiteral("menuhall_repair_sid_bh")},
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

QSet<QString> lowerCase(const QStringList &names)
{
    QSet<QString> set;
    for (const QString &name : names)
        set.insert(name.toLower());
    return set;
}

// Whether an index of the table begins with the wanted columns, in any order.
bool hasIndexBeginningWith(TQuery &m, const TWantedIndex &wanted)
{
    QMap<QString, QMap<int, QString>> indexes; // name -> position -> column
    const QString show = QStringLiteral("SHOW INDEX FROM %1").arg(wanted.table);
    for (const QSqlRecord &row : queryRows(m, show)) {
        indexes[row.value(QStringLiteral("Key_name")).toString()]
               [row.value(QStringLiteral("Seq_in_index")).toInt()] =
            row.value(QStringLiteral("Column_name")).toString();
    }
    const QSet<QString> columns = lowerCase(wanted.columns);
    for (const auto &index : std::as_const(indexes)) {
        const QStringList leading = QStringList(index.values()).mid(0, int(columns.size()));
        if (lowerCase(leading) == columns)
            return true;
    }
    return false;
}

// Built in place with the table open to reads and writes; the server refuses rather than
// lock the table when it cannot.
QString addIndexStatement(const TWantedIndex &wanted)
{
    return QStringLiteral("ALTER TABLE %1 ADD INDEX %2 (%3), ALGORITHM=INPLACE, LOCK=NONE")
        .arg(wanted.table, wanted.name, wanted.columns.join(QStringLiteral(", ")));
}

void addIndex(TQuery &m, const TWantedIndex &wanted)
{
    try {
        retryingLocks([&] { return executeStatement(m, addIndexStatement(wanted)); });
    } catch (const TDatabaseError &error) {
        // 1071: the key would be too long; 1170: a TEXT column needs a length. A prefix of each
        // text column does; a column of another type is taken whole.
        if (error.code() != 1071 && error.code() != 1170)
            throw;
        QStringList prefixable;
        TWantedIndex prefixed = wanted;
        const QList<QSqlRecord> texts = queryRows(m, QStringLiteral(
            "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
            "AND TABLE_NAME = '%1' AND CHARACTER_SET_NAME IS NOT NULL").arg(wanted.table));
        for (const QSqlRecord &row : texts)
            prefixable << row.value(0).toString().toLower();
        for (QString &column : prefixed.columns) {
            if (prefixable.contains(column.toLower()))
                column += QStringLiteral("(%1)").arg(keyPrefixCharacters);
        }
        retryingLocks([&] { return executeStatement(m, addIndexStatement(prefixed)); });
    }
}

} // namespace

bool headersIndexedByRecipe(TQuery &m)
{
    return hasIndexBeginningWith(m, indexesTheTriggersNeed().first());
}

TPartOutcome addMissingIndex(TQuery &m, const TServerTraits &server, const TWantedIndex &wanted)
{
    try {
        // A missing table is the triggers' part to tell. A MyISAM table locks whole tables, so
        // it neither deadlocks on row locks nor takes an index without stopping the
        // application's writes for the whole build.
        if (tableEngine(m, wanted.table).value_or(QString())
                    .compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) != 0
            || !server.buildsIndexesOnline() || hasIndexBeginningWith(m, wanted)) {
            return TPartOutcome::unchanged();
        }
        addIndex(m, wanted);
    } catch (const TDatabaseError &error) {
        if (!m.connection()->isConnected())
            throw;
        return failedPart(QStringLiteral("没有为 %1 创建索引 %2，配餐系统删除时会慢，也可能互相等待")
                              .arg(wanted.table, wanted.name), error);
    }
    return TPartOutcome::changed(QStringLiteral("创建了索引 %1（%2 的 %3）")
                                     .arg(wanted.name, wanted.table,
                                          wanted.columns.join(QStringLiteral("、"))));
}
