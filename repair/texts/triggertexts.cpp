#include "triggertexts.h"

#include "databaseerror.h"
#include "servererrors.h"
#include "triggerforms.h"
#include "triggerreach.h"
#include "triggerswap.h"

namespace triggerText {

QString created(const TDeleteTrigger &trigger)
{
    return QStringLiteral("创建了触发器 %1").arg(trigger.name);
}

QString updated(const TDeleteTrigger &trigger)
{
    return QStringLiteral("更新了触发器 %1（替换了旧的版本）").arg(trigger.name);
}

QString updatedForItsDefiner(const TDeleteTrigger &trigger, const QString &definer)
{
    return QStringLiteral("更新了触发器 %1（原来的定义者 %2 无法执行它）").arg(trigger.name, definer);
}

QString createdAndDropped(const TDeleteTrigger &trigger)
{
    return QStringLiteral("触发器 %1 没有创建（已创建又删除）：").arg(trigger.name);
}

QString whyNotUndoneWhole(const TTriggerReach &reach)
{
    QStringList causes;
    if (!reach.cannotRollBack.isEmpty()) {
        QStringList tables;
        for (const TTriggerReach::TOfTable &table : reach.cannotRollBack)
            tables << QStringLiteral("%1（%2）").arg(table.table, table.what);
        causes << QStringLiteral("触发器 %1 会写入不能撤销修改的表 %2")
                      .arg(reach.writers.join(QStringLiteral("、")), tables.join(QStringLiteral("、")));
    }
    if (!reach.unreadable.isEmpty()) {
        QStringList triggers;
        for (const TTriggerReach::TOfTable &trigger : reach.unreadable) {
            triggers << (trigger.what.isEmpty()
                             ? QStringLiteral("%1 上的触发器").arg(trigger.table)
                             : QStringLiteral("%1 上的触发器 %2").arg(trigger.table, trigger.what));
        }
        causes << QStringLiteral("看不出 %1 会写入哪些表").arg(triggers.join(QStringLiteral("、")));
    }
    return causes.join(QStringLiteral("，"));
}

TPartOutcome notTried(const TDeleteTrigger &trigger, const TTriggerReach &reach)
{
    const QString why = whyNotUndoneWhole(reach);
    return TPartOutcome::notInOrder(
        {QStringLiteral("触发器已经建好，但无法用试删除来确认它"), advice::askTechnician},
        QStringLiteral("触发器 %1 没有试删除：%2，试删除之后无法全部撤销。它要做的删除已检查过"
                       "能够执行（没有删除任何数据），请技术人员确认配餐系统删除%3时一切正常。")
            .arg(trigger.name, why, trigger.what));
}

QString notChecked(const TDeleteTrigger &trigger)
{
    return QStringLiteral("触发器 %1 没有检查").arg(trigger.name);
}

QString notCreated(const TDeleteTrigger &trigger)
{
    return QStringLiteral("触发器 %1 没有创建").arg(trigger.name);
}

QString cannotDelete(const TDeleteTrigger &trigger, bool exists)
{
    const QString what = exists
        ? QStringLiteral("触发器 %1 已存在，但它要做的删除在现有的表上无法执行，"
                         "配餐系统删除%2时可能出错")
        : QStringLiteral("触发器 %1 没有创建：它要做的删除在现有的表上无法执行，"
                         "创建它会使配餐系统删除%2时出错");
    return what.arg(trigger.name, trigger.what);
}

// What a failed swap left.
QString whatTheSwapLeft(const TDeleteTrigger &trigger, const TSwapFailure &failure, bool creating)
{
    if (failure.spareWorking) {
        return QStringLiteral("触发器 %1 没有全部更新：新的版本暂时以 %2 的名字起作用，请再点击校正")
            .arg(trigger.name, trigger.swapName());
    }
    if (creating)
        return notCreated(trigger);
    return failure.earlierFormInPlace
        ? QStringLiteral("触发器 %1 没有更新，旧的版本保留不变").arg(trigger.name)
        : QStringLiteral("触发器 %1 的旧版本已删除，新版本却没能创建，删除%2时不会再清理 %3")
              .arg(trigger.name, trigger.what, trigger.detailTable);
}

QString failsTheApplicationsDelete(const TDeleteTrigger &trigger, const TDatabaseError &error)
{
    // A foreign key that refuses a header's delete does so with or without the trigger.
    if (error.code() == serverError::foreignKeyRestricts) {
        return QStringLiteral("试删除一条有明细的%1时被外键拒绝（试删除已撤销），"
                              "无法确认触发器 %2 能用")
            .arg(trigger.what, trigger.name);
    }
    return QStringLiteral("有了触发器 %1，配餐系统删除%2时会出错（试删除已撤销）")
        .arg(trigger.name, trigger.what);
}

TPartOutcome foreignTrigger(const TDeleteTrigger &trigger)
{
    return TPartOutcome::notInOrder(
        {QStringLiteral("数据库里已有一个同名的触发器，是别的程序建的，本工具没有改动它"),
         advice::askTechnician},
        QStringLiteral(
        "已有名为 %1 的触发器，但内容与本工具的不同，没有改动它；删除%2时清理 %3 的功能不能保证。"
        "请联系技术人员检查这个触发器。")
        .arg(trigger.name, trigger.what, trigger.detailTable));
}

TPartOutcome misplacedTrigger(const TDeleteTrigger &trigger, const TExistingTrigger &existing)
{
    return TPartOutcome::notInOrder(
        {QStringLiteral("数据库里已有一个同名的触发器，但它没有建在该建的地方，本工具没有改动它"),
         advice::askTechnician},
        QStringLiteral(
        "已有名为 %1 的触发器，内容与本工具的相同，但它建在表 %2 的 %3 %4 上，"
        "而不是 %5 的 %6 DELETE 上，没有改动它；删除%7时清理 %8 的功能不能保证。"
        "请联系技术人员检查这个触发器。")
        .arg(trigger.name, existing.table, existing.timing, existing.event, trigger.headerTable,
             trigger.timing, trigger.what, trigger.detailTable));
}

TPartOutcome unreadableTrigger(const TDeleteTrigger &trigger)
{
    return TPartOutcome::notInOrder(
        {QStringLiteral("本工具的数据库账号看不到已有的触发器，无法确认它们是否正确"),
         advice::noRights().toDo},
        QStringLiteral(
        "看不到触发器 %1 的内容（数据库账号没有 TRIGGER 权限），无法确认它是否正确。"
        "请数据库管理员为该账号授予 TRIGGER 权限后再点击校正。")
        .arg(trigger.name));
}

QString notDone(const TDeleteTrigger &trigger, TTriggerWork work)
{
    switch (work) {
    case TTriggerWork::creating:
        return notCreated(trigger);
    case TTriggerWork::updating:
        return QStringLiteral("触发器 %1 没有更新").arg(trigger.name);
    case TTriggerWork::checking:
        break;
    }
    return notChecked(trigger);
}

TPartOutcome serverWithoutGrantTables(const TDeleteTrigger &trigger, TTriggerWork work)
{
    return TPartOutcome::notInOrder(
        {QStringLiteral("数据库服务器正以维护方式运行，这时建的触发器在服务器照常重启后会出错"),
         QStringLiteral("请技术人员让数据库服务照常重启后，再点击校正。")},
        notDone(trigger, work) + QStringLiteral(
            "：数据库服务器正以不加载权限表的方式运行（skip-grant-tables），这时建的触发器属于一个"
            "并不存在的账号，服务器照常重启后，配餐系统删除%1时会出错。请数据库管理员去掉 "
            "skip-grant-tables 设置、重启数据库服务后再点击校正。")
            .arg(trigger.what));
}

QString withoutItsIndex(const TDeleteTrigger &trigger, const QStringList &unserved)
{
    return QStringLiteral(
        "触发器 %1 用不上 %2 的索引：%2 的 %3 列与 %4 的同名列类型、字符集或排序规则不同，"
        "没有既能用上索引、又与 %4 的比较完全一致的写法。配餐系统每删除一条%5，都要逐行比较 %2 "
        "中的许多行，表大时会慢，也可能互相等待。请技术人员把 %2 的这些列改成与 %4 相同的类型和"
        "排序规则后再点击校正。")
        .arg(trigger.name, trigger.detailTable, unserved.join(QStringLiteral("、")),
             trigger.headerTable, trigger.what);
}

TPartOutcome wrongDetails(const TDeleteTrigger &trigger)
{
    return TPartOutcome::notInOrder(
        {QStringLiteral("试删除时删掉的明细与预想的不符"), advice::askTechnician},
        QStringLiteral(
        "有了触发器 %1，试着删除一条有明细的%2时（已撤销），%3 里删掉的明细与该%2的不符。"
        "请联系技术人员检查 %3 和它上面的触发器。")
        .arg(trigger.name, trigger.what, trigger.detailTable));
}

} // namespace triggerText
