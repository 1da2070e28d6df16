#pragma once

#include "servererrors.h"

#include <QString>

#include <stdexcept>

// Every failure of the database layer: a connection that cannot be opened, a statement the
// server refuses, a client library that is missing. what() carries the text the server or the
// client library gave, encoded as UTF-8; code() the server's or client library's error number
// (named in servererrors.h), or serverError::ours for a failure of our own that has no number; sqlState() the SQLSTATE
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
    // The session is gone with whatever it held.
    bool isLostConnection() const { return failureKind(m_code) == TFailureKind::connectionLost; }

private:
    int m_code;
    QString m_sqlState;
};
