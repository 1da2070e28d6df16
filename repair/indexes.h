#pragma once

#include "outcome.h"

#include <QList>
#include <QString>
#include <QStringList>

#include "keymatch.h"

class TCatalog;
class TQuery;
struct TDeleteTrigger;
struct TServerTraits;

// An index that the delete triggers' statements need, so that a header's delete reads and locks
// only its own recipe's or menu's rows: without it each firing scans the whole table, and on
// InnoDB share-locks every row it reads, which makes the application's concurrent deletes and
// updates deadlock.
struct TWantedIndex
{
    QString table;
    QStringList columns;
    QString name; // ours, so that anyone can tell where it came from
    // Columns the index carries after those, for reads that the index alone then answers; an
    // index that begins with the columns serves the triggers without them.
    QStringList carried = {};

    QStringList builtColumns() const { return columns + carried; }
};

const QList<TWantedIndex> &indexesTheTriggersNeed();

// Adds the index when it is missing (no index of the table begins with its columns): online,
// with the application's reads and writes going on, where the server and the table's engine can;
// elsewhere only on a table small enough that the application's writes wait for the build well
// under a second. A larger table is left as it is, and the outcome tells why the application's
// deletes will be slow and the statement that adds the index at a quiet time. A long text column
// gets a prefix within the key length limit. Throws TDatabaseError only when the connection is
// lost.
TPartOutcome addMissingIndex(TQuery &m, const TServerTraits &server, const TWantedIndex &wanted);

// What the detail table of a trigger has of our marks (see keymatch), and the match of its keys
// that takes them into account: a trigger body's with no detail prefix and "old." for the header.
TMarkSite readMarkSite(TCatalog &catalog, const TServerTraits &server,
                       const TDeleteTrigger &trigger, const TColumnTypes &headerTypes,
                       const TColumnTypes &detailTypes);
TKeyMatch matchOfTrigger(TCatalog &catalog, const TServerTraits &server,
                         const TDeleteTrigger &trigger, const QString &detailPrefix,
                         const QString &headerPrefix);

// The index that serves a trigger body's exact comparison where the detail table's own index
// cannot (its keys compare otherwise than the header's, see keymatch): on the marks of the keys.
// Where the server indexes expressions (MySQL), on the expressions; such an index is built with
// the table's writes held, so only on a table small enough, and a larger one is told like a
// table without online builds. Where it indexes invisible generated columns instead (MariaDB),
// on generated columns of ours that hold the marks, built online; only where computing them can
// never fail a row the application writes. A column or index of those names that is not ours is
// left, and told. Throws TDatabaseError only when the connection is lost.
TPartOutcome addExactIndex(TQuery &m, const TServerTraits &server, const TDeleteTrigger &trigger);

// Drops the marks of ours on a trigger's detail table that no trigger body uses any more: made
// for terms the headers no longer have, or by an earlier version of this program. Each is known
// for ours by its definition; where a body on the header table cannot be read, none goes. Runs
// after the triggers are brought to their present form. Throws TDatabaseError only when the
// connection is lost.
TPartOutcome dropMarksLeftBehind(TQuery &m, const TServerTraits &server,
                                 const TDeleteTrigger &trigger);
