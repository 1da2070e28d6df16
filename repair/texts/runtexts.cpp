#include "runtexts.h"

namespace runText {

const QString cutShort = QStringLiteral("修复中断，其余部分没有进行");

QString cutShortBecause(const QString &why)
{
    return cutShort + QStringLiteral("：") + why;
}

TPartOutcome unforeseen(const QString &what)
{
    return TPartOutcome::notInOrder({QStringLiteral("本工具遇到了意外的错误"), advice::askTechnician},
                                    cutShortBecause(what));
}

TPartOutcome tablesNamedInAnotherCase(const QList<std::pair<QString, QString>> &found,
                                      const QStringList &renames)
{
    QStringList names;
    for (const auto &[wanted, there] : found)
        names << QStringLiteral("没有表 %1，只有名字大小写不同的 %2").arg(wanted, there);
    return TPartOutcome::notInOrder(
        {QStringLiteral("数据库里配餐系统的表名大小写与本工具预想的不同"), advice::askTechnician},
        QStringLiteral("数据库里%1。这台服务器区分表名的大小写（lower_case_table_names = 0），"
                       "本工具按小写的表名查找。请技术人员确认配餐系统使用的表名；是小写的话，"
                       "把表改名后再点击校正：%2")
            .arg(names.join(QStringLiteral("；")), renames.join(QStringLiteral("; "))));
}

} // namespace runText
