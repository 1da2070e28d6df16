#include "outcome.h"

#include "databaseerror.h"

#include <QStringList>

namespace repairText {
const QString notConnected = QStringLiteral("数据库联接失败,请检查..");
const QString repaired = QStringLiteral("矫正成功");
const QString nothingToRepair = QStringLiteral("正常无需矫正");
} // namespace repairText

QString failureReason(const TDatabaseError &error)
{
    switch (error.code()) {
    case 0:
        // Our own failure (a missing driver, say): its text is already the reason.
        return error.text();
    case 1044: // access denied to the database: at login, or for LOCK TABLES during the run
        return QStringLiteral(
            "数据库账号 tarnwick 没有访问 menuhall 数据库所需的权限。请数据库管理员为该账号授予 "
            "menuhall 数据库的全部权限后再点击校正。");
    case 1142: // a table privilege
    case 1143: // a column privilege
    case 1227: // a global privilege such as SUPER
        return QStringLiteral("数据库账号没有所需的权限。请数据库管理员为该账号授予权限后再点击校正。");
    case 1419:
        return QStringLiteral(
            "数据库开启了二进制日志，而数据库账号没有 SUPER 权限，不能创建或删除触发器。"
            "请数据库管理员设置 log_bin_trust_function_creators = 1（或为该账号授予 SUPER 权限）"
            "后再点击校正。");
    case 1205:
    case 1213:
        return QStringLiteral(
            "这些表正被其他程序使用（等待锁超时或死锁）。请先关闭配餐系统，再点击校正。");
    case 2006:
    case 2013:
        return QStringLiteral("与数据库的连接断开了。请确认数据库服务正在运行，再点击校正。");
    case 1045:
        return QStringLiteral(
            "数据库拒绝了账号 tarnwick 的登录：密码不对，或这台电脑不允许该账号登录。"
            "请确认本工具设置的数据库密码与配餐系统使用的一致后再点击校正。");
    case 1049:
        return QStringLiteral(
            "数据库服务器上没有 menuhall 数据库。请确认这台电脑上运行的是配餐系统的数据库服务，"
            "或请技术人员检查后再点击校正。");
    case 3159:
        return QStringLiteral(
            "数据库服务器只接受加密连接（require_secure_transport），而这次连接没有加密。"
            "请技术人员确认服务器已配置好 SSL 证书后再点击校正。");
    case 2061:
        return QStringLiteral(
            "数据库服务器要求用 RSA 公钥保护密码（caching_sha2_password），却没有提供公钥。"
            "请技术人员为服务器配置 SSL 证书或 RSA 密钥后再点击校正。");
    case 2059:
    case 1251:
        return QStringLiteral(
            "数据库账号 tarnwick 使用的登录方式本工具不支持。请技术人员把该账号的认证方式改为 "
            "caching_sha2_password 或 mysql_native_password 后再点击校正。");
    case 2026:
        return QStringLiteral(
            "与数据库建立加密连接失败。请技术人员检查服务器的 SSL 设置后再点击校正。");
    case 2002:
    case 2003:
    case 2005:
        return QStringLiteral("无法连接数据库。请确认数据库服务正在运行、账号和密码正确，再点击校正。");
    case 1146:
    case 1054:
        return QStringLiteral("数据库里缺少所需的表或列，与配餐系统的结构不一致。请联系技术人员。");
    case 1290:
    case 1836:
        return QStringLiteral(
            "数据库服务器处于只读状态。请数据库管理员关闭只读（read_only）后再点击校正。");
    case 1449:
        return QStringLiteral(
            "触发器的定义者（DEFINER）账号在数据库里已不存在，触发器无法执行。"
            "请数据库管理员用现有的账号重建这个触发器。");
    case 1644:
        return QStringLiteral(
            "明细表上的另一个触发器拒绝了这次删除。请联系技术人员检查明细表上的触发器。");
    case 1267:
        return QStringLiteral(
            "主表和明细表的编号列字符集或排序规则不一致，无法比较。请联系技术人员统一排序规则。");
    default:
        return QStringLiteral("数据库报告了错误。请联系技术人员。");
    }
}

TPartOutcome failedPart(const QString &whatWasNotDone, const TDatabaseError &error)
{
    const QString serverText = error.code() == 0 ? QString() : error.text();
    return TPartOutcome::notInOrder(whatWasNotDone + QStringLiteral("：") + failureReason(error),
                                    serverText);
}

namespace {

QString withNotes(QString message, const QList<TPartOutcome> &parts)
{
    for (const TPartOutcome &part : parts) {
        if (!part.note.isEmpty())
            message += QLatin1Char('\n') + part.note;
    }
    return message;
}

QString mainMessage(const QList<TPartOutcome> &parts)
{
    QStringList done;
    QStringList problems;
    for (const TPartOutcome &part : parts) {
        if (!part.done.isEmpty())
            done << QStringLiteral("· ") + part.done;
        if (!part.isInOrder()) {
            QString problem = QStringLiteral("· ") + part.problem;
            if (!part.serverText.isEmpty())
                problem += QStringLiteral("\n  数据库的原始信息：") + part.serverText;
            problems << problem;
        }
    }
    if (problems.isEmpty())
        return done.isEmpty() ? repairText::nothingToRepair : repairText::repaired;

    QStringList lines{QStringLiteral("矫正没有全部完成。"), QStringLiteral("已完成：")};
    lines << (done.isEmpty() ? QStringList{QStringLiteral("· 无")} : done);
    lines << QStringLiteral("未完成：") << problems;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString outcomeMessage(const QList<TPartOutcome> &parts)
{
    return withNotes(mainMessage(parts), parts);
}
