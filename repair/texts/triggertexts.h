#pragma once

#include "outcome.h"

#include <QString>
#include <QStringList>

class TDatabaseError;
struct TDeleteTrigger;
struct TExistingTrigger;
struct TSwapFailure;
struct TTriggerReach;

// What the trigger parts tell, in Chinese: the technician's lines with the names of what is
// concerned, and, for a part not in order, what the clerk reads and the one thing to do.
namespace triggerText {

// What the part was doing when it stopped short.
enum class TTriggerWork { creating, updating, checking };

QString created(const TDeleteTrigger &trigger);
QString updated(const TDeleteTrigger &trigger);
// Made anew as ours, the account it ran as being gone or without a right.
QString updatedForItsDefiner(const TDeleteTrigger &trigger, const QString &definer);
// Before what went wrong with a trigger this run made and then dropped again.
QString createdAndDropped(const TDeleteTrigger &trigger);
// Why a rolled-back delete of that reach would not be undone whole.
QString whyNotUndoneWhole(const TTriggerReach &reach);
// Where the trial could not be undone whole.
TPartOutcome notTried(const TDeleteTrigger &trigger, const TTriggerReach &reach);
QString notChecked(const TDeleteTrigger &trigger);
QString notCreated(const TDeleteTrigger &trigger);
QString cannotDelete(const TDeleteTrigger &trigger, bool exists);
QString whatTheSwapLeft(const TDeleteTrigger &trigger, const TSwapFailure &failure, bool creating);
QString failsTheApplicationsDelete(const TDeleteTrigger &trigger, const TDatabaseError &error);
TPartOutcome foreignTrigger(const TDeleteTrigger &trigger);
TPartOutcome misplacedTrigger(const TDeleteTrigger &trigger, const TExistingTrigger &existing);
TPartOutcome unreadableTrigger(const TDeleteTrigger &trigger);
QString notDone(const TDeleteTrigger &trigger, TTriggerWork work);
TPartOutcome serverWithoutGrantTables(const TDeleteTrigger &trigger, TTriggerWork work);
QString withoutItsIndex(const TDeleteTrigger &trigger, const QStringList &unserved);
TPartOutcome wrongDetails(const TDeleteTrigger &trigger);

} // namespace triggerText
