#include "connectstep.h"

#include "connection.h"
#include "credentials.h"
#include "messagebox.h"
#include "outcome.h"
#include "sql/sessionstatements.h"
#include "texts/connecttexts.h"

#include <QStringList>

#include <exception>

namespace {

// The server is on this machine and answers at once: a login that takes longer is a server that
// does not answer, whose window or box must still come up within seconds. Bounds the whole
// login, from the connect to the server's last word of it.
constexpr int connectTimeoutSeconds = 3;

void applySettings(const TConnectionSettings &settings, TConnection &conn)
{
    conn.setProviderName(settings.providerName);
    conn.setServer(settings.server);
    conn.setPort(settings.port);
    conn.setUsername(settings.userName);
    conn.setDatabase(settings.database);
    conn.setPassword(settings.password);
    conn.setConnectTimeout(connectTimeoutSeconds);
    conn.setTlsWhereNeeded(true);
    conn.setSessionStatements(sessionSql::runSettings);
}

// Where the password setting is kept: on Windows, the user's generic credential of this name in
// Credential Manager; otherwise, and where the user has no such credential, this variable.
const QString passwordCredentialTarget = QStringLiteral("menuhall/tarnwick");
const QString passwordVariable = QStringLiteral("MENUHALL_DB_PASSWORD");

QString passwordSetting()
{
    if (const std::optional<QString> stored = storedCredentialPassword(passwordCredentialTarget))
        return *stored;
    return qEnvironmentVariable(qPrintable(passwordVariable));
}

} // namespace

const QString &connectionFailedText = connectText::connectionFailed;

QString passwordNotSetText()
{
    return connectText::passwordNotSet(passwordCredentialTarget, passwordVariable);
}

TAdvice passwordNotSetAdvice()
{
    return connectText::passwordNotSetAdvice(passwordCredentialTarget, passwordVariable);
}

TAdvice wrongPasswordAdvice()
{
    return connectText::wrongPasswordAdvice(
        storedCredentialPassword(passwordCredentialTarget).has_value(), passwordCredentialTarget,
        passwordVariable);
}

TConnectionSettings menuhallConnectionSettings()
{
    TConnectionSettings settings;
    settings.providerName = QLatin1String(TConnection::providerName);
    settings.server = QStringLiteral("127.0.0.1");
    settings.userName = QStringLiteral("tarnwick");
    settings.password = passwordSetting();
    settings.database = QStringLiteral("menuhall");
    settings.port = 3306;
    return settings;
}

QString connectOnShow(TConnection &conn, const TConnectionSettings &settings,
                      TMessageBox &messages)
{
    applySettings(settings, conn);
    if (conn.isConnected())
        return {};
    try {
        conn.open();
    } catch (const std::exception &) {
        // Only our own text here: a repair run shows the server's reason if it still fails.
        messages.show(connectionFailedText);
        return connectionFailedText;
    }
    return {};
}
