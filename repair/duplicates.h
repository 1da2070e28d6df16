#pragma once

#include "outcome.h"

#include <QString>

class TQuery;
struct TServerTraits;

// The statement that removes the duplicate headers, and the session setting that gives its
// grouping room in memory; the benchmark times them bare.
extern const QString duplicateRemovalStatement;
extern const QString groupingMemoryStatement;

// Removes the duplicate recipe headers of food_cookbook_a: of each group of headers that share
// sid and BH, those with a smaller weekday than the group's greatest, a bounded number of groups
// at a time. Never takes a detail row of food_cookbook_b with them: where the tables can roll
// back, each step runs in a transaction that is undone if any detail or menu row went; where
// something could take details and the tables cannot undo it, the removal is not tried. The
// outcome names the cause, and tells what the steps before it removed. Throws TDatabaseError
// only when the connection is lost before anything was removed.
TPartOutcome removeDuplicateHeaders(TQuery &m, const TServerTraits &server);
