#include "triggertrial.h"

#include "keymatch.h"
#include "servertraits.h"
#include "statements.h"
#include "triggerforms.h"

#include <QScopeGuard>

#include <optional>

void probeTriggerDelete(TQuery &m, const TDeleteTrigger &trigger, const TKeyMatch &match,
                        const TServerTraits &server)
{
    const QString triggersDelete = QStringLiteral("DELETE d FROM %1 d INNER JOIN %2 h ON %3")
                                       .arg(trigger.detailTable, trigger.headerTable,
                                            match.condition());
    if (server.explainsDeletes()) {
        queryRows(m, QStringLiteral("EXPLAIN ") + triggersDelete);
        return;
    }
    // The text goes in as a bound value, so that nothing in it is read as part of the PREPARE.
    executeStatement(m, QStringLiteral("SET @menuhall_repair_probe = ?"), {triggersDelete});
    const auto forget = qScopeGuard([&m] {
        tidyUp(m, QStringLiteral("SET @menuhall_repair_probe = NULL"));
    });
    executeStatement(m, QStringLiteral("PREPARE menuhall_repair_probe FROM @menuhall_repair_probe"));
    executeStatement(m, QStringLiteral("DEALLOCATE PREPARE menuhall_repair_probe"));
}

namespace {

struct TTrialHeader
{
    QVariantList keys;
    qlonglong headersOfKeys = 0; // headers that shared these keys when it was chosen
};

// One header that has details, preferably one without a duplicate: its details must go, which
// shows the most. Nothing when no header has details.
std::optional<TTrialHeader> headerWithDetails(TQuery &m, const TDeleteTrigger &trigger,
                                              const TKeyMatch &match, const QString &headerKeys)
{
    const QList<TRecord> candidates = queryRows(m, QStringLiteral(
        "SELECT DISTINCT %1 FROM %2 d INNER JOIN %3 h ON %4 LIMIT 5")
        .arg(match.headerSides().join(QStringLiteral(", ")), trigger.detailTable,
             trigger.headerTable, match.condition()));
    if (candidates.isEmpty())
        return std::nullopt;
    TTrialHeader header;
    for (const TRecord &candidate : candidates) {
        header.keys.clear();
        for (int i = 0; i < trigger.keyColumns.size(); ++i)
            header.keys << candidate.value(i);
        header.headersOfKeys = queryValue(m, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2")
                                                 .arg(trigger.headerTable, headerKeys),
                                          header.keys).toLongLong();
        if (header.headersOfKeys == 1)
            break;
    }
    return header;
}

} // namespace

TTrial tryApplicationDelete(TQuery &m, const TDeleteTrigger &trigger, const TKeyMatch &match)
{
    const QString headerKeys = trigger.keyColumns.join(QStringLiteral(" = ? AND "))
        + QStringLiteral(" = ?");
    const std::optional<TTrialHeader> header = headerWithDetails(m, trigger, match, headerKeys);
    if (!header)
        return TTrial::NothingToTry;

    const QString allDetails = QStringLiteral("SELECT COUNT(*) FROM %1").arg(trigger.detailTable);
    const QString ownDetails = QStringLiteral("SELECT COUNT(*) FROM %1 d WHERE %2")
                                   .arg(trigger.detailTable, match.againstValues());
    TTransaction trial(m);
    const qlonglong detailsBefore = queryValue(m, allDetails).toLongLong();
    const qlonglong ownBefore = queryValue(m, ownDetails, header->keys).toLongLong();
    executeStatement(m, QStringLiteral("DELETE FROM %1 WHERE %2 LIMIT 1")
                            .arg(trigger.headerTable, headerKeys), header->keys);
    const qlonglong gone = detailsBefore - queryValue(m, allDetails).toLongLong();
    const qlonglong ownGone = ownBefore - queryValue(m, ownDetails, header->keys).toLongLong();
    // The headers of these keys as the trigger found them, not as they were when the header was
    // chosen: the application may have deleted or added one while the delete waited for it. The
    // trigger's own read locked them, and a locking read sees them as they are.
    const qlonglong headersLeft =
        queryValue(m, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 LOCK IN SHARE MODE")
                          .arg(trigger.headerTable, headerKeys), header->keys).toLongLong();
    trial.rollBack();

    const bool keeps = trigger.keepsDetailsOfDuplicates && headersLeft > 0;
    const qlonglong expected = keeps ? 0 : ownBefore;
    return gone == expected && ownGone == expected ? TTrial::Worked : TTrial::WrongDetails;
}
