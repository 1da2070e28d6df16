#pragma once

#include "catalog.h"
#include "outcome.h"

#include <QList>
#include <QString>

class TQuery;
struct TRunControl;

// Removes the duplicate recipe headers of food_cookbook_a: of each group of headers that share
// sid and BH, those with a smaller weekday than the group's greatest, as the group is when its
// step runs, a bounded number of groups at a time. Never takes a detail row of food_cookbook_b
// with them: where the tables can roll back, each step is undone if its delete removed any other
// row; where something could take details and that cannot be seen or undone, where the headers'
// other delete triggers write to tables that keep their changes (an undone step would leave
// those writes), or a foreign key cascades from the headers, the removal is not tried; and where no step could reach a bounded
// number of headers (no primary key, no index on sid and BH), it is left. The outcome names the
// cause, and tells what the steps before it removed. Tells control how far it has got, and stops
// between two steps when control asks (TRunStopped). Throws TDatabaseError only when the
// connection is lost before anything was removed. Keeps a copy of every header it removes, with
// the definitions of the triggers of triggersBefore, as they were when the run began, that the
// run has since replaced or dropped.
TPartOutcome removeDuplicateHeaders(TQuery &m, const TRunControl &control,
                                    const QList<TExistingTrigger> &triggersBefore = {});

// The delete triggers of the tables a run changes, as they are: for the copy of what the removal
// deletes.
QList<TExistingTrigger> triggersOfTheRepairedTables(TQuery &m);
