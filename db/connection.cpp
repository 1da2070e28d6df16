#include "connection.h"

#include "databaseerror.h"
#include "provider.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>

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

TDatabaseError toDatabaseError(const QSqlError &error)
{
    return TDatabaseError(errorText(error), error.nativeErrorCode().toInt());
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
    db.setConnectOptions(m_connectTimeoutSeconds > 0
        ? QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(m_connectTimeoutSeconds)
        : QString());

    if (!db.open()) {
        const QSqlError error = db.lastError();
        db.close();
        throw toDatabaseError(error);
    }
    setUpSession(db);
}

void TConnection::setUpSession(QSqlDatabase &db)
{
    for (const QString &statement : std::as_const(m_sessionStatements)) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            const QSqlError error = query.lastError();
            query.finish();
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
    if (ping.exec(QStringLiteral("DO 0")))
        return true;
    // Whatever the reason, a session that cannot answer this is no use to a repair run.
    ping.finish();
    close();
    return false;
}

void TConnection::close()
{
    if (QSqlDatabase::contains(m_connectionName))
        handle().close();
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
