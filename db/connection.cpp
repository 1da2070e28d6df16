#include "connection.h"
#include "servererrors.h"

#include "client.h"

#include <QElapsedTimer>

#include <chrono>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

// ER_SECURE_TRANSPORT_REQUIRED, and CR_AUTH_PLUGIN_ERR ("Couldn't read RSA public key from
// server"): the server logs us in over TLS only. On Windows the client may not read the
// server's refusal before the server hangs up, and is left with CR_SERVER_LOST instead; the
// same number after the whole connect time-out is a server that never answered.
bool needsTls(const TDatabaseError &error, bool answeredInTime)
{
    return error.code() == serverError::secureTransportRequired || error.code() == serverError::noRsaKey
        || (error.code() == serverError::serverLost && answeredInTime);
}

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const QString cutOffText = QStringLiteral("the session was ended as the window closed");

// What MySQL 5.6 to 9.x and MariaDB offer, by the names that both OpenSSL and Windows' Schannel
// client know.
const char tlsCipherSuites[] =
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES128-SHA256:ECDHE-RSA-AES256-SHA384:AES128-GCM-SHA256:AES256-GCM-SHA384:"
    "AES128-SHA256:AES256-SHA256:DHE-RSA-AES128-SHA:DHE-RSA-AES256-SHA:AES128-SHA:AES256-SHA";

// Why a login that was tried in the clear and then over TLS failed. A server without RSA keys
// that refuses the password over TLS may have offered no TLS at all: the missing keys are the
// reason to tell then, with both of the server's answers.
TDatabaseError loginFailure(const TDatabaseError &inTheClear, const TDatabaseError &overTls)
{
    if (inTheClear.code() == serverError::noRsaKey && overTls.code() == serverError::loginRefused) {
        return TDatabaseError(inTheClear.text() + QStringLiteral("; ") + overTls.text(), serverError::noRsaKey,
                              inTheClear.sqlState());
    }
    return overTls;
}

// Every text goes both ways in utf8mb4; a server older than MySQL 5.5.3 knows only utf8.
void useUnicode(MYSQL *session)
{
    if (mysql_set_character_set(session, "utf8mb4") != 0
        && mysql_set_character_set(session, "utf8") != 0)
        throw sessionFailure(session);
}

} // namespace

void TConnection::TSessionCloser::operator()(st_mysql *session) const
{
    mysql_close(session);
}

TConnection::TConnection(QObject *parent) : QObject(parent) {}

TConnection::~TConnection()
{
    close();
}

void TConnection::open()
{
    if (m_cutOff)
        throw TDatabaseError(cutOffText, serverError::serverLost);
    if (isConnected())
        return;
    if (m_providerName.compare(QLatin1String(providerName), Qt::CaseInsensitive) != 0)
        throw TDatabaseError(QStringLiteral("没有可用的数据库提供程序“%1”。").arg(m_providerName));
    prepareClientLibrary();

    // In the clear first: asked for TLS, the client library takes the session for a secure one
    // even where the server offers no TLS, and then sends a caching_sha2_password in plain text.
    // Only a server that asks for TLS this way is sure to offer it.
    QElapsedTimer attempt;
    attempt.start();
    try {
        m_session = login(false);
    } catch (const TDatabaseError &inTheClear) {
        const bool answeredInTime = m_connectTimeoutSeconds <= 0
            || attempt.elapsed() < m_connectTimeoutSeconds * 1000 - 100;
        if (!m_tlsWhereNeeded || !needsTls(inTheClear, answeredInTime))
            throw;
        try {
            m_session = login(true);
        } catch (const TDatabaseError &overTls) {
            throw loginFailure(inTheClear, overTls);
        }
    }
    setUpSession();
}

TConnection::TSession TConnection::login(bool withTls) const
{
    TSession session(mysql_init(nullptr));
    if (!session)
        throw TDatabaseError(QStringLiteral("MySQL client ran out of memory"),
                             serverError::clientOutOfMemory);
    if (m_connectTimeoutSeconds > 0) {
        const unsigned int seconds = unsigned(m_connectTimeoutSeconds);
        mysql_options(session.get(), MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
    }
    if (withTls) {
        mysql_ssl_set(session.get(), nullptr, nullptr, nullptr, nullptr, tlsCipherSuites);
        const my_bool verify = 0;
        mysql_options(session.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    }
    const QByteArray server = m_server.toUtf8(), user = m_username.toUtf8(),
                     password = m_password.toUtf8(), database = m_database.toUtf8();
    if (!mysql_real_connect(session.get(), server.constData(), user.constData(),
                            password.constData(), nullptr, unsigned(m_port), nullptr, 0))
        throw sessionFailure(session.get());
    useUnicode(session.get());
    // The database is chosen once logged in: a server that lets an account with an expired
    // password in to change it (MariaDB) refuses this, so such a login fails here, as it does
    // on MySQL at once.
    if (!database.isEmpty() && mysql_select_db(session.get(), database.constData()) != 0)
        throw sessionFailure(session.get());
    return session;
}

void TConnection::setUpSession()
{
    Q_ASSERT(m_session);
    keepSocket();
    try {
        for (const QString &statement : std::as_const(m_sessionStatements)) {
            const TStatementClock awaited(*this);
            runOnSession(m_session.get(), statement.toUtf8());
        }
    } catch (const TDatabaseError &) {
        close();
        throw;
    }
}

st_mysql *TConnection::session()
{
    Q_ASSERT_X(m_session, "TConnection::session", "opened before each statement");
    return m_session.get();
}

bool TConnection::isAlive()
{
    if (!isConnected())
        return false;
    try {
        const TStatementClock awaited(*this);
        runOnSession(m_session.get(), QByteArrayLiteral("DO 0"));
        return true;
    } catch (const TDatabaseError &) {
        // Whatever the reason, a session that cannot answer this is no use to a repair run.
        close();
        return false;
    }
}

void TConnection::close()
{
    forgetSocket();
    m_session.reset();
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

void TConnection::keepSocket()
{
    const my_socket socket = mysql_get_socket(m_session.get());
    const std::lock_guard<std::mutex> socketKept(m_socketMutex);
    m_socket = static_cast<qintptr>(socket);
}

// Before the session is closed: the number may be another file's soon after.
void TConnection::forgetSocket()
{
    const std::lock_guard<std::mutex> socketKept(m_socketMutex);
    m_socket = -1;
}

TDatabaseError TConnection::statementFailure(const TDatabaseError &failure)
{
    // The session is gone, whatever the client library still holds of it.
    if (failure.isLostConnection())
        close();
    return failure;
}
