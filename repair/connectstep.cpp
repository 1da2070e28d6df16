#include "connectstep.h"

#include "connection.h"
#include "credentials.h"
#include "messagebox.h"
#include "outcome.h"
#include "sql/sessionstatements.h"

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

// The address and the variable stand on lines of their own, so that a box never breaks them.
QString onItsOwnLine(const QString &name)
{
    return QLatin1Char('\n') + name + QLatin1Char('\n');
}

} // namespace

const QString connectionFailedText = QStringLiteral("数据库没有连接成功.请检查系统");

QString passwordNotSetText()
{
#ifdef Q_OS_WIN
    return QStringLiteral(
               "没有设置数据库密码。请在“控制面板 → 凭据管理器 → Windows 凭据 → 添加普通凭据”中填写："
               "Internet 地址或网络地址 %1，用户名 tarnwick，密码为配餐系统数据库的密码（或设置环境变量 %2），"
               "然后重新打开本工具。")
        .arg(passwordCredentialTarget, passwordVariable);
#else
    return QStringLiteral("没有设置数据库密码。请设置环境变量 %1 为配餐系统数据库的密码，"
                          "然后重新打开本工具。")
        .arg(passwordVariable);
#endif
}

TAdvice passwordNotSetAdvice()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("没有设置数据库密码"),
            QStringLiteral("请在“控制面板 → 凭据管理器 → Windows 凭据”中添加普通凭据，网络地址填")
                + onItsOwnLine(passwordCredentialTarget)
                + QStringLiteral("用户名填 tarnwick，密码填配餐系统数据库的密码，然后重新打开本工具。")};
#else
    return {QStringLiteral("没有设置数据库密码"),
            QStringLiteral("请把环境变量") + onItsOwnLine(passwordVariable)
                + QStringLiteral("设为配餐系统数据库的密码，然后重新打开本工具。")};
#endif
}

TAdvice wrongPasswordAdvice()
{
    const QString happened = QStringLiteral("数据库拒绝了本工具的登录，可能是密码不对");
    if (storedCredentialPassword(passwordCredentialTarget)) {
        return {happened,
                QStringLiteral("请在“控制面板 → 凭据管理器 → Windows 凭据”中把普通凭据")
                    + onItsOwnLine(passwordCredentialTarget)
                    + QStringLiteral("的密码改成配餐系统数据库的密码，然后重新打开本工具。")};
    }
    return {happened, QStringLiteral("请把环境变量") + onItsOwnLine(passwordVariable)
                          + QStringLiteral("改成配餐系统数据库的密码，然后重新打开本工具。")};
}

TConnectionSettings menuhallConnectionSettings()
{
    TConnectionSettings settings;
    settings.providerName = QStringLiteral("mysql");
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
