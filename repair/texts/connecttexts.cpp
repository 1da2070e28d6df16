/*
 * Words the messages for a failed connection, a missing password and a refused one. Where no
 * password is set, the platform chosen at compile time decides which place the text names; for a
 * refused password the caller says at run time where it was kept. Advice comes as a pair, what
 * happened and what to do, with the name to copy set apart by onItsOwnLine.
 */
#include "connecttexts.h"

namespace connectText {

namespace {

// The address and the variable stand on lines of their own, so that a box never breaks them.
QString onItsOwnLine(const QString &name)
{
    return QLatin1Char('\n') + name + QLatin1Char('\n');
}

} // namespace

// A namespace-level object: static initialisers in other source files must not count on it being
// built yet.
const QString connectionFailed = QStringLiteral("数据库没有连接成功.请检查系统");

QString passwordNotSet(const QString &credential, const QString &variable)
{
#ifdef Q_OS_WIN
    // The technician reads of both places here, the credential first and the variable as the
    // alternative; the clerk's advice below names the credential alone.
    return QStringLiteral(
               "没有设置数据库密码。请在“控制面板 → 凭据管理器 → Windows 凭据 → 添加普通凭据”中填写："
               "Internet 地址或网络地址 %1，用户名 tarnwick，密码为配餐系统数据库的密码（或设置环境变量 %2），"
               "然后重新打开本工具。")
        .arg(credential, variable);
#else
    // There is no credential store to point to in this branch; the parameter stays so that callers
    // are the same on every platform.
    Q_UNUSED(credential);
    return QStringLiteral("没有设置数据库密码。请设置环境变量 %1 为配餐系统数据库的密码，"
                          "然后重新打开本工具。")
        .arg(variable);
#endif
}

TAdvice passwordNotSetAdvice(const QString &credential, const QString &variable)
{
#ifdef Q_OS_WIN
    Q_UNUSED(variable);
    return {QStringLiteral("没有设置数据库密码"),
            QStringLiteral("请在“控制面板 → 凭据管理器 → Windows 凭据”中添加普通凭据，网络地址填")
                + onItsOwnLine(credential)
                + QStringLiteral("用户名填 tarnwick，密码填配餐系统数据库的密码，然后重新打开本工具。")};
#else
    Q_UNUSED(credential);
    return {QStringLiteral("没有设置数据库密码"),
            QStringLiteral("请把环境变量") + onItsOwnLine(variable)
                + QStringLiteral("设为配餐系统数据库的密码，然后重新打开本工具。")};
#endif
}

TAdvice wrongPasswordAdvice(bool inTheCredential, const QString &credential,
                            const QString &variable)
{
    const QString happened = QStringLiteral("数据库拒绝了本工具的登录，可能是密码不对");
    // Not an #ifdef, unlike above: a Windows run may have taken its password from the variable,
    // and the advice must name the place that was really used.
    if (inTheCredential) {
        return {happened,
                QStringLiteral("请在“控制面板 → 凭据管理器 → Windows 凭据”中把普通凭据")
                    + onItsOwnLine(credential)
                    + QStringLiteral("的密码改成配餐系统数据库的密码，然后重新打开本工具。")};
    }
    return {happened, QStringLiteral("请把环境变量") + onItsOwnLine(variable)
                          + QStringLiteral("改成配餐系统数据库的密码，然后重新打开本工具。")};
}

} // namespace connectText
