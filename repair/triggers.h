#pragma once

#include "outcome.h"
#include "triggerforms.h"

class TQuery;
struct TServerTraits;

// Brings one trigger to the form this program creates now: creates it when missing, replaces an
// earlier form of ours, or ours with an account behind it that no longer works, without a
// moment in which the table has no such trigger where the server allows it; leaves anything
// else under its name untouched. Before a trigger counts as in order, the application's own
// delete of a real header is tried with it where the tables, and every table the delete's
// triggers write to, can undo it, so that the application's deletes never start failing
// because of it; elsewhere the outcome says it was not tried. Nothing is created on a server
// running without its grant tables, and a trigger whose body the details' index cannot serve
// is told. Throws TDatabaseError only when the connection is lost; every other failure is told
// in the outcome.
TPartOutcome settleTrigger(TQuery &m, const TDeleteTrigger &trigger, const TServerTraits &server);
