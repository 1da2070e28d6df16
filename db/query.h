#pragma once

#include <QList>
#include <QObject>
#include <QSqlRecord>
#include <QString>

class TConnection;

// A statement run on a TConnection. A closed connection is opened first. Failures are thrown
// as TDatabaseError.
class TQuery : public QObject
{
    Q_OBJECT
public:
    explicit TQuery(TConnection *connection, QObject *parent = nullptr);

    TConnection *connection() const { return m_connection; }

    void setSql(const QString &sql) { m_sql = sql; }
    QString sql() const { return m_sql; }

    // Runs the statement as a query and returns every row it yields.
    QList<QSqlRecord> open();
    // Runs the statement without a result set and returns the number of rows it changed.
    int execute();

private:
    TConnection *const m_connection;
    QString m_sql;
};
