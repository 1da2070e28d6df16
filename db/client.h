#pragma once

// What connection.cpp and query.cpp share of MariaDB Connector/C; nothing outside db/ sees it.

#include "databaseerror.h"

#include <QByteArray>

#include <mysql.h>

// The last failure of a session, or of a prepared statement on it, with the server's number,
// state and text (in the connection's character set, UTF-8). A failure the client library gives
// no number for is CR_UNKNOWN_ERROR.
TDatabaseError sessionFailure(MYSQL *session);
TDatabaseError statementFailure(MYSQL_STMT *statement, MYSQL *session);

// Makes the client library ready for its first session; throws TDatabaseError where it cannot
// be loaded.
void prepareClientLibrary();

// Runs one statement as text on the session and throws away whatever result it yields; throws
// sessionFailure() when it fails.
void runOnSession(MYSQL *session, const QByteArray &sql);
