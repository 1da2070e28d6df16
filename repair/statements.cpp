#include "statements.h"

#include "connection.h"
#include "databaseerror.h"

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
