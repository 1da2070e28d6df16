/*
 * Runs statements through the one shared query object and settles what a failure means: dropped
 * while tidying up, turned into a part's outcome, or thrown on when the session is gone.
 * TTransaction and prepareWithoutRunning both clean up through tidyUp, so a database error in the
 * cleanup never hides the first one.
 */
#include "statements.h"

#include "connection.h"
#include "runcontrol.h"
#include "sql/sessionstatements.h"

#include <QScopeGuard>

#include <QDeadlineTimer>
#include <QThread>

QVariant queryValue(TQuery &m, const QString &sql, const QVariantList &values)
{
    // The statement must yield a row, since first() on an empty list is not allowed.
    return queryRows(m, sql, values).first().value(0);
}

void pauseUnlessStopped(int milliseconds)
{
    const QDeadlineTimer pause(milliseconds);
    for (;;) {
        // Asked before the expiry test, so even a pause of 0 ms notices a stop request.
        TRunOnThisThread::stopHereIfAsked();
        if (pause.hasExpired())
            return;
        // Short slices keep a stop request from waiting long: 120 ms is slept as about 50, 50 and
        // 20.
        QThread::msleep(std::min<qint64>(pause.remainingTime(), 50));
    }
}

void pauseBeforeRetry()
{
    // Room for the application's own statement that our wait stood in front of.
    pauseUnlessStopped(500);
}

bool tidyUp(TQuery &m, const QString &sql)
{
    // A lost session took its transaction, locks and variables with it; a new one must not be
    // opened for this.
    if (!m.connection()->isConnected())
        return false;
    try {
        executeStatement(m, sql);
        return true;
    } catch (const TDatabaseError &) {
        return false;
    }
}

void prepareWithoutRunning(TQuery &m, const QString &sql)
{
    executeStatement(m, sessionSql::setProbeStatement, {sql});
    // Set up once the variable is set, so it is cleared even when the prepare below throws.
    const auto forget = qScopeGuard([&m] { tidyUp(m, sessionSql::forgetProbeStatement); });
    executeStatement(m, sessionSql::prepareProbeStatement);
    executeStatement(m, sessionSql::deallocateProbeStatement);
}

bool takesTheSyntax(TQuery &m, const QString &sql)
{
    try {
        prepareWithoutRunning(m, sql);
        return true;
    } catch (const TDatabaseError &error) {
        // A lost connection tells nothing about the syntax, so it must not count as an answer.
        if (failureKind(error.code()) == TFailureKind::connectionLost)
            throw;
        // An unknown table, for example, still gives true.
        return error.code() != serverError::syntax;
    }
}

TTransaction::TTransaction(TQuery &m) : m_query(m)
{
    // If this throws, the destructor does not run, so no ROLLBACK is sent for a transaction that
    // never began.
    executeStatement(m_query, QStringLiteral("START TRANSACTION"));
}

TTransaction::~TTransaction()
{
    if (m_open)
        tidyUp(m_query, QStringLiteral("ROLLBACK"));
}

void TTransaction::commit()
{
    executeStatement(m_query, QStringLiteral("COMMIT"));
    // Reached after a successful COMMIT only; if it threw, the destructor still tries to roll
    // back.
    m_open = false;
}

void TTransaction::rollBack()
{
    executeStatement(m_query, QStringLiteral("ROLLBACK"));
    m_open = false;
}

TPartOutcome partFailed(TQuery &m, const QString &whatWasNotDone, const TDatabaseError &error)
{
    // Goes by the session's present state, not the error's code, so any error that left the
    // session closed is thrown on.
    if (!m.connection()->isConnected())
        throw error;
    return failedPart(whatWasNotDone, error);
}
