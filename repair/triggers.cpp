#include "triggers.h"
#include "servererrors.h"

#include "indexes.h"
#include "keymatch.h"
#include "servertraits.h"
#include "statements.h"
#include "triggerreach.h"
#include "triggerswap.h"
#include "triggertrial.h"

#include <optional>

namespace {

// What stands under the trigger's name.
enum class TTriggerState {
    Missing,
    PresentForm, // ours, as this program makes it now
    EarlierForm, // ours, as an earlier version or the meal-planning system's first fix made it
    Foreign,     // another program's: not ours to touch
    Unreadable,  // the account may not see its body
    Misplaced,   // ours in body, but on another table, timing or event
};

// What the part needs to know of the database, read once at its start.
struct TTriggerSite
{
    std::optional<TExistingTrigger> existing;
    // The account lacks the TRIGGER right on the table, so the server may hide its triggers
    // from it: whatever is there is unknown.
    bool hidden = false;
    // A swap that was cut short left the present form under the swap name.
    bool spareThere = false;
    // The present form for the key columns' types as they are, and the other timing's where a
    // swap on this server needs it.
    QString body;
    std::optional<QString> otherTimingBody;
    // Detail rows (d.) against header rows (h.), for the probe and the trial.
    TKeyMatch tableMatch;
};

std::optional<TExistingTrigger> named(const QList<TExistingTrigger> &triggers,
                                      const QString &name)
{
    for (const TExistingTrigger &trigger : triggers) {
        if (sameName(trigger.name, name))
            return trigger;
    }
    return std::nullopt;
}

// Whether a swap on this server goes through the other timing of the event: it keeps one
// trigger per timing and cannot replace one in a single statement.
bool swapsThroughTheOtherTiming(const TServerTraits &server)
{
    return !server.allowsSeveralTriggersPerEvent() && !server.canReplaceTriggerInOneStatement();
}

// The present form for the other timing: only where no other trigger holds that timing and the
// header table's primary key is one column.
std::optional<QString> otherTimingBody(TCatalog &catalog, const TDeleteTrigger &trigger,
                                       const QList<TExistingTrigger> &onTable,
                                       const QString &belongs)
{
    for (const TExistingTrigger &other : onTable) {
        if (other.isDelete() && sameName(other.timing, trigger.otherTiming())
            && !trigger.isOurSpare(other)) {
            return std::nullopt;
        }
    }
    if (!trigger.otherTimingNeedsPrimaryKey())
        return trigger.otherTimingBody(belongs, {});
    const QStringList key = catalog.primaryKey(trigger.headerTable);
    if (key.size() != 1 || !isPlainName(key.first()))
        return std::nullopt;
    return trigger.otherTimingBody(belongs, key.first());
}

TTriggerSite readSite(TCatalog &catalog, const TDeleteTrigger &trigger,
                      const TServerTraits &server)
{
    TTriggerSite site;
    const QList<TExistingTrigger> onTable = catalog.triggersOn(trigger.headerTable);
    site.existing = named(onTable, trigger.name);
    // Whether and how a server shows them differs from release to release, even between patch
    // releases of one version: what counts is what the account may do.
    site.hidden = !site.existing && !catalog.mayUseTriggersOn(trigger.headerTable);
    const std::optional<TExistingTrigger> spare = named(onTable, trigger.swapName());
    site.spareThere = spare && trigger.isOurSpare(*spare);

    const TColumnTypes headerTypes = catalog.columnTypes(trigger.headerTable);
    const TColumnTypes detailTypes = catalog.columnTypes(trigger.detailTable);
    const TMarkSite marks = readMarkSite(catalog, server, trigger, headerTypes, detailTypes);
    const QString belongs = keyMatch(trigger.keyColumns, headerTypes, detailTypes, marks, {},
                                     QStringLiteral("old.")).condition();
    site.body = trigger.body(belongs);
    site.tableMatch = keyMatch(trigger.keyColumns, headerTypes, detailTypes, marks,
                               QStringLiteral("d."), QStringLiteral("h."));
    if (swapsThroughTheOtherTiming(server))
        site.otherTimingBody = otherTimingBody(catalog, trigger, onTable, belongs);
    return site;
}

TTriggerState stateOf(const TDeleteTrigger &trigger,
                      const std::optional<TExistingTrigger> &existing, const QString &body)
{
    if (!existing)
        return TTriggerState::Missing;
    if (existing->statement.isNull())
        return TTriggerState::Unreadable;
    if (!trigger.isOurBody(existing->statement))
        return TTriggerState::Foreign;
    if (!trigger.isOnItsTableAndEvent(*existing))
        return TTriggerState::Misplaced;
    return sameBody(existing->statement, body) ? TTriggerState::PresentForm
                                               : TTriggerState::EarlierForm;
}

// The outcome texts, in Chinese.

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

QString notCreatedOrUpdated(const TDeleteTrigger &trigger, TTriggerState state)
{
    switch (state) {
    case TTriggerState::Missing:
        return notCreated(trigger);
    case TTriggerState::EarlierForm:
        return QStringLiteral("触发器 %1 没有更新").arg(trigger.name);
    default:
        return notChecked(trigger);
    }
}

TPartOutcome serverWithoutGrantTables(const TDeleteTrigger &trigger, TTriggerState state)
{
    return TPartOutcome::notInOrder(
        {QStringLiteral("数据库服务器正以维护方式运行，这时建的触发器在服务器照常重启后会出错"),
         QStringLiteral("请技术人员让数据库服务照常重启后，再点击校正。")},
        notCreatedOrUpdated(trigger, state) + QStringLiteral(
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

// What bringing a trigger to its present form did: the text of what changed (empty when it
// was in order already), or why it could not.
struct TBrought
{
    QString done;
    bool created = false;
    std::optional<TPartOutcome> failure;
    std::optional<TExistingTrigger> existing; // as it stands now, when this run did not make it
};

TBrought failedTo(TPartOutcome failure)
{
    TBrought brought;
    brought.failure = std::move(failure);
    return brought;
}

// Another copy of this program may have made the trigger between our lookup and our CREATE
// (triggerExists): it is in order if it is the present form where it belongs.
TBrought afterLosingTheRace(TQuery &m, const TDeleteTrigger &trigger, const QString &body,
                            const TDatabaseError &createFailure)
{
    std::optional<TExistingTrigger> existing;
    TCatalog catalog(m);
    try {
        existing = catalog.triggerNamed(trigger.name);
    } catch (const TDatabaseError &lookup) {
        return failedTo(partFailed(m, notChecked(trigger), lookup));
    }
    switch (stateOf(trigger, existing, body)) {
    case TTriggerState::Missing:
        return failedTo(partFailed(m, notCreated(trigger), createFailure));
    case TTriggerState::Misplaced:
        return failedTo(misplacedTrigger(trigger, *existing));
    case TTriggerState::PresentForm: {
        TBrought brought;
        brought.existing = existing;
        return brought;
    }
    default:
        return failedTo(foreignTrigger(trigger));
    }
}

TBrought create(TQuery &m, const TDeleteTrigger &trigger, const TTriggerSite &site)
{
    try {
        if (site.spareThere) {
            // A swap that was cut short after the earlier form went: finish it.
            finishSwap(m, trigger, false, site.body);
        } else {
            retryingLocks([&] {
                return executeStatement(
                    m, createTriggerStatement(trigger, trigger.name, trigger.timing, site.body));
            });
        }
    } catch (const TSwapFailure &failure) {
        return failedTo(partFailed(m, whatTheSwapLeft(trigger, failure, true), failure));
    } catch (const TDatabaseError &error) {
        if (error.code() != serverError::triggerExists)
            return failedTo(partFailed(m, notCreated(trigger), error));
        return afterLosingTheRace(m, trigger, site.body, error);
    }
    TBrought brought;
    brought.done = QStringLiteral("创建了触发器 %1").arg(trigger.name);
    brought.created = true;
    return brought;
}

TBrought replace(TQuery &m, const TDeleteTrigger &trigger, const TServerTraits &server,
                 const TTriggerSite &site, const TExistingTrigger &existing, const QString &done)
{
    try {
        replaceWithPresentForm(m, trigger, server, existing, site.body, site.spareThere,
                               site.otherTimingBody);
    } catch (const TSwapFailure &failure) {
        return failedTo(partFailed(m, whatTheSwapLeft(trigger, failure, false), failure));
    }
    TBrought brought;
    brought.done = done;
    brought.existing = existing;
    return brought;
}

TBrought bringToPresentForm(TQuery &m, const TDeleteTrigger &trigger, const TServerTraits &server,
                            const TTriggerSite &site, TTriggerState state)
{
    if (state == TTriggerState::Missing)
        return create(m, trigger, site);
    if (state == TTriggerState::EarlierForm) {
        return replace(m, trigger, server, site, *site.existing,
                       QStringLiteral("更新了触发器 %1（替换了旧的版本）").arg(trigger.name));
    }
    // In its present form already; a spare a cut-short swap left goes.
    if (site.spareThere)
        tidyUp(m, dropTriggerStatement(trigger.swapName()));
    TBrought brought;
    brought.existing = site.existing;
    return brought;
}

// The trial's result, or the failure it raised.
struct TTrialRun
{
    TTrial trial = TTrial::NothingToTry;
    std::optional<TDatabaseError> failure;
};

TTrialRun runTrial(TQuery &m, const TDeleteTrigger &trigger, const TTriggerSite &site)
{
    try {
        return {retryingLocks([&] { return tryApplicationDelete(m, trigger, site.tableMatch); }),
                std::nullopt};
    } catch (const TDatabaseError &error) {
        return {TTrial::NothingToTry, error};
    }
}

// Failures of the accounts behind a trigger: the one it runs as is gone or lacks a right.
bool isDefinerFailure(const TDatabaseError &error)
{
    return error.code() == serverError::definerGone
        || error.code() == serverError::tableAccessDenied
        || error.code() == serverError::columnAccessDenied;
}

// A trigger in order until the trial says otherwise: one this run created and that fails goes
// again, since before the run the application's deletes worked.
TPartOutcome notWorking(TQuery &m, const TDeleteTrigger &trigger, const TBrought &brought,
                        TPartOutcome outcome)
{
    if (brought.created && tidyUp(m, dropTriggerStatement(trigger.name))) {
        outcome.problem = QStringLiteral("触发器 %1 没有创建（已创建又删除）：").arg(trigger.name)
            + outcome.problem;
    } else {
        outcome.done = brought.done;
    }
    return outcome;
}

// Where undoing the trial would leave another trigger's writes in place, the probe that touches
// no row is all the check there is, and the outcome says so.
TPartOutcome notTried(const TDeleteTrigger &trigger, const TBrought &brought,
                      const TTriggerReach &reach)
{
    TPartOutcome outcome = TPartOutcome::notInOrder(
        {QStringLiteral("触发器已经建好，但无法用试删除来确认它"), advice::askTechnician},
        QStringLiteral("触发器 %1 没有试删除：%2，试删除之后无法全部撤销。它要做的删除已检查过"
                       "能够执行（没有删除任何数据），请技术人员确认配餐系统删除%3时一切正常。")
            .arg(trigger.name, reach.why(), trigger.what));
    outcome.done = brought.done;
    return outcome;
}

// In order only once the application's delete works with it, where the tables can undo the
// trial. Ours, untouched by this run and run as an account that is gone or lacks a right, is
// made anew as ours and tried again.
TPartOutcome tryOrUndo(TQuery &m, const TDeleteTrigger &trigger, const TServerTraits &server,
                       const TTriggerSite &site, TBrought brought)
{
    try {
        TCatalog catalog(m);
        if (!catalog.undoesChanges(trigger.headerTable)
            || !catalog.undoesChanges(trigger.detailTable)) {
            return TPartOutcome::changed(brought.done);
        }
        const TTriggerReach reach = reachOfDelete(catalog, trigger.headerTable);
        if (!reach.undoneWhole())
            return notTried(trigger, brought, reach);
    } catch (const TDatabaseError &error) {
        return notWorking(m, trigger, brought,
                          partFailed(m, failsTheApplicationsDelete(trigger, error), error));
    }
    TTrialRun run = runTrial(m, trigger, site);
    const bool untouchedOurs = brought.existing && brought.done.isEmpty();
    if (run.failure && untouchedOurs && isDefinerFailure(*run.failure)) {
        const TExistingTrigger broken = *brought.existing;
        brought = replace(m, trigger, server, site, broken, QStringLiteral(
            "更新了触发器 %1（原来的定义者 %2 无法执行它）").arg(trigger.name, broken.definer));
        if (brought.failure)
            return *brought.failure;
        run = runTrial(m, trigger, site);
    }
    if (run.failure) {
        return notWorking(m, trigger, brought,
                          partFailed(m, failsTheApplicationsDelete(trigger, *run.failure), *run.failure));
    }
    if (run.trial == TTrial::WrongDetails)
        return notWorking(m, trigger, brought, wrongDetails(trigger));
    return TPartOutcome::changed(brought.done);
}

} // namespace

TPartOutcome settleTrigger(TQuery &m, const TDeleteTrigger &trigger, const TServerTraits &server)
{
    TCatalog catalog(m);
    TTriggerSite site;
    try {
        site = readSite(catalog, trigger, server);
    } catch (const TDatabaseError &error) {
        return partFailed(m, notChecked(trigger), error);
    }
    const TTriggerState state =
        site.hidden ? TTriggerState::Unreadable : stateOf(trigger, site.existing, site.body);
    switch (state) {
    case TTriggerState::Unreadable:
        return unreadableTrigger(trigger);
    case TTriggerState::Foreign:
        return foreignTrigger(trigger);
    case TTriggerState::Misplaced:
        return misplacedTrigger(trigger, *site.existing);
    case TTriggerState::Missing:
    case TTriggerState::EarlierForm:
        if (server.withoutGrantTables)
            return serverWithoutGrantTables(trigger, state);
        break;
    default:
        break;
    }
    try {
        probeTriggerDelete(m, trigger, site.tableMatch, server);
    } catch (const TDatabaseError &error) {
        // A server that takes no change, or a lock held, says nothing of the delete itself.
        const TFailureKind kind = failureKind(error.code());
        const bool aboutTheDelete =
            kind != TFailureKind::lockConflict && kind != TFailureKind::readOnly;
        return partFailed(m,
                          aboutTheDelete ? cannotDelete(trigger, site.existing.has_value())
                                         : notCreatedOrUpdated(trigger, state),
                          error);
    }
    const TBrought brought = bringToPresentForm(m, trigger, server, site, state);
    if (brought.failure)
        return *brought.failure;
    TPartOutcome outcome = tryOrUndo(m, trigger, server, site, brought);
    const QStringList unserved = site.tableMatch.unservedColumns();
    // Where a column or index of our marks' names is the site's, the index part has told why.
    if (outcome.isInOrder() && !unserved.isEmpty() && site.tableMatch.occupiedNames.isEmpty()) {
        outcome.problem = withoutItsIndex(trigger, unserved);
        outcome.advice = advice::slowDeletes();
    }
    return outcome;
}
