#pragma once

#include "databaseerror.h"
#include "record.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class TConnection;

// A statement run on a TConnection. A closed connection is opened first. Failures are thrown
// as TDatabaseError.
//
// A statement without values goes as text; one with values is prepared, its values bound, so
// that its rows come in the binary protocol: FLOAT and DOUBLE as their bits.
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
    QList<TRecord> open();
    // The same, each row its values only.
    QList<QVariantList> openValues();
    // Runs the statement and returns the number of rows it changed; rows it yields are dropped.
    int execute();

private:
    // What a statement gave: its columns' names and rows where it yields rows, otherwise the
    // rows it changed.
    struct TResult
    {
        std::shared_ptr<const QStringList> columns;
        QList<QVariantList> rows;
        qint64 changedRows = 0;
    };

    TResult run();
    TResult runAsText();
    TResult runPrepared();

    TConnection *const m_connection;
    QString m_sql;
    QVariantList m_values;
};
