#pragma once

#include <QString>

class TQuery;

// What the server behind the connection can do, found out once per repair run, for the parts
// that choose between a server's own feature and the form that every MySQL from 5.5 on accepts.
// Each is asked of the server itself, by the syntax it takes (readServerTraits), never told from
// its name or version.
struct TServerTraits
{
    // CREATE OR REPLACE TRIGGER (MariaDB 10.1.4 on).
    bool replacesTriggerInOneStatement = false;
    // Several triggers for the same table, event and timing, ordered by FOLLOWS (MySQL 5.7.2,
    // MariaDB 10.2.3 on).
    bool takesSeveralTriggersPerEvent = false;
    // EXPLAIN of a DELETE (MySQL 5.6.3, MariaDB 10.0.5 on); before, EXPLAIN takes only SELECT.
    bool explainsDeletes = false;
    // Indexes on expressions, functional key parts (MySQL 8.0.13 on).
    bool indexesExpressions = false;
    // Generated columns that SELECT * and an INSERT without a column list leave out
    // (INVISIBLE), to index (MariaDB 10.3.3, MySQL 8.0.23 on).
    bool indexesInvisibleColumns = false;
    // ALTER TABLE ... ALGORITHM=INPLACE, LOCK=NONE (MySQL 5.6, MariaDB 10.0 on).
    bool buildsIndexesOnline = false;
    // Started without its grant tables (skip-grant-tables): every session is the empty account,
    // and a trigger made now would name as its definer an account that does not exist once the
    // server starts as usual again.
    bool withoutGrantTables = false;
};

// Whether CURRENT_USER() is the account a server without its grant tables gives every session:
// MariaDB's "@", MySQL's "skip-grants user@skip-grants host".
bool isTheAccountWithoutGrantTables(const QString &currentUser);

// Asks the server what it can do, and the session's account. Throws TDatabaseError.
TServerTraits readServerTraits(TQuery &m);
