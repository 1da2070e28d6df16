#pragma once

#include <QString>
#include <QStringList>

class TQuery;

// How the removal's steps reach the headers of their groups.
//
// Through an index of the headers that begins with sid and BH, when there is one: each step then
// reads its groups' headers in that index's order, as the meal-planning system's own deletes by
// recipe do, so that the two never wait on each other in a circle. Without one, through the
// primary key: the collection notes each group's headers by key, and a step reaches them by key
// alone, so that no step reads the whole table.
struct TRemovalWay
{
    enum class Reach { throughKeyIndex, throughPrimaryKey };
    Reach reach = Reach::throughKeyIndex;
    QStringList primaryKey; // throughPrimaryKey: the key's columns, plain names
    // Whether an index carries the weekday after sid and BH, so that the groups are read from it
    // in order, a few entries each, rather than sorted from the whole table.
    bool groupsFromIndex = false;
    bool textBH = false; // throughPrimaryKey: BH is TEXT or BLOB, which a key takes by a prefix
};

// The numbers of the groups with something to remove: the headers that share sid and BH and have
// more than one weekday, as one consistent read of the table found them. None when first > last.
struct TGroupNumbers
{
    qlonglong first = 1;
    qlonglong last = 0;
    bool isEmpty() const { return first > last; }
};

// Collects the groups into temporary tables of the session, made from the headers with their own
// column types and collations, so that they group and compare exactly as the table does; throws
// TDatabaseError when the account may not make them. The next collection throws the last one's
// away first, as dropCollectedGroupsStatement does.
TGroupNumbers collectGroups(TQuery &m, const TRemovalWay &way);
extern const QString dropCollectedGroupsStatement;

// What one step did: the headers it removed; or, when other rows went with them (a trigger of
// the site's), nothing, for it was undone.
struct TStep
{
    int removed = 0;
    bool otherRowsWent = false;
    qint64 milliseconds = 0; // its first lock to its commit
};

// Removes, of the groups first..last, every header below the greatest weekday that the collection
// saw for which another header of its group has a greater weekday, judged on the headers as they
// are when the step's one statement reads them.
// Checked, the step is a transaction, undone when its delete removed any other row than those
// headers (Handler_delete counts every row the session's statements and triggers delete);
// unchecked, for tables that cannot roll back, the statement runs on its own.
TStep removeGroups(TQuery &m, const TRemovalWay &way, qlonglong first, qlonglong last,
                   bool checked);

// Whether the server counts the session's deleted rows, which the check of each step needs.
bool countsDeletedRows(TQuery &m);
