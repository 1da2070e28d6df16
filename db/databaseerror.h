#pragma once

#include <QString>

#include <stdexcept>

// Every failure of the database layer: a connection that cannot be opened, a statement the
// server refuses, a missing driver. what() carries the text the server or the client library
// gave, encoded as UTF-8.
class TDatabaseError : public std::runtime_error
{
public:
    explicit TDatabaseError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};
