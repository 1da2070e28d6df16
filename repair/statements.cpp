#include "statements.h"

#include "connection.h"
#include "databaseerror.h"

#include <QThread>

bool isLockConflict(int errorCode)
{
    return errorCode == 1205 || errorCode == 1213;
}

void pauseBeforeRetry()
{
    // Room for the application's own statement that our wait stood in front of.
    QThread::msleep(500);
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
