#include "query.h"

#include "connection.h"
#include "databaseerror.h"

#include <QSqlError>
#include <QSqlQuery>

// The statement's wait for the server, from its start until its result is read or it failed.
class TStatementClock
{
public:
    explicit TStatementClock(TConnection &connection) : m_connection(connection)
    {
        m_connection.statementStarted();
    }
    ~TStatementClock() { m_connection.statementEnded(); }
    TStatementClock(const TStatementClock &) = delete;
    TStatementClock &operator=(const TStatementClock &) = delete;

private:
    TConnection &m_connection;
};

TQuery::TQuery(TConnection *connection, QObject *parent)
    : QObject(parent), m_connection(connection)
{
}

namespace {

// Qt's MySQL driver reads the error of a prepared statement as Latin-1, though the server wrote
// it in the connection's character set, UTF-8 (utf8mb4, or utf8 before MySQL 5.5.3). Latin-1
// keeps each byte as one character, so the server's bytes are had back whole.
QSqlError asTheServerWroteIt(const QSqlError &error, bool prepared)
{
    if (!prepared)
        return error;
    return QSqlError(error.driverText(), QString::fromUtf8(error.databaseText().toLatin1()),
                     error.type(), error.nativeErrorCode());
}

} // namespace

void TQuery::fetch(const std::function<void(const QSqlQuery &)> &take)
{
    m_connection->open();
    QSqlQuery query(m_connection->handle());
    query.setForwardOnly(true);
    const TStatementClock awaited(*m_connection);
    if (!run(query))
        throw failure(query);
    while (query.next())
        take(query);
    if (query.lastError().isValid())
        throw failure(query);
}

QList<QSqlRecord> TQuery::open()
{
    QList<QSqlRecord> rows;
    fetch([&rows](const QSqlQuery &query) { rows.append(query.record()); });
    return rows;
}

QList<QVariantList> TQuery::openValues()
{
    QList<QVariantList> rows;
    int columns = -1;
    fetch([&rows, &columns](const QSqlQuery &query) {
        if (columns < 0)
            columns = query.record().count();
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.append(query.value(i));
        rows.append(std::move(row));
    });
    return rows;
}

int TQuery::execute()
{
    m_connection->open();
    QSqlQuery query(m_connection->handle());
    const TStatementClock awaited(*m_connection);
    if (!run(query))
        throw failure(query);
    return query.numRowsAffected();
}

TDatabaseError TQuery::failure(const QSqlQuery &query) const
{
    const bool prepared = !m_values.isEmpty();
    return m_connection->statementFailure(asTheServerWroteIt(query.lastError(), prepared));
}

bool TQuery::run(QSqlQuery &query) const
{
    if (m_values.isEmpty())
        return query.exec(m_sql);
    if (!query.prepare(m_sql))
        return false;
    for (const QVariant &value : m_values)
        query.addBindValue(value);
    return query.exec();
}
