#include "triggerswap.h"

#include "servertraits.h"
#include "sql/sessionstatements.h"
#include "sql/triggerstatements.h"
#include "statements.h"
#include "triggerforms.h"

namespace {

void runRetryingLocks(TQuery &m, const QString &sql)
{
    retryingLocks([&] { return executeStatement(m, sql); });
}

// The table is never without the trigger, whatever becomes of this program.
void replaceInOneStatement(TQuery &m, const TDeleteTrigger &trigger, const QString &body)
{
    try {
        runRetryingLocks(m, createTriggerStatement(trigger, trigger.name, trigger.timing, body,
                                                   QStringLiteral("CREATE OR REPLACE")));
    } catch (const TDatabaseError &error) {
        throw TSwapFailure(error, true);
    }
}

// The present form is made under the swap name first, in spareTiming: beside the earlier form
// where the server allows two triggers for one event, in the other timing of the event where it
// keeps one per timing. The earlier form goes only then: at every moment one of them is there. A
// swap that was cut short leaves the present form under the swap name, which the next run
// finishes. (On tables that cannot undo, a BEFORE form's work would stay if the row's delete then
// failed; that is no worse than the menu trigger, which is BEFORE by design, and a table left
// with no cascading trigger by a tool that was killed is far worse.)
void replaceThroughASpare(TQuery &m, const TDeleteTrigger &trigger, const QString &spareTiming,
                          const QString &spareBody, const QString &body, bool spareThere)
{
    if (!spareThere) {
        try {
            runRetryingLocks(m, createTriggerStatement(trigger, trigger.swapName(), spareTiming,
                                                       spareBody));
        } catch (const TDatabaseError &error) {
            throw TSwapFailure(error, true);
        }
    }
    finishSwap(m, trigger, true, body);
}

// Both tables are write-locked around the drop and the create, so that no delete of the
// application's runs between the two statements. If the new form cannot be created, the earlier
// one is put back before the tables are unlocked.
void replaceUnderLock(TQuery &m, const TDeleteTrigger &trigger, const TExistingTrigger &existing,
                      const QString &body)
{
    try {
        runRetryingLocks(m, triggerSql::lockBothTablesStatement(trigger.headerTable,
                                                                trigger.detailTable));
    } catch (const TDatabaseError &error) {
        throw TSwapFailure(error, true);
    }
    bool earlierFormInPlace = true;
    try {
        executeStatement(m, dropTriggerStatement(trigger.name));
        earlierFormInPlace = false;
        try {
            executeStatement(m, createTriggerStatement(trigger, trigger.name, trigger.timing, body));
        } catch (const TDatabaseError &) {
            earlierFormInPlace = tidyUp(m, createTriggerStatement(trigger, trigger.name,
                                                                  existing.timing,
                                                                  existing.statement));
            throw;
        }
    } catch (const TDatabaseError &error) {
        tidyUp(m, sessionSql::unlockTablesStatement);
        throw TSwapFailure(error, earlierFormInPlace);
    }
    executeStatement(m, sessionSql::unlockTablesStatement);
}

} // namespace

void finishSwap(TQuery &m, const TDeleteTrigger &trigger, bool earlierThere, const QString &body)
{
    if (earlierThere) {
        try {
            runRetryingLocks(m, dropTriggerStatement(trigger.name));
        } catch (const TDatabaseError &error) {
            throw TSwapFailure(error, true);
        }
    }
    try {
        runRetryingLocks(m, createTriggerStatement(trigger, trigger.name, trigger.timing, body));
    } catch (const TDatabaseError &error) {
        throw TSwapFailure(error, false, true);
    }
    try {
        runRetryingLocks(m, dropTriggerStatement(trigger.swapName()));
    } catch (const TDatabaseError &) {
        // Both forms in place do what one does; the next run drops the spare one.
    }
}

void replaceWithPresentForm(TQuery &m, const TDeleteTrigger &trigger, const TServerTraits &server,
                            const TExistingTrigger &existing, const QString &body,
                            bool spareThere, const std::optional<QString> &spareBody)
{
    if (server.takesSeveralTriggersPerEvent && !server.replacesTriggerInOneStatement) {
        replaceThroughASpare(m, trigger, trigger.timing, body, body, spareThere);
        return;
    }
    if (!server.replacesTriggerInOneStatement && spareBody) {
        replaceThroughASpare(m, trigger, trigger.otherTiming(), *spareBody, body, spareThere);
        return;
    }
    if (server.replacesTriggerInOneStatement)
        replaceInOneStatement(m, trigger, body);
    else
        replaceUnderLock(m, trigger, existing, body);
    // The spare form a cut-short swap left behind.
    if (spareThere)
        tidyUp(m, dropTriggerStatement(trigger.swapName()));
}
