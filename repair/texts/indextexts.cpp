/*
 * Words the outcome of adding an index or dropping old marks. Plain strings are the technician's
 * lines, while the two cases that need a person return a TPartOutcome pairing the shared
 * slow-deletes advice with a detailed text. Lists of names go through listed.
 */
#include "indextexts.h"

namespace indexText {

namespace {

QString listed(const QStringList &names)
{
    // sid and BH become "sid、BH".
    return names.join(QStringLiteral("、"));
}

} // namespace

QString added(const QString &table, const QString &index, const QStringList &columns)
{
    // The placeholders run index, table, columns, not in the order of the parameters.
    return QStringLiteral("创建了索引 %1（%2 的 %3）").arg(index, table, listed(columns));
}

QString notAdded(const QString &table, const QString &index)
{
    return QStringLiteral("没有为 %1 创建索引 %2，配餐系统删除时会慢，也可能互相等待")
        .arg(table, index);
}

TPartOutcome leftForAQuietTime(const QString &table, const QString &index, qlonglong rows,
                               const QString &statement)
{
    // The row count is made a string first so that all four values fit one arg call; a percent
    // sign within the statement then stays untouched, and the technician can run it as shown.
    return TPartOutcome::notInOrder(advice::slowDeletes(), QStringLiteral(
        "没有为 %1 创建索引 %2：这台数据库服务器不能在配餐系统照常读写时为这张表（约 %3 行）"
        "建索引，建索引期间配餐系统的写入要等待。没有这个索引，配餐系统删除时要读遍整张 %1，"
        "会很慢，也可能互相等待。请技术人员在没人使用配餐系统时执行：%4")
        .arg(table, index, QString::number(rows), statement));
}

TPartOutcome namesTakenBySite(const QString &table, const QStringList &names)
{
    return TPartOutcome::notInOrder(advice::slowDeletes(), QStringLiteral(
        "%1 上已有名为 %2 的列或索引，但与本工具建的不同，可能是别的程序或技术人员建的，"
        "本工具没有使用也没有改动它们，也就没有为 %1 建本工具的索引。"
        "请技术人员确认它们的来历后再点击校正。")
        .arg(table, listed(names)));
}

QString marksDropped(const QString &table, const QStringList &dropped)
{
    // An empty string tells the caller there is nothing to report.
    return dropped.isEmpty()
        ? QString()
        : QStringLiteral("删除了 %1 上本工具以前建的、已不再使用的 %2").arg(table, listed(dropped));
}

QString marksNotDropped(const QString &table)
{
    return QStringLiteral("%1 上本工具以前建的、已不再使用的索引或列没有删除").arg(table);
}

} // namespace indexText
