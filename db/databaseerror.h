#pragma once

#include <QString>

#include <stdexcept>

// Every failure of the database layer: a connection that cannot be opened, a statement the
// server refuses, a missing driver. what() carries the text the server or the client library
// gave, encoded as UTF-8; message() gives it back as a QString.
class TDatabaseError : public std::runtime_error
{
public:
    explicit TDatabaseError(const QString &message, const QString &nativeCode = {})
        : std::runtime_error(message.toStdString()), m_nativeCode(nativeCode)
    {
    }

    QString message() const { return QString::fromUtf8(what()); }
    // The client library's or server's error number as text ("1205", "2006"), empty if none.
    QString nativeCode() const { return m_nativeCode; }

private:
    QString m_nativeCode;
};
