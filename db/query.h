#pragma once

#include "databaseerror.h"

#include <QList>
#include <QObject>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>

#include <functional>

class QSqlQuery;

class TConnection;

// A statement run on a TConnection. A closed connection is opened first. Failures are thrown
// as TDatabaseError.
class TQuery : public QObject
{
    Q_OBJECT
public:
    explicit TQuery(TConnection *connection, QObject *parent = nullptr);

    TConnection *connection() const { return m_connection; }

    // A new statement text; values bound to the last one are dropped.
    void setSql(const QString &sql)
    {
        m_sql = sql;
        m_values.clear();
    }
    QString sql() const { return m_sql; }
    // Values for the statement's ? placeholders, in order. Values that come from the database
    // or the user go in this way, never into the text.
    void setValues(const QVariantList &values) { m_values = values; }

    // Runs the statement as a query and returns every row it yields.
    QList<QSqlRecord> open();
    // The same, each row its values only: for many rows, which records with their field names
    // would slow.
    QList<QVariantList> openValues();
    // Runs the statement without a result set and returns the number of rows it changed.
    int execute();

private:
    // Prepared with the bound values, or run as text when there are none.
    bool run(QSqlQuery &query) const;
    // Why the statement failed, with the server's text as the server wrote it.
    TDatabaseError failure(const QSqlQuery &query) const;
    // Runs the statement as a query and hands each row to take.
    void fetch(const std::function<void(const QSqlQuery &)> &take);

    TConnection *const m_connection;
    QString m_sql;
    QVariantList m_values;
};
