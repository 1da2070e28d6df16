#include "sessionstatements.h"

namespace sessionSql {

// What a repair run relies on, whatever the server's defaults or its init_connect made of the
// session: each statement commits on its own unless the run opens a transaction; its own keyed
// deletes are not refused as unsafe; lookups see every row; large joins are not refused; a
// transaction's reads see one snapshot. A lock held by the meal-planning application is waited
// for a second at most (the run tries again a few times), so that the application's statements
// never queue behind ours for long.
//
// The SQL mode is our own too. Our statements are parsed under it, whatever the server's (ANSI
// quotes, MariaDB's ORACLE), and the triggers keep it for good: plain, as every MySQL from 5.5
// on and MariaDB take it, and not strict, so that a body comparing a text key with a number
// warns rather than fails the application's delete. Without the zero-date flags, an old dump's
// '0000-00-00' defaults do not stop an index from being added; no statement of ours writes a
// value.
const QStringList runSettings{
    QStringLiteral("SET SESSION autocommit = 1, sql_safe_updates = 0,"
                   " sql_select_limit = 18446744073709551615, sql_big_selects = 1,"
                   " lock_wait_timeout = 1, innodb_lock_wait_timeout = 1,"
                   " sql_mode = 'NO_ENGINE_SUBSTITUTION'"),
    QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"),
};

const QString readCommittedStatement =
    QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
const QString repeatableReadStatement =
    QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ");

// The groups are held in an in-memory table; past the default size it moves to disk and the
// collection takes ten times as long. Memory is taken only as the groups need it.
const QString groupingMemoryStatement = QStringLiteral(
    "SET SESSION tmp_table_size = 1073741824, max_heap_table_size = 1073741824");
const QString usualGroupingMemoryStatement =
    QStringLiteral("SET SESSION tmp_table_size = DEFAULT, max_heap_table_size = DEFAULT");

const QString copyTimeZoneStatement = QStringLiteral("SET SESSION time_zone = '+00:00'");
const QString usualTimeZoneStatement = QStringLiteral("SET SESSION time_zone = DEFAULT");

const QString setProbeStatement = QStringLiteral("SET @menuhall_repair_probe = ?");
const QString prepareProbeStatement =
    QStringLiteral("PREPARE menuhall_repair_probe FROM @menuhall_repair_probe");
const QString deallocateProbeStatement = QStringLiteral("DEALLOCATE PREPARE menuhall_repair_probe");
const QString forgetProbeStatement = QStringLiteral("SET @menuhall_repair_probe = NULL");

QString lockWaitStatement(int seconds)
{
    return QStringLiteral("SET SESSION innodb_lock_wait_timeout = %1").arg(seconds);
}

const QString unlockTablesStatement = QStringLiteral("UNLOCK TABLES");

} // namespace sessionSql
