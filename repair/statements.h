#pragma once

#include "databaseerror.h"
#include "query.h"

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>

#include <optional>

// Every statement of a repair run goes through the one query object: its text is replaced, then
// it is run. Both throw TDatabaseError.
inline QList<QSqlRecord> queryRows(TQuery &m, const QString &sql, const QVariantList &values = {})
{
    m.setSql(sql);
    m.setValues(values);
    return m.open();
}

inline int executeStatement(TQuery &m, const QString &sql, const QVariantList &values = {})
{
    m.setSql(sql);
    m.setValues(values);
    return m.execute();
}

// Whether a failure is another session's lock that our short lock wait gave up on (1205), or a
// deadlock the server broke by undoing our statement (1213): worth a few more tries.
bool isLockConflict(int errorCode);

void pauseBeforeRetry();
constexpr int lockAttempts = 5;

// Runs work, and runs it again while it fails on a lock conflict, a few times with a pause
// between, so that a lock the application holds briefly does not fail the run while a lock it
// holds for long fails it within seconds. The last failure is thrown.
template<typename Work>
auto retryingLocks(Work &&work) -> decltype(work())
{
    for (int attempt = 1;; ++attempt) {
        try {
            return work();
        } catch (const TDatabaseError &error) {
            if (attempt == lockAttempts || !isLockConflict(error.code()))
                throw;
        }
        pauseBeforeRetry();
    }
}

// The storage engine of one table of the database, looked up by name so that the server opens
// no other table: empty for a view, nothing when the table is missing.
std::optional<QString> tableEngine(TQuery &m, const QString &table);

// Whether a table with this engine undoes a rolled-back transaction's changes. A view (no engine)
// counts as if it does: its rows live in tables it does not name.
bool undoesChanges(const QString &engine);

// Runs a statement that tidies up after a failure, if the session is still there, and tells
// whether it ran. Its own failure is dropped: the failure being handled is the one to tell.
bool tidyUp(TQuery &m, const QString &sql);
