#pragma once

#include "outcome.h"

#include <QString>

class TQuery;

// The statement that removes the duplicate headers, and the session setting that gives its
// grouping room in memory; the benchmark times them bare.
extern const QString duplicateRemovalStatement;
extern const QString roomForGroups;

// Removes the duplicate recipe headers of food_cookbook_a: of each group of headers that share
// sid and BH, those with a smaller weekday than the group's greatest. Never takes a detail row
// of food_cookbook_b with them: where something on the table could (another delete trigger, a
// cascading foreign key), the removal runs in a transaction that is undone if it did, or is not
// tried where the tables cannot undo it; the outcome then names the cause. Throws
// TDatabaseError only when the connection is lost.
TPartOutcome removeDuplicateHeaders(TQuery &m);
