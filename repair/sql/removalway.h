#pragma once

#include <QStringList>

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
