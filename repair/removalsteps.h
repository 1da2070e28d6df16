#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>
#include <QVariantList>

class TQuery;
class TRemovalCopy;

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
    // The primary key, plain names, by which a step deletes the headers it has read and kept;
    // empty where there is none, and the step deletes through its join again.
    QStringList deleteKey;
    // Whether that delete names the keys alone, in lists so short beside the table that a plan
    // takes them by key; on a small table a plan may read the whole table even for a short list,
    // and lock every header, so the delete reaches them from their groups instead.
    bool keyListAlone = false;
    int keysPerDelete = 1; // keys to each delete by that key

    // How a step keeps from waiting for a header while it holds another. The application locks
    // headers by id and by recipe, in either order, before it deletes them, so no order of ours
    // suits both: a step that waited while it held would make the application's delete the
    // victim of a deadlock. Where whole tables are locked there is no such wait.
    enum class Locking {
        wholeTables,
        // The server takes a lock wait of nothing (MariaDB 10.3 on): the step's locking read is
        // refused at once where the application holds one of its headers.
        refusedAtOnce,
        // Elsewhere a step first locks every header of its groups in one read, before it holds
        // anything else: NOWAIT (MySQL 8.0), or after the session's short lock wait.
        firstWithoutWaiting,
        firstWithShortWait,
    };
    Locking locking = Locking::wholeTables;
    // Whether that read names the one table it locks (FOR UPDATE OF), so that it does not lock
    // the session's groups for writing: a server that logs by global transaction ids counts
    // that as a write to a table that cannot roll back, inside the step's transaction.
    bool locksTheHeadersOnly = false;
    int usualLockWait = 1; // the session's innodb_lock_wait_timeout, seconds
};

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
// away first, as dropCollectedGroupsStatement does.
TGroupNumbers collectGroups(TQuery &m, const TRemovalWay &way);
extern const QString dropCollectedGroupsStatement;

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
// the removal: each as the technician finds it, its sid and BH as the server holds them (BH with
// its bytes in hex), its weekday and its primary key where there is one. The first `most` groups,
// in the collection's order.
struct TLookAlikeHeader
{
    QString sid;
    QString bh;
    QString bhBytes; // hex
    QString weekday;
    QString key; // "id=5", or the key's columns so; empty without a primary key
};
QList<QList<TLookAlikeHeader>> lookAlikeRecipes(TQuery &m, const TRemovalWay &way, int most);

// Where each value stands in a header row that a step reads: the columns the copy writes, then,
// where the step judges the headers itself, what the judge reads (the recipe as one value of its
// bytes, the weekday, whether it is below the greatest weekday the collection saw), then the
// row's group and its key's values.
struct THeaderRow
{
    qsizetype copiedColumns = 0;
    bool judged = false;
    qsizetype keyColumns = 0;

    qsizetype recipe() const { Q_ASSERT(judged); return copiedColumns; }
    qsizetype weekday() const { return recipe() + 1; }
    qsizetype belowSeen() const { return recipe() + 2; }
    qsizetype group() const { return copiedColumns + (judged ? 3 : 0); }
    qsizetype key() const { return group() + 1; }
    qsizetype size() const { return key() + keyColumns; }
};

// The removal's judge, on the judged rows a step has read with its locks. Those that go: below
// the greatest weekday the collection saw, with a header of a greater weekday of the same recipe.
QList<QVariantList> copiesAmong(const QList<QVariantList> &headers, const THeaderRow &layout);
// How two weekdays of one column order, as the server orders them: -1, 0 or 1. Integers and
// floats as numbers; anything else as a DECIMAL's text, exactly.
int compareWeekdays(const QVariant &a, const QVariant &b);
int compareDecimals(const QString &a, const QString &b);
