#include "connection.h"

#include "databaseerror.h"
#include "provider.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QLibrary>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <chrono>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

QString uniqueConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("TConnection-%1").arg(counter.fetchAndAddRelaxed(1));
}

// The server's own message where there is one, else the client library's.
QString errorText(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.driverText() : text;
}

// ER_SECURE_TRANSPORT_REQUIRED, and CR_AUTH_PLUGIN_ERR ("Couldn't read RSA public key from
// server"): the server logs us in over TLS only. On Windows the client may not read the
// server's refusal before the server hangs up, and is left with CR_SERVER_LOST instead; the
// same number after the whole connect time-out is a server that never answered.
bool needsTls(const QSqlError &error, bool answeredInTime)
{
    const int code = error.nativeErrorCode().toInt();
    return code == 3159 || code == 2061 || (code == 2013 && answeredInTime);
}

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The socket of a session of the MySQL client library under Qt's driver, or -1. The library is
// the one the driver has loaded already; mysql_get_socket() is MariaDB Connector/C's.
qintptr clientSocket(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    // Qt names the type as its driver's header spells it: MYSQL is struct st_mysql.
    if (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0)
        return -1;
    void *const mysql = *static_cast<void *const *>(handle.constData());
#ifdef Q_OS_WIN
    using TGetSocket = quintptr(__stdcall *)(void *);
    QLibrary client(QStringLiteral("libmariadb"));
#else
    using TGetSocket = int (*)(void *);
    QLibrary client(QStringLiteral("mariadb"), 3);
#endif
    const auto getSocket = reinterpret_cast<TGetSocket>(client.resolve("mysql_get_socket"));
    if (!mysql || !getSocket)
        return -1;
    return static_cast<qintptr>(getSocket(mysql));
}

const QString cutOffText = QStringLiteral("the session was ended as the window closed");

const QString tlsCipherSuites = QStringLiteral(
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES128-SHA256:ECDHE-RSA-AES256-SHA384:AES128-GCM-SHA256:AES256-GCM-SHA384:"
    "AES128-SHA256:AES256-SHA256:DHE-RSA-AES128-SHA:DHE-RSA-AES256-SHA:AES128-SHA:AES256-SHA");

TDatabaseError toDatabaseError(const QSqlError &error)
{
    return TDatabaseError(errorText(error), error.nativeErrorCode().toInt());
}

// Why a login that was tried in the clear and then over TLS failed. A server without RSA keys
// that refuses the password over TLS may have offered no TLS at all: the missing keys are the
// reason to tell then, with both of the server's answers.
TDatabaseError loginFailure(const QSqlError &inTheClear, const QSqlError &overTls)
{
    if (inTheClear.nativeErrorCode().toInt() == 2061 && overTls.nativeErrorCode().toInt() == 1045) {
        return TDatabaseError(errorText(inTheClear) + QStringLiteral("; ") + errorText(overTls),
                              2061);
    }
    return toDatabaseError(overTls);
}

QString driverNotLoadedText()
{
#ifdef Q_OS_WIN
    return QStringLiteral(
        "无法加载 MySQL 数据库驱动：Qt 的 MySQL 驱动插件（plugins\\sqldrivers 文件夹里的 "
        "qsqlmysql.dll）或它需要的 MySQL 客户端库（libmariadb.dll 或 libmysql.dll）缺失。"
        "请把本工具的文件夹完整复制到这台电脑后重试。");
#else
    return QStringLiteral(
        "无法加载 MySQL 数据库驱动：Qt 的 MySQL 驱动插件（sqldrivers 文件夹里的 qsqlmysql）"
        "或它需要的 MySQL 客户端库（libmariadb）缺失。请安装软件包 libqt6sql6-mysql 后重试。");
#endif
}

} // namespace

TConnection::TConnection(QObject *parent)
    : QObject(parent), m_connectionName(uniqueConnectionName())
{
}

TConnection::~TConnection()
{
    close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool TConnection::isConnected() const
{
    return QSqlDatabase::contains(m_connectionName) && handle().isOpen();
}

void TConnection::open()
{
    if (m_cutOff)
        throw TDatabaseError(cutOffText, 2013);
    if (isConnected())
        return;

    const QString driver = sqlDriverFor(m_providerName);
    if (QSqlDatabase::contains(m_connectionName) && handle().driverName() != driver)
        QSqlDatabase::removeDatabase(m_connectionName);
    if (!QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::addDatabase(driver, m_connectionName);
    // Qt gives an invalid database both when the driver plugin is missing and when it is there
    // but cannot be loaded because the MySQL client library it needs is missing.
    if (!handle().isValid()) {
        QSqlDatabase::removeDatabase(m_connectionName);
        throw TDatabaseError(driverNotLoadedText());
    }
    QSqlDatabase db = handle();

    db.setHostName(m_server);
    db.setPort(m_port);
    db.setUserName(m_username);
    db.setDatabaseName(m_database);
    db.setPassword(m_password);
    // In the clear first: asked for TLS, the client library takes the session for a secure one
    // even where the server offers no TLS, and then sends a caching_sha2_password in plain text.
    // Only a server that asks for TLS this way is sure to offer it.
    db.setConnectOptions(connectOptions(false));
    QElapsedTimer attempt;
    attempt.start();
    if (db.open()) {
        setUpSession(db);
        return;
    }
    const QSqlError inTheClear = db.lastError();
    db.close();
    const bool answeredInTime =
        m_connectTimeoutSeconds <= 0 || attempt.elapsed() < m_connectTimeoutSeconds * 1000 - 100;
    if (!m_tlsWhereNeeded || !needsTls(inTheClear, answeredInTime))
        throw toDatabaseError(inTheClear);
    db.setConnectOptions(connectOptions(true));
    if (!db.open()) {
        const QSqlError overTls = db.lastError();
        db.close();
        throw loginFailure(inTheClear, overTls);
    }
    setUpSession(db);
}

QString TConnection::connectOptions(bool withTls) const
{
    QStringList options;
    if (m_connectTimeoutSeconds > 0)
        options << QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(m_connectTimeoutSeconds);
    // Qt's driver asks the client library for TLS only when one of its SSL options is given.
    // Naming the cipher suites is the one such option that needs no file; the list holds what
    // MySQL 5.6 to 9.x and MariaDB offer, by the names that both OpenSSL and Windows' Schannel
    // client know.
    if (withTls)
        options << QStringLiteral("SSL_CIPHER=") + tlsCipherSuites;
    return options.join(QLatin1Char(';'));
}

void TConnection::setUpSession(QSqlDatabase &db)
{
    keepSocket(db);
    for (const QString &statement : std::as_const(m_sessionStatements)) {
        QSqlQuery query(db);
        statementStarted();
        const bool done = query.exec(statement);
        statementEnded();
        if (!done) {
            const QSqlError error = query.lastError();
            query.finish();
            forgetSocket();
            db.close();
            throw toDatabaseError(error);
        }
    }
}

bool TConnection::isAlive()
{
    if (!isConnected())
        return false;
    QSqlQuery ping(handle());
    statementStarted();
    const bool answered = ping.exec(QStringLiteral("DO 0"));
    statementEnded();
    if (answered)
        return true;
    // Whatever the reason, a session that cannot answer this is no use to a repair run.
    ping.finish();
    close();
    return false;
}

void TConnection::close()
{
    forgetSocket();
    if (QSqlDatabase::contains(m_connectionName))
        handle().close();
}

void TConnection::cutOff()
{
    m_cutOff = true;
    const std::lock_guard<std::mutex> socketKept(m_socketMutex);
    if (m_socket == -1)
        return;
#ifdef Q_OS_WIN
    ::shutdown(static_cast<SOCKET>(m_socket), SD_BOTH);
#else
    ::shutdown(static_cast<int>(m_socket), SHUT_RDWR);
#endif
}

qint64 TConnection::millisecondsWithoutAnswer() const
{
    const qint64 startedAt = m_statementStartedAt;
    return startedAt == 0 ? 0 : steadyMilliseconds() - startedAt;
}

void TConnection::statementStarted()
{
    m_statementStartedAt = steadyMilliseconds();
}

void TConnection::statementEnded()
{
    m_statementStartedAt = 0;
}

void TConnection::keepSocket(QSqlDatabase &db)
{
    const qintptr socket = clientSocket(db);
    const std::lock_guard<std::mutex> socketKept(m_socketMutex);
    m_socket = socket;
}

// Before the session is closed: the number may be another file's soon after. (A session that
// the client library finds lost is closed by the library itself first, a moment before this.)
void TConnection::forgetSocket()
{
    const std::lock_guard<std::mutex> socketKept(m_socketMutex);
    m_socket = -1;
}

QSqlDatabase TConnection::handle() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

TDatabaseError TConnection::statementFailure(const QSqlError &error)
{
    TDatabaseError failure = toDatabaseError(error);
    // The session is gone, whatever Qt still believes.
    if (failure.isLostConnection())
        close();
    return failure;
}
