#pragma once

#include "databaseerror.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

struct st_mysql;

// One session with a database server, through MariaDB Connector/C. Settings take effect at the
// next open(); connecting never asks the user for anything, there being no login dialog in this
// layer. Failures are thrown as TDatabaseError with the server's or client library's own number,
// state and text.
class TConnection : public QObject
{
    Q_OBJECT
public:
    explicit TConnection(QObject *parent = nullptr);
    ~TConnection() override;

    // The client this layer speaks through; a connection set to another provider cannot open.
    static constexpr const char *providerName = "mysql";
    void setProviderName(const QString &name) { m_providerName = name; }
    void setServer(const QString &server) { m_server = server; }
    void setPort(int port) { m_port = port; }
    void setUsername(const QString &username) { m_username = username; }
    void setDatabase(const QString &database) { m_database = database; }
    void setPassword(const QString &password) { m_password = password; }
    // Whether a password is set at all; the password itself is never handed out again.
    bool hasPassword() const { return !m_password.isEmpty(); }

    // Seconds to wait for the server to accept us and finish the login; 0 leaves the client's
    // default.
    void setConnectTimeout(int seconds) { m_connectTimeoutSeconds = seconds; }
    // Connects over TLS where the server will not log us in without it: it insists on secure
    // transport, or it has no RSA key to exchange a caching_sha2_password with,
    // or it hangs up during the login (as Windows' client reports a refusal). A login that
    // ran out of time is no such answer and is not tried again. Elsewhere the session goes in
    // the clear, as before. The server's certificate is not checked against an authority.
    void setTlsWhereNeeded(bool needed) { m_tlsWhereNeeded = needed; }
    // Statements that set up every session this connection opens, run straight after it is
    // opened; a session that cannot be set up is closed again and its failure thrown.
    void setSessionStatements(const QStringList &statements) { m_sessionStatements = statements; }

    bool isConnected() const { return m_session != nullptr; }
    // Whether an open connection still reaches its server, found out with one cheap round
    // trip. A session the server has closed (idle time-out, restart) is closed here too.
    bool isAlive();
    // Opens the connection unless it is open already.
    void open();
    void close();

    // From any thread: ends the session under a statement that waits for the server, which then
    // fails as a lost connection, and keeps this connection from opening again. The server
    // undoes the session's open transaction when it sees the session gone.
    void cutOff();
    // From any thread: how long the statement now running has waited for the server's answer,
    // 0 when none is running.
    qint64 millisecondsWithoutAnswer() const;

private:
    friend class TQuery;
    friend class TStatementClock;
    struct TSessionCloser
    {
        void operator()(st_mysql *session) const;
    };
    using TSession = std::unique_ptr<st_mysql, TSessionCloser>;

    // The open session, for TQuery, which opens it before each statement.
    st_mysql *session();
    // Turns a failure into the exception to throw. A session the client reports as lost is
    // closed here, so that isConnected() tells the truth afterwards.
    TDatabaseError statementFailure(const TDatabaseError &failure);
    // Around each statement, for millisecondsWithoutAnswer().
    void statementStarted();
    void statementEnded();
    TSession login(bool withTls) const;
    void setUpSession();
    void keepSocket();
    void forgetSocket();

    QString m_providerName;
    QString m_server;
    int m_port = 0;
    QString m_username;
    QString m_database;
    QString m_password;
    int m_connectTimeoutSeconds = 0;
    bool m_tlsWhereNeeded = false;
    QStringList m_sessionStatements;
    TSession m_session;

    std::atomic<qint64> m_statementStartedAt{0}; // steady clock, ms; 0 when idle
    std::atomic_bool m_cutOff{false};
    std::mutex m_socketMutex; // m_socket, between this connection's thread and cutOff()
    qintptr m_socket = -1;
};

// The statement's wait for the server, from its start until its result is read or it failed,
// for TConnection::millisecondsWithoutAnswer().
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
