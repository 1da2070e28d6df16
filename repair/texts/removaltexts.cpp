#include "removaltexts.h"

#include "catalog.h"
#include "triggerreach.h"
#include "triggertexts.h"

namespace removalText {

// The removal left undone because another part failed: that part's advice tells why and what
// to do, so the face only adds that the duplicates are still there.
TAdvice leftForAnotherPartsCause()
{
    return {QStringLiteral("重复的食谱记录没有删除"), {}};
}

// What the part did not do, by what it did.
QString deleteTriggerRisk(const TExistingTrigger &trigger)
{
    return (trigger.statement.isNull()
                ? QStringLiteral("food_cookbook_a 上看不到内容的删除触发器 %1")
                : QStringLiteral("food_cookbook_a 上的删除触发器 %1"))
        .arg(trigger.name);
}

QString hiddenTriggersRisk()
{
    return QStringLiteral(
        "food_cookbook_a 上可能有看不到的删除触发器（数据库账号没有 TRIGGER 权限）");
}

QString cascadingKey(const TCascadingKey &key)
{
    return QStringLiteral("%1 到 food_cookbook_a 的外键 %2（ON DELETE %3）")
        .arg(key.table, key.name, key.deleteRule);
}

QString needsLargePackets()
{
    return QStringLiteral("（副本里有超过 16 MB 的记录：载入时要按文件开头的说明加大 "
                          "max_allowed_packet）");
}

QString notRemovedText(int removedSoFar)
{
    return removedSoFar > 0 ? QStringLiteral("其余重复的食谱记录没有删除")
                            : QStringLiteral("重复的食谱记录没有删除");
}

QString removedHeaders(int removed)
{
    return removed > 0 ? QStringLiteral("删除了 %1 条重复的食谱记录").arg(removed) : QString();
}

// The rows that a header's delete takes beside it, by what they are to the school.
QString whatTheRowsAre(const QStringList &tables)
{
    QStringList kinds;
    for (const QString &table : tables) {
        const QString kind = table == QLatin1String("food_cookbook_b") ? QStringLiteral("食谱明细")
            : table == QLatin1String("food_m_a") || table == QLatin1String("food_m_b")
            ? QStringLiteral("菜单")
            : QStringLiteral("其他数据");
        if (!kinds.contains(kind))
            kinds << kind;
    }
    return kinds.isEmpty() ? QStringLiteral("其他数据") : kinds.join(QStringLiteral("和"));
}

// Other rows would go with the duplicates: those of the tables written to, as far as they are
// known, by what the risks are.
TPartOutcome detailsAtRisk(const QStringList &risks, const QStringList &tables, int removed)
{
    TPartOutcome outcome = TPartOutcome::notInOrder(
        {QStringLiteral("删除重复的食谱记录会连带删掉仍要保留的%1，所以没有删除")
             .arg(whatTheRowsAre(tables)),
         advice::askTechnician},
        notRemovedText(removed) + QStringLiteral(
            "：删除它们会连带删除仍然需要的%1（%2），原因是%3。请联系技术人员检查后再点击校正。")
            .arg(whatTheRowsAre(tables),
                 tables.isEmpty() ? QStringLiteral("其他表的记录") : tables.join(QStringLiteral("、")),
                 risks.isEmpty() ? QStringLiteral("food_cookbook_a 上的删除操作")
                                 : risks.join(QStringLiteral("、"))));
    outcome.done = removedHeaders(removed);
    return outcome;
}

TPartOutcome earlierTriggerStays(const TExistingTrigger &trigger)
{
    return TPartOutcome::notInOrder(
        leftForAnotherPartsCause(), // the trigger's part tells why it was not updated
        QStringLiteral(
        "重复的食谱记录没有删除：food_cookbook_a 上还是旧版本的触发器 %1，"
        "它会连带删除仍然保留的食谱的明细（food_cookbook_b）。请先让触发器更新成功，再点击校正。")
        .arg(trigger.name));
}

// Why the copy could not be kept: for the clerk, what happened and what to do; for the
// technician, what to look at. Each cause its own.

TCopyFailureWords copyFailureWords(TCopyFailed::Cause cause, bool removedSome)
{
    const QString stopped = removedSome ? QStringLiteral("所以没有再删除") : QStringLiteral("所以没有删除");
    const QString kept = QStringLiteral("删除重复的食谱记录之前要先另存一份，");
    switch (cause) {
    case TCopyFailed::Cause::noRoom:
        return {{kept + QStringLiteral("但磁盘空间不够，") + stopped,
                 QStringLiteral("请腾出磁盘空间后，再点击校正。")},
                QStringLiteral("请腾出磁盘空间后再点击校正。")};
    case TCopyFailed::Cause::folderUnusable:
        return {{kept + QStringLiteral("但保存它的文件夹不能使用，") + stopped, advice::askTechnician},
                QStringLiteral("请检查这个文件夹（它应当是本工具的用户可以写入的文件夹）后再点击校正。")};
    case TCopyFailed::Cause::noHomeFolder:
        return {{kept + QStringLiteral("但找不到保存它的用户文件夹，") + stopped, advice::askTechnician},
                QStringLiteral("请为运行本工具的用户设好主文件夹后再点击校正。")};
    case TCopyFailed::Cause::columnsUnreadable:
        return {{QStringLiteral("删除重复的食谱记录之前要先完整地另存一份，但本工具的数据库账号不能读取它们的全部内容，")
                     + stopped,
                 QStringLiteral("请技术人员为这个账号授予读取权限后，再点击校正。")},
                QStringLiteral("请数据库管理员为账号 tarnwick 授予 food_cookbook_a 表全部列的 SELECT 权限后再点击校正。")};
    }
    Q_UNREACHABLE();
}

// The copy could not be kept: the step that would have removed its headers did not.
TPartOutcome copyNotKept(int removed, const TCopyFailed &failure)
{
    const TCopyFailureWords words = copyFailureWords(failure.cause(), removed > 0);
    TPartOutcome outcome = TPartOutcome::notInOrder(
        words.advice,
        notRemovedText(removed)
            + QStringLiteral("：删除之前要先把它们另存一份，但是没能保存。%1%2")
                  .arg(failure.text(), words.technicianToDo));
    outcome.done = removedHeaders(removed);
    return outcome;
}

// A step is undone when other rows went with its headers; where the headers' triggers write to
// tables that keep their changes, or the writes cannot be seen, undoing it would not be whole.
TPartOutcome stepsNotUndoneWhole(const TTriggerReach &reach)
{
    return TPartOutcome::notInOrder(
        {QStringLiteral("数据库里另有触发器，删除重复的食谱记录时一旦需要撤销，无法全部撤销，"
                        "所以没有删除"),
         advice::askTechnician},
        QStringLiteral(
        "重复的食谱记录没有删除：food_cookbook_a 上%1，删除重复记录时一旦需要撤销，无法全部撤销。"
        "请联系技术人员检查这些触发器后再点击校正。").arg(triggerText::whyNotUndoneWhole(reach)));
}

// A weekday kept as text orders by its characters ('周二' after '周三', '10' before '9'): which
// header is the later copy cannot be told.
TPartOutcome weekdayNotANumber(const TColumnType &weekday)
{
    return TPartOutcome::notInOrder(
        {QStringLiteral("食谱记录的星期不是数字，无法判断哪一条是后导入的，重复的记录没有删除"),
         advice::askTechnician},
        QStringLiteral(
        "重复的食谱记录没有删除：food_cookbook_a 的 weekday 列不是数字（%1），"
        "无法判断哪一条是后导入的。请联系技术人员检查这一列后再点击校正。").arg(weekday.dataType));
}

// The look-alike recipes as the technician looks them up: each header's sid and BH as the
// server holds them (BH's bytes too, which show a case or a trailing space), weekday and key.
QString lookAlikeListing(const QList<QList<TLookAlikeHeader>> &recipes, qlonglong all)
{
    if (recipes.isEmpty())
        return {};
    QString text = QStringLiteral("这些食谱在 food_cookbook_a 里是：");
    for (const QList<TLookAlikeHeader> &recipe : recipes) {
        QStringList headers;
        for (const TLookAlikeHeader &header : recipe) {
            headers << QStringLiteral("sid '%1'、BH '%2'（十六进制 %3）、weekday %4%5")
                           .arg(header.sid, header.bh, header.bhBytes, header.weekday,
                                header.key.isEmpty() ? QString() : QStringLiteral("、") + header.key);
        }
        text += QStringLiteral("\n    ") + headers.join(QStringLiteral("；"));
    }
    if (all > recipes.size())
        text += QStringLiteral("\n    另有 %1 个没有列出。").arg(all - recipes.size());
    return text;
}

// What the removal did and left: groups the application held to the end, and groups that are
// one recipe only by the collation.
TPartOutcome whatWasDoneAndLeft(const TRemovalLeft &removal)
{
    QStringList problems;
    QStringList happened;
    QString toDo;
    if (removal.lookAlike > 0) {
        problems << QStringLiteral(
                        "%1 个食谱的几条记录编号只是写法相近（大小写、末尾空格或数据库视为相同的字符不同），"
                        "不是重复导入的副本，没有删除。%2").arg(removal.lookAlike)
                        .arg(lookAlikeListing(removal.lookAlikeListed, removal.lookAlike));
        happened << QStringLiteral("有 %1 个食谱的几条记录只是编号写法相近，不是重复的，没有删除")
                        .arg(removal.lookAlike);
        toDo = QStringLiteral("如需处理，请联系技术人员。");
    }
    if (removal.held > 0) {
        problems << QStringLiteral("%1 个食谱正被配餐系统使用，它们重复的记录这次没有删除。"
                                   "请稍后再点击校正。").arg(removal.held);
        happened << QStringLiteral("有 %1 个食谱正被配餐系统使用，它们重复的记录这次没有删除")
                        .arg(removal.held);
        toDo = advice::applicationBusy().toDo;
    }
    TPartOutcome outcome = TPartOutcome::notInOrder(
        {happened.join(QStringLiteral("；")), toDo}, problems.join(QString()));
    outcome.done = removedHeaders(removal.removed);
    return outcome;
}

// Why no step could reach a bounded number of headers.

TPartOutcome noWayInSteps(TNoWay why)
{
    switch (why) {
    case TNoWay::view:
        return TPartOutcome::notInOrder(
            advice::headersInAView(),
            QStringLiteral("重复的食谱记录没有删除：food_cookbook_a 是视图，看不到它的主键和索引，无法分批删除。"
                           "请技术人员在视图所依据的表上删除重复的记录。"));
    case TNoWay::noKey:
        return TPartOutcome::notInOrder(
            leftForAnotherPartsCause(),
            QStringLiteral("重复的食谱记录没有删除：food_cookbook_a 既没有主键，也没有以 sid、BH 开头的索引，"
                           "无法分批删除。请先让 food_cookbook_a 的索引创建成功，再点击校正。"));
    case TNoWay::noKeyIndex:
        // The index is the run's own: the part that could not add it, above, tells why.
        return TPartOutcome::notInOrder(
            leftForAnotherPartsCause(),
            QStringLiteral("重复的食谱记录没有删除：分批删除要用到 food_cookbook_a 上以 sid、BH 开头的索引"
                           "（没有它会与配餐系统的删除互相等待），而这个索引没能创建，原因见上。"));
    }
    Q_UNREACHABLE();
}

} // namespace removalText
