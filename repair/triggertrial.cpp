#include "triggertrial.h"

#include "keymatch.h"
#include "servertraits.h"
#include "sql/triggerstatements.h"
#include "statements.h"
#include "triggerforms.h"


#include <optional>

using namespace triggerSql;

void probeTriggerDelete(TQuery &m, const TDeleteTrigger &trigger, const TKeyMatch &match,
                        const TServerTraits &server)
{
    const QString triggersDelete =
        detailsDeleteStatement(trigger.detailTable, trigger.headerTable, match.condition());
    if (server.explainsDeletes) {
        queryRows(m, explainStatement(triggersDelete));
        return;
    }
    prepareWithoutRunning(m, triggersDelete);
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
                                              const TKeyMatch &match)
{
    const QList<TRecord> candidates = queryRows(
        m, headersWithDetailsStatement(match.headerSides(), trigger.detailTable,
                                       trigger.headerTable, match.condition()));
    if (candidates.isEmpty())
        return std::nullopt;
    TTrialHeader header;
    for (const TRecord &candidate : candidates) {
        header.keys.clear();
        for (int i = 0; i < trigger.keyColumns.size(); ++i)
            header.keys << candidate.value(i);
        header.headersOfKeys =
            queryValue(m, headersOfKeysStatement(trigger.headerTable, trigger.keyColumns, false),
                       header.keys).toLongLong();
        if (header.headersOfKeys == 1)
            break;
    }
    return header;
}

} // namespace

TTrial tryApplicationDelete(TQuery &m, const TDeleteTrigger &trigger, const TKeyMatch &match)
{
    const std::optional<TTrialHeader> header = headerWithDetails(m, trigger, match);
    if (!header)
        return TTrial::NothingToTry;

    const QString allDetails = allDetailsStatement(trigger.detailTable);
    const QString ownDetails = ownDetailsStatement(trigger.detailTable, match.againstValues());
    TTransaction trial(m);
    const qlonglong detailsBefore = queryValue(m, allDetails).toLongLong();
    const qlonglong ownBefore = queryValue(m, ownDetails, header->keys).toLongLong();
    executeStatement(m, deleteOneHeaderStatement(trigger.headerTable, trigger.keyColumns),
                     header->keys);
    const qlonglong gone = detailsBefore - queryValue(m, allDetails).toLongLong();
    const qlonglong ownGone = ownBefore - queryValue(m, ownDetails, header->keys).toLongLong();
    // The headers of these keys as the trigger found them, not as they were when the header was
    // chosen: the application may have deleted or added one while the delete waited for it. The
    // trigger's own read locked them, and a locking read sees them as they are.
    const qlonglong headersLeft =
        queryValue(m, headersOfKeysStatement(trigger.headerTable, trigger.keyColumns, true),
                   header->keys).toLongLong();
    trial.rollBack();

    const bool keeps = trigger.keepsDetailsOfDuplicates && headersLeft > 0;
    const qlonglong expected = keeps ? 0 : ownBefore;
    return gone == expected && ownGone == expected ? TTrial::Worked : TTrial::WrongDetails;
}
