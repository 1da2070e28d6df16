#include "statements.h"

#include "connection.h"
#include "databaseerror.h"

#include <QThread>
#include <QVariant>

bool isLockConflict(int errorCode)
{
    return errorCode == 1205 || errorCode == 1213;
}

void pauseBeforeRetry()
{
    // Room for the application's own statement that our wait stood in front of.
    QThread::msleep(500);
}

std::optional<QString> tableEngine(TQuery &m, const QString &table)
{
    // The name is written in, not bound, so that the server sees it when it plans which
    // tables to open; it is always one of this program's own table names.
    const QList<QSqlRecord> rows = queryRows(m, QStringLiteral(
        "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
        "AND TABLE_NAME = '%1'").arg(table));
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().isNull(0) ? QString() : rows.first().value(0).toString();
}

bool undoesChanges(const QString &engine)
{
    return engine.isEmpty() || engine.compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) == 0;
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
