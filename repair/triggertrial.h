#pragma once

class TQuery;
struct TDeleteTrigger;
struct TKeyMatch;
struct TServerTraits;

// Checks the delete that a trigger body makes, on the tables as they are and with this
// account's rights, without touching a row: the server raises what it would raise at delete
// time (a missing table or column, a mix of collations, a right). match compares detail rows
// (d.) with header rows (h.). The server explains the delete where it can, else prepares it and
// lets it go unrun. Throws TDatabaseError.
void probeTriggerDelete(TQuery &m, const TDeleteTrigger &trigger, const TKeyMatch &match,
                        const TServerTraits &server);

enum class TTrial { Worked, WrongDetails, NothingToTry };

// The application's own delete of one real header that has details, in a transaction that is
// undone whatever happens: it must raise nothing and take exactly that header's details, or
// none while a duplicate of the header stays. Throws the server's failure.
TTrial tryApplicationDelete(TQuery &m, const TDeleteTrigger &trigger, const TKeyMatch &match);
