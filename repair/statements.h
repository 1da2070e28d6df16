#pragma once

#include "databaseerror.h"
#include "servererrors.h"
#include "outcome.h"
#include "query.h"

#include <QList>
#include "record.h"
#include <QString>
#include <QVariant>
#include <QVariantList>

// How the run speaks to the server. Every statement goes through the one query object: its text
// is replaced, then it is run. All of these throw TDatabaseError unless they say otherwise.
inline QList<TRecord> queryRows(TQuery &m, const QString &sql, const QVariantList &values = {})
{
    m.setSql(sql);
    m.setValues(values);
    return m.open();
}

// The same, each row its values only, for many rows.
inline QList<QVariantList> queryValueRows(TQuery &m, const QString &sql,
                                          const QVariantList &values = {})
{
    m.setSql(sql);
    m.setValues(values);
    return m.openValues();
}

inline int executeStatement(TQuery &m, const QString &sql, const QVariantList &values = {})
{
    m.setSql(sql);
    m.setValues(values);
    return m.execute();
}

// The first value of the first row, for statements that always yield one (COUNT(*), MIN()...).
QVariant queryValue(TQuery &m, const QString &sql, const QVariantList &values = {});

// Waits, cut short by a request to stop the run on this thread (TRunStopped is thrown then).
void pauseUnlessStopped(int milliseconds);
// Half a second, as pauseUnlessStopped.
void pauseBeforeRetry();
constexpr int lockAttempts = 5;

// Runs work, and runs it again while it fails on a lock conflict, a few times with a pause
// between, so that a lock the application holds briefly does not fail the run while a lock it
// holds for long fails it within seconds. The last failure is thrown. A run asked to stop
// stops between two tries.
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

// Runs a statement that tidies up after a failure, if the session is still there, and tells
// whether it ran. Its own failure is dropped: the failure being handled is the one to tell.
bool tidyUp(TQuery &m, const QString &sql);

// Prepares a statement and lets it go without running it: the server reads it and finds the
// tables and columns it names, or throws why not.
void prepareWithoutRunning(TQuery &m, const QString &sql);
// Whether the server takes a statement's syntax: it prepared it, or refused it for anything but
// a syntax it does not know. Nothing of it is run. A lost connection is thrown on.
bool takesTheSyntax(TQuery &m, const QString &sql);

// A transaction of the run: started when made, rolled back when it goes unless it was committed,
// whichever way the work inside it ends.
class TTransaction
{
public:
    explicit TTransaction(TQuery &m);
    ~TTransaction();
    TTransaction(const TTransaction &) = delete;
    TTransaction &operator=(const TTransaction &) = delete;

    void commit();
    void rollBack();

private:
    TQuery &m_query;
    bool m_open = true;
};

// The one way a part of the run fails: a database failure becomes the part's outcome, saying
// what was not done, unless the connection is lost, which is thrown on and ends the run.
TPartOutcome partFailed(TQuery &m, const QString &whatWasNotDone, const TDatabaseError &error);
