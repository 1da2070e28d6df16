#pragma once

#include "query.h"

#include <QList>
#include <QSqlRecord>
#include <QString>

// Every statement of a repair run goes through the one query object: its text is replaced, then
// it is run. Both throw TDatabaseError.
inline QList<QSqlRecord> queryRows(TQuery &m, const QString &sql)
{
    m.setSql(sql);
    return m.open();
}

inline int executeStatement(TQuery &m, const QString &sql)
{
    m.setSql(sql);
    return m.execute();
}

// Runs a statement that tidies up after a failure, if the session is still there, and tells
// whether it ran. Its own failure is dropped: the failure being handled is the one to tell.
bool tidyUp(TQuery &m, const QString &sql);
