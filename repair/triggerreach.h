#pragma once

#include "catalog.h"

#include <QString>
#include <QStringList>

#include <functional>

// What a delete on a table may write besides that table: the tables its triggers write to, the
// tables their triggers write to in turn, and so on, as far as the triggers' bodies show it.
// A transaction that is rolled back undoes all of it only where every one of those tables can
// roll back and nothing is hidden.
struct TTriggerReach
{
    // A table, and the engine or the trigger of it that is meant.
    struct TOfTable
    {
        QString table;
        QString what;
        bool operator==(const TOfTable &other) const
        {
            return table == other.table && what == other.what;
        }
    };

    QStringList tables;            // written to, as the bodies name them
    QList<TOfTable> cannotRollBack; // of those, the ones whose engine (what) keeps its changes
    // Triggers whose writes cannot be known (what: the trigger; empty: every trigger of the
    // table, which is past the tables followed).
    QList<TOfTable> unreadable;
    QStringList writers;           // the triggers that write to a table in cannotRollBack

    bool undoneWhole() const { return cannotRollBack.isEmpty() && unreadable.isEmpty(); }
};

// The reach of a delete on the table, through its triggers other than those that ignore says
// keep quiet (in the session that asks). A body the account may not see, one that calls a
// procedure, or one that names a table of another database, cannot be known. Throws
// TDatabaseError.
TTriggerReach reachOfDelete(TCatalog &catalog, const QString &table,
                            const std::function<bool(const TExistingTrigger &)> &ignore = {});
