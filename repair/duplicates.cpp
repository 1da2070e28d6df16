#include "duplicates.h"

#include "catalog.h"
#include "removalcopy.h"
#include "removalsteps.h"
#include "runcontrol.h"
#include "sql/removalstatements.h"
#include "sql/sessionstatements.h"
#include "statements.h"
#include "texts/removaltexts.h"
#include "triggerforms.h"
#include "triggerreach.h"

#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>
#include <variant>

using namespace removalText;

namespace {

// The recipe headers, whose duplicates go: the cookbook trigger's header table. Asked when
// used, never while the program's globals are made: the trigger is built from those of
// triggerforms.cpp, which may not be made yet.
const QString &headerTable()
{
    return cookbookTrigger().headerTable;
}
// The tables whose rows a header's delete may take with it, through triggers or foreign keys.
const QStringList detailTables{QStringLiteral("food_cookbook_b"), QStringLiteral("food_m_a"),
                               QStringLiteral("food_m_b")};

// What could take details with a deleted header: delete triggers on the headers other than ours.
QStringList triggerRisks(const QList<TExistingTrigger> &triggers)
{
    QStringList risks;
    for (const TExistingTrigger &trigger : triggers) {
        if (!trigger.isDelete() || isQuietDuringRemoval(trigger))
            continue;
        risks << deleteTriggerRisk(trigger);
    }
    return risks;
}

// Foreign keys of the detail tables that cascade from the headers. InnoDB takes their rows with
// a header's delete inside the engine, where no count of the session sees them, so the removal
// is not tried beside them.
QStringList cascadingKeys(const QList<TCascadingKey> &cascading)
{
    QStringList keys;
    for (const TCascadingKey &key : cascading)
        keys << cascadingKey(key);
    return keys;
}

// The removal as it goes: each step is committed on its own, and what the committed ones removed
// is kept, so that whatever stops the removal, the outcome tells what was done.
struct TRemoval
{
    TQuery &m;
    TRemovalWay way;
    bool checked; // each step is undone if other rows went with its headers
    const TRunControl &control;
    TRemovalCopy copy{removalCopyFolder()};
    int removed = 0;
    qlonglong held = 0;      // groups left at the end: the application held their headers
    qlonglong lookAlike = 0; // groups of the last collection that are one recipe only by collation
    QList<QList<TLookAlikeHeader>> lookAlikeListed; // the first of them, for the technician
    qlonglong groupsPerStep = 0;
};

// Groups per step of the removal. The first step is small; each next one is sized from the time
// the last one held its locks, so that the application, which may wait for them, waits at most
// about a tenth of a second whatever the server's speed; it grows at most twofold.
constexpr qlonglong firstStepGroups = 1000;
constexpr qlonglong fewestStepGroups = 50;
constexpr qlonglong mostStepGroups = 200000;
constexpr double stepMilliseconds = 100;

qlonglong nextStepGroups(qlonglong groups, qint64 tookMilliseconds)
{
    const double took = double(std::max<qint64>(tookMilliseconds, 1));
    const double scale = std::clamp(stepMilliseconds / took, 0.1, 2.0);
    return std::clamp(qlonglong(double(groups) * scale), fewestStepGroups, mostStepGroups);
}

// Groups numbered first..last, of one collection.
struct TGroupRange
{
    qlonglong first = 1;
    qlonglong last = 0;
    qlonglong size() const { return last - first + 1; }
};

// A step that gave up on a lock after this long waited out the session's lock wait rather than
// being refused at once: the application holds the table, or many of its headers.
constexpr qint64 waitedOutMilliseconds = 500;

// One pass over the ranges, in steps. A step whose headers the application holds is halved and
// each half tried, down to single groups, which are passed over; a step that waited out a lock
// passes over the rest of the pass. What was passed over is returned, for a later pass; nothing
// when a step was undone because other rows went with its headers.
std::optional<QList<TGroupRange>> removePass(TRemoval &removal, const QList<TGroupRange> &ranges,
                                             const std::function<void(qlonglong)> &gone)
{
    QList<TGroupRange> toDo(ranges.rbegin(), ranges.rend()); // the next one last
    QList<TGroupRange> passedOver;
    while (!toDo.isEmpty()) {
        removal.control.stopHereIfAsked();
        const TGroupRange range = toDo.takeLast();
        const TGroupRange step{range.first,
                               std::min(range.last, range.first + removal.groupsPerStep - 1)};
        if (step.last < range.last)
            toDo.append({step.last + 1, range.last});
        const TStep done = retryingLocks([&] {
            return removeGroups(removal.m, removal.way, removal.copy, step.first, step.last,
                                removal.checked);
        });
        if (done.otherRowsWent)
            return std::nullopt;
        if (done.held && done.milliseconds >= waitedOutMilliseconds) {
            passedOver.append(step);
            for (auto rest = toDo.rbegin(); rest != toDo.rend(); ++rest) {
                passedOver.append(*rest);
                gone(rest->size());
            }
            gone(step.size());
            break;
        }
        if (done.held && step.size() > 1) {
            const qlonglong middle = step.first + step.size() / 2;
            toDo.append({middle, step.last});
            toDo.append({step.first, middle - 1});
            continue;
        }
        if (done.held) {
            passedOver.append(step);
        } else {
            removal.removed += done.removed;
            if (step.size() == removal.groupsPerStep)
                removal.groupsPerStep = nextStepGroups(removal.groupsPerStep, done.milliseconds);
        }
        gone(step.size());
    }
    return passedOver;
}

// Pauses before the passes that try again the groups whose headers the application held: short
// at first, since its transactions take milliseconds, then longer.
constexpr int heldGroupPauses[] = {100, 300, 1000, 2000};

// Removes the collected groups' duplicates a bounded number of groups at a time, each step in
// its own short transaction, so that the application never waits long on a header the removal
// holds. Groups that the application holds are tried again in a few later passes; those it
// still holds then are left, and counted. False when a step was undone because other rows went
// with its headers. Between two steps the run may be stopped.
bool removeInSteps(TRemoval &removal, const TGroupNumbers &groups)
{
    const double groupCount = double(groups.size());
    qlonglong through = 0;
    const auto gone = [&](qlonglong stepGroups) {
        through += stepGroups;
        removal.control.tellRemovalProgress(int(100.0 * double(through) / groupCount));
    };
    std::optional<QList<TGroupRange>> left =
        removePass(removal, {{groups.first, groups.last}}, gone);
    for (const int pause : heldGroupPauses) {
        if (!left || left->isEmpty())
            break;
        pauseUnlessStopped(pause);
        left = removePass(removal, *left, [](qlonglong) {});
    }
    if (!left)
        return false;
    removal.held = 0;
    for (const TGroupRange &range : *left)
        removal.held += range.size();
    return true;
}

// The application goes on while the removal runs: a header it adds or changes can make a
// duplicate that the last collection did not see. So the groups are collected again after each
// pass that removed something, a few times at most.
constexpr int mostCollections = 3;

bool removeDuplicates(TRemoval &removal)
{
    removal.groupsPerStep = firstStepGroups;
    for (int collection = 0; collection < mostCollections; ++collection) {
        const TGroupNumbers groups =
            retryingLocks([&removal] { return collectGroups(removal.m, removal.way); });
        removal.lookAlike = groups.lookAlike;
        if (groups.isEmpty())
            return true;
        const int removedBefore = removal.removed;
        if (!removeInSteps(removal, groups))
            return false;
        if (removal.removed == removedBefore || removal.held > 0)
            return true;
    }
    return true;
}

// Look-alike recipes the detail lists, of however many there are.
constexpr int lookAlikeListedMost = 20;

// Removes the duplicates with room in memory for their groups and our cookbook trigger quiet
// (every recipe keeps a header, so it would delete nothing, only look for one per removed row),
// keeping a copy of what goes, and leaves the session as it was.
bool removeQuietlyWithRoomForGroups(TRemoval &removal)
{
    executeStatement(removal.m, sessionSql::groupingMemoryStatement);
    executeStatement(removal.m, sessionSql::copyTimeZoneStatement);
    executeStatement(removal.m, quietCookbookTriggerStatement(true));
    const auto tidy = qScopeGuard([&removal] {
        tidyUp(removal.m, removalSql::dropCollectedGroupsStatement);
        tidyUp(removal.m, quietCookbookTriggerStatement(false));
        tidyUp(removal.m, sessionSql::usualTimeZoneStatement);
        tidyUp(removal.m, sessionSql::usualGroupingMemoryStatement);
    });
    const bool removed = removeDuplicates(removal);
    if (removed && removal.lookAlike > 0)
        removal.lookAlikeListed = lookAlikeRecipes(removal.m, removal.way, lookAlikeListedMost);
    return removed;
}

// The part's outcome with where the copy of what was removed is, for whoever must put a header
// back, and what loading it needs beyond a client's defaults.
TPartOutcome withTheCopy(TPartOutcome outcome, const TRemovalCopy &copy)
{
    outcome.copyPath = copy.path();
    outcome.copyFolder =
        outcome.copyPath.isEmpty() ? QString() : folderAsTheUserKnowsIt(outcome.copyPath);
    if (!outcome.copyPath.isEmpty() && copy.needsLargePackets()) {
        outcome.done += needsLargePackets();
    }
    return outcome;
}

// What the removal needs to know of the database before it starts.
struct TRemovalSite
{
    // An earlier form of our cookbook trigger, which would take the details of recipes that stay.
    std::optional<TExistingTrigger> earlierForm;
    QStringList risks;          // what else could take details with a header
    QStringList cascadingKeys;  // of those, the foreign keys (see cascadingKeys)
    QStringList tablesAtRisk;   // whose rows those could take, as far as is known
    bool triggersHidden = false; // the account may not see the headers' triggers
    bool canRollBack = true;    // every table the removal touches can undo it
    // The headers are partitioned and no trigger writes anywhere with their delete: nothing but
    // the headers can go, since a partitioned table neither has foreign keys nor is the parent of
    // one. (The counter of deleted rows is no help there: MariaDB counts each row twice, once
    // for the partitioned table and once for its partition.)
    bool onlyTheHeadersGo = false;
    TTriggerReach reach;        // what the headers' other delete triggers write
    std::optional<QString> engine; // of the headers: empty for a view, none when missing
    std::optional<TColumnType> weekday; // none when the column or table is missing
    std::variant<TRemovalWay, TNoWay> way;
};

// Engines that lock whole tables, never rows: a statement waits for the table, then has it alone.
bool locksWholeTables(const QString &engine)
{
    for (const char *tableLocking : {"MyISAM", "Aria", "MEMORY"}) {
        if (sameName(engine, QLatin1String(tableLocking)))
            return true;
    }
    return false;
}

// Without an index on sid and BH, each of the application's deletes reads every header, through
// our cookbook trigger, with a lock on each: where rows are locked, it would meet a step's locks
// and wait for it while the step waits for the application, in a circle. Where whole tables are
// locked, a step goes by primary key.
std::variant<TRemovalWay, TNoWay> wayInSteps(TCatalog &catalog,
                                             const std::optional<QString> &engine)
{
    const TDeleteTrigger &cookbook = cookbookTrigger();
    if (!engine)
        return TRemovalWay{}; // the collection fails on the missing table and names it
    if (engine->isEmpty())
        return TNoWay::view;
    if (catalog.hasIndexBeginningWith(cookbook.headerTable, cookbook.keyColumns)) {
        return TRemovalWay{TRemovalWay::Reach::throughKeyIndex, {},
                           catalog.hasIndexBeginningWith(
                               cookbook.headerTable,
                               cookbook.keyColumns + QStringList{QStringLiteral("weekday")})};
    }
    if (!locksWholeTables(*engine))
        return TNoWay::noKeyIndex;
    const QStringList key = catalog.primaryKey(cookbook.headerTable);
    if (key.isEmpty() || !std::all_of(key.begin(), key.end(), isPlainName))
        return TNoWay::noKey;
    const TColumnType bh = catalog.columnTypes(cookbook.headerTable).value(QStringLiteral("bh"));
    return TRemovalWay{TRemovalWay::Reach::throughPrimaryKey, key, false, bh.keyNeedsALength()};
}

TRemovalSite readRemovalSite(TCatalog &catalog)
{
    TRemovalSite site;
    const QList<TExistingTrigger> triggers = catalog.triggersOn(headerTable());
    for (const TExistingTrigger &trigger : triggers) {
        if (isEarlierCookbookForm(trigger)) {
            site.earlierForm = trigger;
            return site;
        }
    }
    site.risks = triggerRisks(triggers);
    // Without the TRIGGER right the server may hide the table's triggers from the account.
    site.triggersHidden = !catalog.mayUseTriggersOn(headerTable());
    if (site.triggersHidden) {
        site.risks << hiddenTriggersRisk();
    }
    site.reach = reachOfDelete(catalog, headerTable(), isQuietDuringRemoval);
    const QList<TCascadingKey> cascading =
        catalog.cascadingKeysInto(headerTable(), detailTables);
    site.cascadingKeys = cascadingKeys(cascading);
    site.tablesAtRisk = site.reach.tables;
    for (const TCascadingKey &key : cascading) {
        if (!site.tablesAtRisk.contains(key.table.toLower()))
            site.tablesAtRisk << key.table.toLower();
    }
    site.tablesAtRisk.removeAll(headerTable());
    site.risks << site.cascadingKeys;
    site.onlyTheHeadersGo = site.risks.isEmpty() && site.reach.tables.isEmpty()
        && site.reach.undoneWhole() && catalog.isPartitioned(headerTable());
    for (const QString &table : QStringList{headerTable()} + detailTables) {
        const std::optional<QString> engine = catalog.engine(table);
        if (!engine)
            continue;
        if (table == headerTable())
            site.engine = engine;
        if (!engineUndoesChanges(*engine))
            site.canRollBack = false;
    }
    site.way = wayInSteps(catalog, site.engine);
    const TColumnTypes columns = catalog.columnTypes(headerTable());
    if (columns.contains(QStringLiteral("weekday")))
        site.weekday = columns.value(QStringLiteral("weekday"));
    return site;
}

} // namespace

QList<TExistingTrigger> triggersOfTheRepairedTables(TQuery &m)
{
    TCatalog catalog(m);
    QList<TExistingTrigger> triggers;
    for (const QString &table : QStringList{headerTable()} + detailTables)
        triggers << catalog.triggersOn(table);
    return triggers;
}

namespace {

// The headers' primary key, by which a step deletes what it has kept; none where the copy does
// not hold it whole.
QStringList keyOfTheCopies(TCatalog &catalog, const TRemovalCopy &copy)
{
    const QStringList key = catalog.primaryKey(headerTable());
    if (key.isEmpty() || !std::all_of(key.begin(), key.end(), isPlainName) || !copy.copies(key))
        return {};
    return key;
}

} // namespace

TPartOutcome removeDuplicateHeaders(TQuery &m, const TRunControl &control,
                                    const QList<TExistingTrigger> &triggersBefore)
{
    TCatalog catalog(m);
    TRemoval removal{m, {}, false, control};
    try {
        const TRemovalSite site = readRemovalSite(catalog);
        if (site.earlierForm)
            return earlierTriggerStays(*site.earlierForm);
        if (!site.cascadingKeys.isEmpty())
            return detailsAtRisk(site.risks, site.tablesAtRisk);
        if (const TNoWay *why = std::get_if<TNoWay>(&site.way))
            return noWayInSteps(*why);
        if (site.weekday && !site.weekday->holdsNumbers())
            return weekdayNotANumber(*site.weekday);
        removal.way = std::get<TRemovalWay>(site.way);
        if (site.engine && !site.engine->isEmpty() && !locksWholeTables(*site.engine))
            chooseStepLocking(m, removal.way);
        removal.copy.noteReplacedTriggers(triggersBefore, triggersOfTheRepairedTables(m));
        removal.copy.describeHeaders(m);
        chooseDeleteByKey(m, removal.way, keyOfTheCopies(catalog, removal.copy));
        // Each step is checked where it can be undone, whether or not the catalog shows anything
        // that could take details: the check costs two counters a step, and sees triggers that
        // the account, or a view in between, hides.
        removal.checked = site.canRollBack && site.reach.undoneWhole() && !site.onlyTheHeadersGo
            && countsDeletedRows(m);
        if (!site.risks.isEmpty() && !removal.checked) {
            TPartOutcome left = site.canRollBack && !site.reach.undoneWhole()
                ? stepsNotUndoneWhole(site.reach)
                : detailsAtRisk(site.risks, site.tablesAtRisk);
            // Triggers the account may not see: the trigger parts ask for the right to see them.
            if (site.triggersHidden)
                left.advice = leftForAnotherPartsCause();
            return left;
        }
        TPartOutcome outcome = removeQuietlyWithRoomForGroups(removal)
            ? whatWasDoneAndLeft({removal.removed, removal.held, removal.lookAlike, removal.lookAlikeListed})
            : detailsAtRisk(site.risks, site.tablesAtRisk, removal.removed);
        return withTheCopy(outcome, removal.copy);
    } catch (const TCopyFailed &failure) {
        return withTheCopy(copyNotKept(removal.removed, failure), removal.copy);
    } catch (const TDatabaseError &error) {
        // What was committed before the session went is told with it; with nothing done, the run
        // tells that it was cut short.
        if (removal.removed == 0)
            return partFailed(m, notRemovedText(0), error);
        TPartOutcome stopped = failedPart(notRemovedText(removal.removed), error);
        stopped.done = removedHeaders(removal.removed);
        return withTheCopy(stopped, removal.copy);
    }
}
