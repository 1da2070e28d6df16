#pragma once

#include <QString>

#include <stdexcept>

// Every failure of the database layer: a connection that cannot be opened, a statement the
// server refuses, a client library that is missing. what() carries the text the server or the
// client library gave, encoded as UTF-8; code() the server's or client library's error number
// (1142, 2013...), or 0 for a failure of our own that has no number; sqlState() the SQLSTATE
// that came with it, empty for our own.
class TDatabaseError : public std::runtime_error
{
public:
    explicit TDatabaseError(const QString &message, int code = 0, const QString &sqlState = {})
        : std::runtime_error(message.toStdString()), m_code(code), m_sqlState(sqlState)
    {
    }

    int code() const { return m_code; }
    QString sqlState() const { return m_sqlState; }
    QString text() const { return QString::fromUtf8(what()); }
    // CR_SERVER_GONE_ERROR and CR_SERVER_LOST: the session is gone with whatever it held.
    bool isLostConnection() const { return m_code == 2006 || m_code == 2013; }

private:
    int m_code;
    QString m_sqlState;
};
