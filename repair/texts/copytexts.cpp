/*
 * Words the file that keeps deleted rows: its name, its opening comment, the record of replaced
 * triggers, and the reasons it could not be kept. Whatever goes into the file is written as SQL
 * comment lines, so that loading it runs none of this text. The error texts join a path or table
 * with the reason given by the system or server.
 */
#include "copytexts.h"

#include "catalog.h"

namespace copyText {

const QString folderName = QStringLiteral("数据修复工具");
const QString documentsName = QStringLiteral("文档");

QString fileName(const QString &stamp, int n)
{
    // The first file of a stamp has no number; n = 2 adds "-2" before ".sql".
    return QStringLiteral("删除的重复食谱记录-%1%2.sql")
        .arg(stamp, n == 1 ? QString() : QStringLiteral("-%1").arg(n));
}

QString fileHeader(const QString &when, const QString &database, bool uniqueKey)
{
    // Each line, those put in for %3 included, needs its own "-- " and line end, or the client
    // would run it as SQL. The header only promises that a second load adds nothing: the
    // statements written after it must keep that promise, so uniqueKey has to match them.
    // 1073741824 bytes is the 1G named in the last line.
    return QStringLiteral(
        "-- 数据修复工具在 %1 删除的重复食谱记录（%2 数据库的 food_cookbook_a 表），每条都是删除前的原样。\n"
        "-- 放回这些记录，要用与数据库服务器同一种的客户端：MariaDB 的服务器用 mariadb，MySQL 的服务器用 mysql。\n"
        "--   命令提示符（cmd）里：mariadb -u 账号 -p %2 < 本文件\n"
        "--   PowerShell 里：      mariadb -u 账号 -p %2 -e \"source 本文件\"\n"
        "%3"
        "-- 如果提示 max_allowed_packet（有超过 16 MB 的记录时），请数据库管理员先执行\n"
        "--   SET GLOBAL max_allowed_packet = 1073741824;\n"
        "-- 再在上面的命令里加上 --max-allowed-packet=1G。\n")
        .arg(when, database,
             uniqueKey
                 ? QStringLiteral("-- 每条记录带着原来的编号：已在表里的记录不会再插入一次，这个文件导入几次都一样。\n")
                 : QStringLiteral("-- 这张表没有主键：下面的检查在这些记录已经导入过时让客户端报错停下（ERROR 1172），"
                                  "不会再插入一次，所以这个文件导入几次都一样。\n"));
}

QString replacedTriggers(const QList<TExistingTrigger> &triggers)
{
    if (triggers.isEmpty())
        return {};
    QString text = QStringLiteral("--\n-- 这次校正替换或删除了下面的触发器，这里留着它们原来的定义，仅供查阅：\n");
    for (const TExistingTrigger &trigger : triggers) {
        text += QStringLiteral("--\n-- %1：%2 %3 ON %4，定义者 %5\n")
                    .arg(trigger.name, trigger.timing, trigger.event, trigger.table, trigger.definer);
        // Null means the account may not see the body; an empty but visible body is printed as it
        // is.
        const QString body = trigger.statement.isNull()
            ? QStringLiteral("（数据库账号看不到它的内容）")
            : trigger.statement;
        // Trigger bodies span lines, and a prefix on the first alone would leave the rest as live
        // SQL. "BEGIN\nEND" becomes two comment lines, and blank lines are kept.
        for (const QString &line : body.split(QLatin1Char('\n')))
            text += QStringLiteral("--   ") + line + QLatin1Char('\n');
    }
    return text + QStringLiteral("--\n");
}

QString columnsUnreadable(const QString &table, const QString &serverText)
{
    return QStringLiteral("数据库账号不能读取 %1 表的全部列，另存的副本就不完整。%2")
        .arg(table, serverText);
}

QString noHomeFolder()
{
    return QStringLiteral("找不到当前用户的主文件夹（HOME），没有地方保存副本。");
}

QString cannotMakeFolder(const QString &folder)
{
    // No system reason is at hand here, so the text itself names the likely causes.
    return QStringLiteral("无法创建文件夹 %1（那里可能已有同名的文件，或没有写入的权限）。").arg(folder);
}

QString cannotMakeFile(const QString &file, const QString &why)
{
    // Both values go in with one arg call, so a "%2" inside the path is not taken for a
    // placeholder.
    return QStringLiteral("无法创建文件 %1：%2").arg(file, why);
}

QString cannotRewriteFile(const QString &file, const QString &why)
{
    return QStringLiteral("无法改写文件 %1：%2").arg(file, why);
}

QString cannotWriteFile(const QString &file, const QString &why)
{
    return QStringLiteral("无法写入文件 %1：%2").arg(file, why);
}

} // namespace copyText
