#pragma once

#include <QString>

class TQuery;

// What the server behind the connection can do, found out once per repair run, for the parts
// that choose between a server's own feature and the form that every MySQL from 5.5 on accepts.
struct TServerTraits
{
    bool mariaDb = false;
    int major = 0;
    int minor = 0;
    int patch = 0;
    // Started without its grant tables (skip-grant-tables): every session is the empty account,
    // and a trigger made now would name as its definer an account that does not exist once the
    // server starts as usual again.
    bool withoutGrantTables = false;

    // CREATE OR REPLACE TRIGGER: MariaDB 10.1.4 and later.
    bool canReplaceTriggerInOneStatement() const { return mariaDb && atLeast(10, 1, 4); }
    // Several triggers for the same table, event and timing: MySQL 5.7.2 and MariaDB 10.2.3.
    bool allowsSeveralTriggersPerEvent() const
    {
        return mariaDb ? atLeast(10, 2, 3) : atLeast(5, 7, 2);
    }

    // EXPLAIN of a DELETE: MySQL 5.6.3 and MariaDB 10.0.5; before, EXPLAIN takes only SELECT.
    bool explainsDeletes() const { return mariaDb ? atLeast(10, 0, 5) : atLeast(5, 6, 3); }

    // Indexes on expressions (functional key parts): MySQL 8.0.13; MariaDB has none.
    bool indexesExpressions() const { return !mariaDb && atLeast(8, 0, 13); }
    // Generated columns that SELECT * and an INSERT without a column list leave out
    // (INVISIBLE), with indexes on them: MariaDB 10.3.3.
    bool indexesInvisibleColumns() const { return mariaDb && atLeast(10, 3, 3); }

    // ALTER TABLE ... ALGORITHM=INPLACE, LOCK=NONE: MySQL 5.6 and MariaDB 10.0.
    bool buildsIndexesOnline() const { return mariaDb ? atLeast(10, 0, 0) : atLeast(5, 6, 0); }

    bool atLeast(int wantedMajor, int wantedMinor, int wantedPatch) const;
    // From the text of SELECT VERSION(): "10.11.6-MariaDB-0+deb12u1", "8.0.36", "5.5.62-log".
    static TServerTraits fromVersion(const QString &version);
};

// Whether CURRENT_USER() is the account a server without its grant tables gives every session:
// MariaDB's "@", MySQL's "skip-grants user@skip-grants host".
bool isTheAccountWithoutGrantTables(const QString &currentUser);

// Asks the server its version and the session's account. Throws TDatabaseError.
TServerTraits readServerTraits(TQuery &m);
