#include "triggers.h"
#include "servererrors.h"

#include "indexes.h"
#include "keymatch.h"
#include "servertraits.h"
#include "statements.h"
#include "triggerreach.h"
#include "texts/triggertexts.h"
#include "triggerswap.h"
#include "triggertrial.h"

#include <optional>

using namespace triggerText;

namespace {

// What stands under the trigger's name.
enum class TTriggerState {
    Missing,
    PresentForm, // ours, as this program makes it now
    EarlierForm, // ours, as an earlier version or the meal-planning system's first fix made it
    Foreign,     // another program's: not ours to touch
    Unreadable,  // the account may not see its body
    Misplaced,   // ours in body, but on another table, timing or event
};

// What the part needs to know of the database, read once at its start.
struct TTriggerSite
{
    std::optional<TExistingTrigger> existing;
    // The account lacks the TRIGGER right on the table, so the server may hide its triggers
    // from it: whatever is there is unknown.
    bool hidden = false;
    // A swap that was cut short left the present form under the swap name.
    bool spareThere = false;
    // The present form for the key columns' types as they are, and the other timing's where a
    // swap on this server needs it.
    QString body;
    std::optional<QString> otherTimingBody;
    // Detail rows (d.) against header rows (h.), for the probe and the trial.
    TKeyMatch tableMatch;
};

std::optional<TExistingTrigger> named(const QList<TExistingTrigger> &triggers,
                                      const QString &name)
{
    for (const TExistingTrigger &trigger : triggers) {
        if (sameName(trigger.name, name))
            return trigger;
    }
    return std::nullopt;
}

// Whether a swap on this server goes through the other timing of the event: it keeps one
// trigger per timing and cannot replace one in a single statement.
bool swapsThroughTheOtherTiming(const TServerTraits &server)
{
    return !server.takesSeveralTriggersPerEvent && !server.replacesTriggerInOneStatement;
}

// The present form for the other timing: only where no other trigger holds that timing and the
// header table's primary key is one column.
std::optional<QString> otherTimingBody(TCatalog &catalog, const TDeleteTrigger &trigger,
                                       const QList<TExistingTrigger> &onTable,
                                       const QString &belongs)
{
    for (const TExistingTrigger &other : onTable) {
        if (other.isDelete() && sameName(other.timing, trigger.otherTiming())
            && !trigger.isOurSpare(other)) {
            return std::nullopt;
        }
    }
    if (!trigger.otherTimingNeedsPrimaryKey())
        return trigger.otherTimingBody(belongs, {});
    const QStringList key = catalog.primaryKey(trigger.headerTable);
    if (key.size() != 1 || !isPlainName(key.first()))
        return std::nullopt;
    return trigger.otherTimingBody(belongs, key.first());
}

TTriggerSite readSite(TCatalog &catalog, const TDeleteTrigger &trigger,
                      const TServerTraits &server)
{
    TTriggerSite site;
    const QList<TExistingTrigger> onTable = catalog.triggersOn(trigger.headerTable);
    site.existing = named(onTable, trigger.name);
    // Whether and how a server shows them differs from release to release, even between patch
    // releases of one version: what counts is what the account may do.
    site.hidden = !site.existing && !catalog.mayUseTriggersOn(trigger.headerTable);
    const std::optional<TExistingTrigger> spare = named(onTable, trigger.swapName());
    site.spareThere = spare && trigger.isOurSpare(*spare);

    const TColumnTypes headerTypes = catalog.columnTypes(trigger.headerTable);
    const TColumnTypes detailTypes = catalog.columnTypes(trigger.detailTable);
    const TMarkSite marks = readMarkSite(catalog, server, trigger, headerTypes, detailTypes);
    const QString belongs = keyMatch(trigger.keyColumns, headerTypes, detailTypes, marks, {},
                                     QStringLiteral("old.")).condition();
    site.body = trigger.body(belongs);
    site.tableMatch = keyMatch(trigger.keyColumns, headerTypes, detailTypes, marks,
                               QStringLiteral("d."), QStringLiteral("h."));
    if (swapsThroughTheOtherTiming(server))
        site.otherTimingBody = otherTimingBody(catalog, trigger, onTable, belongs);
    return site;
}

TTriggerState stateOf(const TDeleteTrigger &trigger,
                      const std::optional<TExistingTrigger> &existing, const QString &body)
{
    if (!existing)
        return TTriggerState::Missing;
    if (existing->statement.isNull())
        return TTriggerState::Unreadable;
    if (!trigger.isOurBody(existing->statement))
        return TTriggerState::Foreign;
    if (!trigger.isOnItsTableAndEvent(*existing))
        return TTriggerState::Misplaced;
    return sameBody(existing->statement, body) ? TTriggerState::PresentForm
                                               : TTriggerState::EarlierForm;
}

// What the part does for a trigger in this state.
TTriggerWork workOf(TTriggerState state)
{
    switch (state) {
    case TTriggerState::Missing:
        return TTriggerWork::creating;
    case TTriggerState::EarlierForm:
        return TTriggerWork::updating;
    default:
        return TTriggerWork::checking;
    }
}

// What bringing a trigger to its present form did: the text of what changed (empty when it
// was in order already), or why it could not.
struct TBrought
{
    QString done;
    bool created = false;
    std::optional<TPartOutcome> failure;
    std::optional<TExistingTrigger> existing; // as it stands now, when this run did not make it
};

TBrought failedTo(TPartOutcome failure)
{
    TBrought brought;
    brought.failure = std::move(failure);
    return brought;
}

// Another copy of this program may have made the trigger between our lookup and our CREATE
// (triggerExists): it is in order if it is the present form where it belongs.
TBrought afterLosingTheRace(TQuery &m, const TDeleteTrigger &trigger, const QString &body,
                            const TDatabaseError &createFailure)
{
    std::optional<TExistingTrigger> existing;
    TCatalog catalog(m);
    try {
        existing = catalog.triggerNamed(trigger.name);
    } catch (const TDatabaseError &lookup) {
        return failedTo(partFailed(m, notChecked(trigger), lookup));
    }
    switch (stateOf(trigger, existing, body)) {
    case TTriggerState::Missing:
        return failedTo(partFailed(m, notCreated(trigger), createFailure));
    case TTriggerState::Misplaced:
        return failedTo(misplacedTrigger(trigger, *existing));
    case TTriggerState::PresentForm: {
        TBrought brought;
        brought.existing = existing;
        return brought;
    }
    default:
        return failedTo(foreignTrigger(trigger));
    }
}

TBrought create(TQuery &m, const TDeleteTrigger &trigger, const TTriggerSite &site)
{
    try {
        if (site.spareThere) {
            // A swap that was cut short after the earlier form went: finish it.
            finishSwap(m, trigger, false, site.body);
        } else {
            retryingLocks([&] {
                return executeStatement(
                    m, createTriggerStatement(trigger, trigger.name, trigger.timing, site.body));
            });
        }
    } catch (const TSwapFailure &failure) {
        return failedTo(partFailed(m, whatTheSwapLeft(trigger, failure, true), failure));
    } catch (const TDatabaseError &error) {
        if (error.code() != serverError::triggerExists)
            return failedTo(partFailed(m, notCreated(trigger), error));
        return afterLosingTheRace(m, trigger, site.body, error);
    }
    TBrought brought;
    brought.done = created(trigger);
    brought.created = true;
    return brought;
}

TBrought replace(TQuery &m, const TDeleteTrigger &trigger, const TServerTraits &server,
                 const TTriggerSite &site, const TExistingTrigger &existing, const QString &done)
{
    try {
        replaceWithPresentForm(m, trigger, server, existing, site.body, site.spareThere,
                               site.otherTimingBody);
    } catch (const TSwapFailure &failure) {
        return failedTo(partFailed(m, whatTheSwapLeft(trigger, failure, false), failure));
    }
    TBrought brought;
    brought.done = done;
    brought.existing = existing;
    return brought;
}

TBrought bringToPresentForm(TQuery &m, const TDeleteTrigger &trigger, const TServerTraits &server,
                            const TTriggerSite &site, TTriggerState state)
{
    if (state == TTriggerState::Missing)
        return create(m, trigger, site);
    if (state == TTriggerState::EarlierForm) {
        return replace(m, trigger, server, site, *site.existing, updated(trigger));
    }
    // In its present form already; a spare a cut-short swap left goes.
    if (site.spareThere)
        tidyUp(m, dropTriggerStatement(trigger.swapName()));
    TBrought brought;
    brought.existing = site.existing;
    return brought;
}

// The trial's result, or the failure it raised.
struct TTrialRun
{
    TTrial trial = TTrial::NothingToTry;
    std::optional<TDatabaseError> failure;
};

TTrialRun runTrial(TQuery &m, const TDeleteTrigger &trigger, const TTriggerSite &site)
{
    try {
        return {retryingLocks([&] { return tryApplicationDelete(m, trigger, site.tableMatch); }),
                std::nullopt};
    } catch (const TDatabaseError &error) {
        return {TTrial::NothingToTry, error};
    }
}

// Failures of the accounts behind a trigger: the one it runs as is gone or lacks a right.
bool isDefinerFailure(const TDatabaseError &error)
{
    return error.code() == serverError::definerGone
        || error.code() == serverError::tableAccessDenied
        || error.code() == serverError::columnAccessDenied;
}

// A trigger in order until the trial says otherwise: one this run created and that fails goes
// again, since before the run the application's deletes worked.
TPartOutcome notWorking(TQuery &m, const TDeleteTrigger &trigger, const TBrought &brought,
                        TPartOutcome outcome)
{
    if (brought.created && tidyUp(m, dropTriggerStatement(trigger.name))) {
        outcome.problem = createdAndDropped(trigger) + outcome.problem;
    } else {
        outcome.done = brought.done;
    }
    return outcome;
}

// Where undoing the trial would leave another trigger's writes in place, the probe that touches
// no row is all the check there is, and the outcome says so.
TPartOutcome notTried(const TDeleteTrigger &trigger, const TBrought &brought,
                      const TTriggerReach &reach)
{
    TPartOutcome outcome = triggerText::notTried(trigger, reach);
    outcome.done = brought.done;
    return outcome;
}

// In order only once the application's delete works with it, where the tables can undo the
// trial. Ours, untouched by this run and run as an account that is gone or lacks a right, is
// made anew as ours and tried again.
TPartOutcome tryOrUndo(TQuery &m, const TDeleteTrigger &trigger, const TServerTraits &server,
                       const TTriggerSite &site, TBrought brought)
{
    try {
        TCatalog catalog(m);
        if (!catalog.undoesChanges(trigger.headerTable)
            || !catalog.undoesChanges(trigger.detailTable)) {
            return TPartOutcome::changed(brought.done);
        }
        const TTriggerReach reach = reachOfDelete(catalog, trigger.headerTable);
        if (!reach.undoneWhole())
            return notTried(trigger, brought, reach);
    } catch (const TDatabaseError &error) {
        return notWorking(m, trigger, brought,
                          partFailed(m, failsTheApplicationsDelete(trigger, error), error));
    }
    TTrialRun run = runTrial(m, trigger, site);
    const bool untouchedOurs = brought.existing && brought.done.isEmpty();
    if (run.failure && untouchedOurs && isDefinerFailure(*run.failure)) {
        const TExistingTrigger broken = *brought.existing;
        brought = replace(m, trigger, server, site, broken,
                          updatedForItsDefiner(trigger, broken.definer));
        if (brought.failure)
            return *brought.failure;
        run = runTrial(m, trigger, site);
    }
    if (run.failure) {
        return notWorking(m, trigger, brought,
                          partFailed(m, failsTheApplicationsDelete(trigger, *run.failure), *run.failure));
    }
    if (run.trial == TTrial::WrongDetails)
        return notWorking(m, trigger, brought, wrongDetails(trigger));
    return TPartOutcome::changed(brought.done);
}

} // namespace

TPartOutcome settleTrigger(TQuery &m, const TDeleteTrigger &trigger, const TServerTraits &server)
{
    TCatalog catalog(m);
    TTriggerSite site;
    try {
        site = readSite(catalog, trigger, server);
    } catch (const TDatabaseError &error) {
        return partFailed(m, notChecked(trigger), error);
    }
    const TTriggerState state =
        site.hidden ? TTriggerState::Unreadable : stateOf(trigger, site.existing, site.body);
    switch (state) {
    case TTriggerState::Unreadable:
        return unreadableTrigger(trigger);
    case TTriggerState::Foreign:
        return foreignTrigger(trigger);
    case TTriggerState::Misplaced:
        return misplacedTrigger(trigger, *site.existing);
    case TTriggerState::Missing:
    case TTriggerState::EarlierForm:
        if (server.withoutGrantTables)
            return serverWithoutGrantTables(trigger, workOf(state));
        break;
    default:
        break;
    }
    try {
        probeTriggerDelete(m, trigger, site.tableMatch, server);
    } catch (const TDatabaseError &error) {
        // A server that takes no change, or a lock held, says nothing of the delete itself.
        const TFailureKind kind = failureKind(error.code());
        const bool aboutTheDelete =
            kind != TFailureKind::lockConflict && kind != TFailureKind::readOnly;
        return partFailed(m,
                          aboutTheDelete ? cannotDelete(trigger, site.existing.has_value())
                                         : notDone(trigger, workOf(state)),
                          error);
    }
    const TBrought brought = bringToPresentForm(m, trigger, server, site, state);
    if (brought.failure)
        return *brought.failure;
    TPartOutcome outcome = tryOrUndo(m, trigger, server, site, brought);
    const QStringList unserved = site.tableMatch.unservedColumns();
    // Where a column or index of our marks' names is the site's, the index part has told why.
    if (outcome.isInOrder() && !unserved.isEmpty() && site.tableMatch.occupiedNames.isEmpty()) {
        outcome.problem = withoutItsIndex(trigger, unserved);
        outcome.advice = advice::slowDeletes();
    }
    return outcome;
}
