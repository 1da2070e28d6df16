#include "triggerreach.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace {

// Past this many tables the reach is taken as unknown rather than followed further.
constexpr int mostTablesFollowed = 32;

// The tables a trigger body writes to, as its statements name them; nothing when its writes
// cannot be known from it.
std::optional<QStringList> tablesWrittenBy(const QString &body)
{
    static const QRegularExpression comments(QStringLiteral("/\\*.*?\\*/|(--|#)[^\\n]*"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression call(QStringLiteral("\\bcall\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Table names after what writes to them. JOIN covers the other tables of a multi-table
    // DELETE or UPDATE, and a read now and then, which only makes the reach larger.
    static const QRegularExpression target(
        QStringLiteral("(?:\\b(?:insert|replace)\\b[^;]*?\\binto|\\bupdate(?:\\s+low_priority|"
                       "\\s+ignore)*|\\bdelete\\b[^;]*?\\bfrom|\\bjoin)\\s+"
                       "(`[^`]+`|\\w+)(\\s*\\.\\s*(?:`[^`]+`|\\w+))?"),
        QRegularExpression::CaseInsensitiveOption);
    const QString code = QString(body).remove(comments);
    if (call.match(code).hasMatch())
        return std::nullopt; // a procedure may write anywhere
    QStringList tables;
    for (auto match = target.globalMatch(code); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        if (!found.captured(2).isEmpty())
            return std::nullopt; // a table of another database
        QString table = found.captured(1);
        if (table.startsWith(QLatin1Char('`')))
            table = table.mid(1, table.size() - 2);
        if (!isPlainName(table))
            return std::nullopt;
        tables << table.toLower();
    }
    return tables;
}

} // namespace

TTriggerReach reachOfDelete(TCatalog &catalog, const QString &table,
                            const std::function<bool(const TExistingTrigger &)> &ignore)
{
    TTriggerReach reach;
    const QString deletedFrom = table.toLower();
    QStringList queue{deletedFrom};
    QSet<QString> followed;
    QHash<QString, std::optional<QString>> engines; // each table looked up once
    const auto engineOf = [&](const QString &table) {
        if (!engines.contains(table))
            engines.insert(table, catalog.engine(table));
        return engines.value(table);
    };
    while (!queue.isEmpty()) {
        const QString next = queue.takeFirst();
        if (followed.contains(next))
            continue;
        if (followed.size() == mostTablesFollowed) {
            reach.unreadable << TTriggerReach::TOfTable{next, {}};
            break;
        }
        followed.insert(next);
        // A delete fires only the delete triggers of its own table; of a table written to, any
        // trigger may fire, whatever the write.
        for (const TExistingTrigger &trigger : catalog.triggersOn(next)) {
            if ((next == deletedFrom && !trigger.isDelete()) || (ignore && ignore(trigger)))
                continue;
            const std::optional<QStringList> written = trigger.statement.isNull()
                ? std::nullopt
                : tablesWrittenBy(trigger.statement);
            if (!written) {
                reach.unreadable << TTriggerReach::TOfTable{trigger.table, trigger.name};
                continue;
            }
            for (const QString &writtenTable : *written) {
                const std::optional<QString> engine = engineOf(writtenTable);
                if (!engine)
                    continue; // not a table of this database: the write fails, and so the delete
                if (!reach.tables.contains(writtenTable))
                    reach.tables << writtenTable;
                if (!engineUndoesChanges(*engine)) {
                    const TTriggerReach::TOfTable named{writtenTable, *engine};
                    if (!reach.cannotRollBack.contains(named))
                        reach.cannotRollBack << named;
                    if (!reach.writers.contains(trigger.name))
                        reach.writers << trigger.name;
                }
                queue << writtenTable;
            }
        }
    }
    return reach;
}
