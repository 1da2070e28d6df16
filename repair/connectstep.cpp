#include "connectstep.h"

#include "connection.h"
#include "messagebox.h"

#include <exception>

namespace {

// A server that accepts the connection but never answers would otherwise freeze the window
// for good; another program's open transaction would make a statement wait a day.
constexpr int connectTimeoutSeconds = 10;
constexpr int lockWaitTimeoutSeconds = 10;

void applySettings(const TConnectionSettings &settings, TConnection &conn)
{
    conn.setProviderName(settings.providerName);
    conn.setServer(settings.server);
    conn.setPort(settings.port);
    conn.setUsername(settings.userName);
    conn.setDatabase(settings.database);
    conn.setPassword(settings.password);
    conn.setConnectTimeout(connectTimeoutSeconds);
    conn.setLockWaitTimeout(lockWaitTimeoutSeconds);
}

} // namespace

const QString connectionFailedText = QStringLiteral("数据库没有连接成功.请检查系统");

TConnectionSettings menuhallConnectionSettings()
{
    TConnectionSettings settings;
    settings.providerName = QStringLiteral("mysql");
    settings.server = QStringLiteral("127.0.0.1");
    settings.userName = QStringLiteral("tarnwick");
    settings.password = qEnvironmentVariable("MENUHALL_DB_PASSWORD");
    settings.database = QStringLiteral("menuhall");
    settings.port = 3306;
    return settings;
}

QString connectOnShow(TConnection &conn, const TConnectionSettings &settings,
                      TMessageBox &messages)
{
    applySettings(settings, conn);
    conn.setLoginPrompt(false);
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
