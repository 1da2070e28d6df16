#pragma once

#include "outcome.h"
#include "removalfacts.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TCascadingKey;
struct TColumnType;
struct TExistingTrigger;
struct TTriggerReach;

// What the removal of duplicate headers tells, in Chinese: the technician's lines with the names
// of what is concerned, and, for a part not in order, what the clerk reads and the one thing to do.
namespace removalText {

// Why no step could reach a bounded number of headers.
enum class TNoWay { view, noKey, noKeyIndex };

// Why the copy could not be kept: for the clerk, what happened and what to do; for the
// technician, what to look at. Each cause its own.
struct TCopyFailureWords
{
    TAdvice advice;
    QString technicianToDo;
};

// What the removal did and left: headers removed, groups the application held to the end, and
// groups that are one recipe only by the collation (the first of them listed).
struct TRemovalLeft
{
    int removed = 0;
    qlonglong held = 0;
    qlonglong lookAlike = 0;
    QList<QList<TLookAlikeHeader>> lookAlikeListed;
};

TAdvice leftForAnotherPartsCause();
// What could take details with a deleted header: a delete trigger of the site's, its body seen
// or not; triggers the account may not see; a foreign key that cascades from the headers.
QString deleteTriggerRisk(const TExistingTrigger &trigger);
QString hiddenTriggersRisk();
QString cascadingKey(const TCascadingKey &key);
// After the copy's place, where a row in it is larger than a client takes by default.
QString needsLargePackets();
QString notRemovedText(int removedSoFar);
QString removedHeaders(int removed);
QString whatTheRowsAre(const QStringList &tables);
TPartOutcome detailsAtRisk(const QStringList &risks, const QStringList &tables, int removed = 0);
TPartOutcome earlierTriggerStays(const TExistingTrigger &trigger);
TCopyFailureWords copyFailureWords(TCopyFailed::Cause cause, bool removedSome);
TPartOutcome copyNotKept(int removed, const TCopyFailed &failure);
TPartOutcome stepsNotUndoneWhole(const TTriggerReach &reach);
TPartOutcome weekdayNotANumber(const TColumnType &weekday);
QString lookAlikeListing(const QList<QList<TLookAlikeHeader>> &recipes, qlonglong all);
TPartOutcome whatWasDoneAndLeft(const TRemovalLeft &removal);
TPartOutcome noWayInSteps(TNoWay why);

} // namespace removalText
