#pragma once

#include "removalfacts.h"
#include "sql/removalway.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class TQuery;
class TRemovalCopy;

// How the server lets a step keep from waiting: a lock wait of nothing, FOR UPDATE OF a table
// and NOWAIT (MySQL 8.0), NOWAIT alone, or neither. Sets way's locking to suit.
void chooseStepLocking(TQuery &m, TRemovalWay &way);

// The numbers of the groups with something to remove: the headers that share sid and BH and have
// more than one weekday, as one consistent read of the table found them. None when first > last.
struct TGroupNumbers
{
    qlonglong first = 1;
    qlonglong last = 0;
    // Groups whose headers are one recipe only by the collation: their sid or BH differ in their
    // bytes (case, trailing spaces, characters the collation weighs alike). Only byte-for-byte
    // copies are removed, so these keep more than one header.
    qlonglong lookAlike = 0;
    bool isEmpty() const { return first > last; }
    qlonglong size() const { return isEmpty() ? 0 : last - first + 1; }
};

// Collects the groups into temporary tables of the session, made from the headers with their own
// column types and collations, so that they group and compare exactly as the table does; throws
// TDatabaseError when the account may not make them. The next collection throws the last one's
// away first, as removalSql::dropCollectedGroupsStatement does.
TGroupNumbers collectGroups(TQuery &m, const TRemovalWay &way);

// What one step did: the headers it removed; or nothing, when other rows went with them (a
// trigger of the site's) and it was undone, or when the application held one of its headers.
struct TStep
{
    int removed = 0;
    bool otherRowsWent = false;
    bool held = false;
    qint64 milliseconds = 0; // its first lock to its commit
};

// Removes, of the groups first..last, every header below the greatest weekday that the collection
// saw for which a header of its group with a greater weekday has the same sid and BH byte for
// byte, judged on the headers as they are once the step holds them.
// Checked, the step is a transaction, undone when its delete removed any other row than those
// headers (Handler_delete counts every row the session's statements and triggers delete);
// unchecked, for tables that cannot roll back, nothing is counted, and where whole tables are
// locked the statement runs on its own. Before its delete, the step keeps the headers it takes in
// copy, on the disk (TCopyFailed when it cannot, and the step is undone where it can be); a step
// that is undone takes them out of the copy again.
TStep removeGroups(TQuery &m, const TRemovalWay &way, TRemovalCopy &copy, qlonglong first,
                   qlonglong last, bool checked);

// Sets way's deleteKey to key (none: the steps delete through their join), and how a delete by
// it names the headers, from the table's size as the server estimates it.
void chooseDeleteByKey(TQuery &m, TRemovalWay &way, const QStringList &key);

// Whether the server counts the session's deleted rows, which the check of each step needs.
bool countsDeletedRows(TQuery &m);

// The headers of the last collection's groups that are one recipe only by the collation, after
// the removal. The first `most` groups, in the collection's order.
QList<QList<TLookAlikeHeader>> lookAlikeRecipes(TQuery &m, const TRemovalWay &way, int most);
