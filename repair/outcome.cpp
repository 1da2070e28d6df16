#include "outcome.h"

#include "databaseerror.h"
#include "servererrors.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace repairText {
const QString notConnected = QStringLiteral("数据库联接失败,请检查..");
const QString repaired = QStringLiteral("矫正成功");
const QString nothingToRepair = QStringLiteral("正常无需矫正");
const QString notAllDone = QStringLiteral("矫正没有全部完成：");
const QString copyKept =
    QStringLiteral("删除的重复记录另存了一份，在“%1”文件夹里，需要时可以用它恢复。");
const QString copyKeptIn = QStringLiteral("删除的记录另存在：");
} // namespace repairText

namespace advice {
const QString askTechnician = QStringLiteral("请联系技术人员，把详细信息交给他。");

TAdvice applicationBusy()
{
    return {QStringLiteral("配餐系统正在使用这些数据"),
            QStringLiteral("请先关闭配餐系统，再点击校正。")};
}

TAdvice connectionLost()
{
    return {QStringLiteral("与数据库的连接断开了"),
            QStringLiteral("请确认数据库服务正在运行，再点击校正。")};
}

TAdvice noRights()
{
    return {QStringLiteral("本工具的数据库账号没有做这些修改的权限"),
            QStringLiteral("请技术人员为这个账号授予权限后，再点击校正。")};
}

TAdvice readOnly()
{
    return {QStringLiteral("数据库现在是只读的，不能修改"),
            QStringLiteral("请技术人员关闭数据库的只读设置后，再点击校正。")};
}

TAdvice headersInAView()
{
    return {QStringLiteral("食谱数据的存放方式特殊，本工具无法修复这一部分"), askTechnician};
}

TAdvice slowDeletes()
{
    return {QStringLiteral("修复已经生效，但配餐系统删除食谱或菜单时会比较慢"), askTechnician};
}
} // namespace advice

namespace {

// The constraint a foreign key failure names, " fk_name " as the text goes, or nothing.
QString constraintNamed(const QString &serverText)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("CONSTRAINT `([^`]+)`")).match(serverText);
    return match.hasMatch() ? QLatin1Char(' ') + match.captured(1) + QLatin1Char(' ') : QString();
}

} // namespace

namespace {

// What a kind of failure is to the technician and to the clerk.
struct TFailureWords
{
    QString reason; // a short Chinese sentence on why a statement failed and what to do
    TAdvice advice;
};

TAdvice connectionMismatch()
{
    return {QStringLiteral("本工具与数据库之间的连接方式不匹配"), advice::askTechnician};
}

TFailureWords failureWords(const TDatabaseError &error)
{
    switch (failureKind(error.code())) {
    case TFailureKind::ours:
        // A missing client library, say: its text is already the reason.
        return {error.text(),
                {QStringLiteral("本工具缺少连接数据库所需的文件"),
#ifdef Q_OS_WIN
                 QStringLiteral("请把本工具的文件夹完整复制到这台电脑后，再打开本工具。")}};
#else
                 advice::askTechnician}};
#endif
    case TFailureKind::databaseRights:
        return {QStringLiteral(
                    "数据库账号 tarnwick 没有访问 menuhall 数据库所需的权限。请数据库管理员为该账号"
                    "授予 menuhall 数据库的全部权限后再点击校正。"),
                advice::noRights()};
    case TFailureKind::rights:
        return {QStringLiteral("数据库账号没有所需的权限。请数据库管理员为该账号授予权限后再点击校正。"),
                advice::noRights()};
    case TFailureKind::binaryLogTrust:
        return {QStringLiteral(
                    "数据库开启了二进制日志，而数据库账号没有 SUPER 权限，不能创建或删除触发器。"
                    "请数据库管理员设置 log_bin_trust_function_creators = 1（或为该账号授予 SUPER "
                    "权限）后再点击校正。"),
                {QStringLiteral("数据库的设置不允许本工具的账号建触发器"),
                 QStringLiteral("请技术人员按详细信息修改数据库的设置后，再点击校正。")}};
    case TFailureKind::lockConflict:
        return {QStringLiteral(
                    "这些表正被其他程序使用（等待锁超时或死锁）。请先关闭配餐系统，再点击校正。"),
                advice::applicationBusy()};
    case TFailureKind::connectionLost:
        return {QStringLiteral("与数据库的连接断开了。请确认数据库服务正在运行，再点击校正。"),
                advice::connectionLost()};
    case TFailureKind::cannotConnect:
        return {QStringLiteral(
                    "无法连接数据库。请确认数据库服务正在运行、账号和密码正确，再点击校正。"),
                {QStringLiteral("连接不上数据库"), advice::connectionLost().toDo}};
    case TFailureKind::loginRefused:
        return {QStringLiteral(
                    "数据库拒绝了账号 tarnwick 的登录：密码不对，或这台电脑不允许该账号登录。"
                    "请确认本工具设置的数据库密码与配餐系统使用的一致后再点击校正。"),
                {QStringLiteral("数据库拒绝了本工具的登录"), advice::askTechnician}};
    case TFailureKind::passwordExpired:
        return {QStringLiteral(
                    "数据库账号 tarnwick 的密码已过期。请数据库管理员执行 ALTER USER 为它设置新密码"
                    "（可以仍用原来的密码），密码变了的话同时改好本工具保存的密码，再点击校正。"),
                {QStringLiteral("本工具使用的数据库账号密码已过期"),
                 QStringLiteral("请技术人员为这个账号重新设置密码后，再点击校正。")}};
    case TFailureKind::accountLocked:
        return {QStringLiteral("数据库账号 tarnwick 被锁定了。请数据库管理员执行 ALTER USER … "
                               "ACCOUNT UNLOCK 解锁后再点击校正。"),
                {QStringLiteral("本工具使用的数据库账号被锁定了"),
                 QStringLiteral("请技术人员为这个账号解锁后，再点击校正。")}};
    case TFailureKind::tooManyConnections:
    case TFailureKind::accountLimit: {
        const QString reason = QStringLiteral(
            "数据库拒绝了新的连接：连接数或账号 tarnwick 的使用次数到了上限（max_connections、"
            "max_user_connections 或每小时的限额）。请关闭占用连接的程序，或请数据库管理员调高"
            "限额，再点击校正。");
        if (failureKind(error.code()) == TFailureKind::tooManyConnections)
            return {reason, {QStringLiteral("数据库的连接数已经用满了"), advice::applicationBusy().toDo}};
        // One of the account's limits: its connections at a time, or some an hour.
        if (error.text().contains(QStringLiteral("max_user_connections"))) {
            return {reason, {QStringLiteral("数据库账号同时打开的连接已经到了上限"),
                             advice::applicationBusy().toDo}};
        }
        return {reason, {QStringLiteral("数据库账号这一小时内的使用次数已经到了上限"),
                         QStringLiteral("请一小时后再点击校正。")}};
    }
    case TFailureKind::unknownDatabase:
        return {QStringLiteral(
                    "数据库服务器上没有 menuhall 数据库。请确认这台电脑上运行的是配餐系统的数据库服务，"
                    "或请技术人员检查后再点击校正。"),
                {QStringLiteral("数据库里找不到配餐系统的一部分数据"), advice::askTechnician}};
    case TFailureKind::missingTableOrColumn:
        return {QStringLiteral("数据库里缺少所需的表或列，与配餐系统的结构不一致。请联系技术人员。"),
                {QStringLiteral("数据库里找不到配餐系统的一部分数据"), advice::askTechnician}};
    case TFailureKind::tlsRequired:
        return {QStringLiteral(
                    "数据库服务器只接受加密连接（require_secure_transport），而这次连接没有加密。"
                    "请技术人员确认服务器已配置好 SSL 证书后再点击校正。"),
                connectionMismatch()};
    case TFailureKind::noRsaKey:
        return {QStringLiteral(
                    "数据库服务器要求用 RSA 公钥保护密码（caching_sha2_password），却没有提供公钥。"
                    "请技术人员为服务器配置 SSL 证书或 RSA 密钥后再点击校正。"),
                connectionMismatch()};
    case TFailureKind::authPluginUnsupported:
        return {QStringLiteral(
                    "数据库账号 tarnwick 使用的登录方式本工具不支持。请技术人员把该账号的认证方式改为 "
                    "caching_sha2_password 或 mysql_native_password 后再点击校正。"),
                connectionMismatch()};
    case TFailureKind::tlsFailed:
        return {QStringLiteral(
                    "与数据库建立加密连接失败。请技术人员检查服务器的 SSL 设置后再点击校正。"),
                connectionMismatch()};
    case TFailureKind::readOnly:
        return {QStringLiteral(
                    "数据库服务器处于只读状态。请数据库管理员关闭只读（read_only）后再点击校正。"),
                advice::readOnly()};
    case TFailureKind::definerGone:
        return {QStringLiteral(
                    "触发器的定义者（DEFINER）账号在数据库里已不存在，触发器无法执行。"
                    "请数据库管理员用现有的账号重建这个触发器。"),
                {QStringLiteral("数据库里的一个触发器属于已经不存在的账号，无法执行"),
                 advice::askTechnician}};
    case TFailureKind::refusedByTrigger:
        return {QStringLiteral(
                    "明细表上的另一个触发器拒绝了这次删除。请联系技术人员检查明细表上的触发器。"),
                {QStringLiteral("数据库里另一个程序的触发器拒绝了删除"), advice::askTechnician}};
    case TFailureKind::collationMix:
        return {QStringLiteral(
                    "主表和明细表的编号列字符集或排序规则不一致，无法比较。请联系技术人员统一排序规则。"),
                {QStringLiteral("两张表的编号格式不一致，无法比较"), advice::askTechnician}};
    case TFailureKind::onAView:
        return {QStringLiteral(
                    "这张表其实是视图，视图上不能建触发器。请技术人员在视图所依据的表上处理。"),
                advice::headersInAView()};
    case TFailureKind::foreignKeyRestricts:
        return {QStringLiteral(
                    "明细表的外键%1不允许删除还有明细的记录（ON DELETE RESTRICT 或 NO ACTION），"
                    "有没有触发器都一样。请技术人员决定是否把这个外键改为 ON DELETE CASCADE 或去掉它。")
                    .arg(constraintNamed(error.text())),
                {QStringLiteral("数据库的设置不允许删除还有明细的记录，这部分没能修复"),
                 advice::askTechnician}};
    case TFailureKind::other:
        break;
    }
    return {QStringLiteral("数据库报告了错误。请联系技术人员。"),
            {QStringLiteral("数据库报告了错误"), advice::askTechnician}};
}

} // namespace

QString failureReason(const TDatabaseError &error)
{
    return failureWords(error).reason;
}

TAdvice adviceFor(const TDatabaseError &error)
{
    return failureWords(error).advice;
}

TPartOutcome failedPart(const QString &whatWasNotDone, const TDatabaseError &error)
{
    const QString serverText = error.code() == serverError::ours ? QString() : error.text();
    return TPartOutcome::notInOrder(adviceFor(error),
                                    whatWasNotDone + QStringLiteral("：") + failureReason(error),
                                    serverText);
}

namespace {

// A text the server or a library wrote, made safe to show: a control character (a byte taken
// for Latin-1, say) would stop a label from drawing the rest.
QString printable(QString text)
{
    for (QChar &c : text) {
        const bool kept = c == QLatin1Char('\n') || c == QLatin1Char('\t');
        if (c.category() == QChar::Other_Control && !kept)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

bool allInOrder(const QList<TPartOutcome> &parts)
{
    return std::all_of(parts.begin(), parts.end(),
                       [](const TPartOutcome &part) { return part.isInOrder(); });
}

// The clerk's face of a run that fell short: each thing that happened once, then the line on
// the copy of removed headers where there is one, then each thing to do once: the way forward
// is always the last line.
QString faceOfShortfall(const QList<TPartOutcome> &parts, const QString &copyLine)
{
    QStringList happened;
    QStringList toDo;
    for (const TPartOutcome &part : parts) {
        if (part.isInOrder())
            continue;
        if (!part.advice.happened.isEmpty() && !happened.contains(part.advice.happened))
            happened << part.advice.happened;
        if (!part.advice.toDo.isEmpty() && !toDo.contains(part.advice.toDo))
            toDo << part.advice.toDo;
    }
    if (happened.isEmpty())
        happened << QStringLiteral("有一部分没能修复");
    if (toDo.isEmpty())
        toDo << advice::askTechnician;
    // What to do on a line of its own, where the eye finds it.
    QString face = repairText::notAllDone + happened.join(QStringLiteral("；")) + QStringLiteral("。\n");
    if (!copyLine.isEmpty())
        face += copyLine + QLatin1Char('\n');
    return face + toDo.join(QString());
}

// The technician's account: what was done, what was not and why, with the server's own text.
QString technicalDetail(const QList<TPartOutcome> &parts)
{
    QStringList done;
    QStringList problems;
    // A reason that several parts share, with the same words of the server's, is told once.
    QStringList reasonsTold;
    for (const TPartOutcome &part : parts) {
        if (!part.done.isEmpty())
            done << QStringLiteral("· ") + part.done;
        if (part.isInOrder())
            continue;
        const qsizetype colon = part.problem.indexOf(QStringLiteral("："));
        const QString reason = colon < 0 ? QString() : part.problem.mid(colon) + part.serverText;
        if (!reason.isEmpty() && reasonsTold.contains(reason)) {
            problems << QStringLiteral("· ") + part.problem.left(colon) + QStringLiteral("：原因同上。");
            continue;
        }
        reasonsTold << reason;
        QString problem = QStringLiteral("· ") + part.problem;
        if (!part.serverText.isEmpty())
            problem += QStringLiteral("\n  数据库的原始信息：") + printable(part.serverText);
        problems << problem;
    }
    QStringList lines{QStringLiteral("已完成：")};
    lines << (done.isEmpty() ? QStringList{QStringLiteral("· 无")} : done);
    lines << QStringLiteral("未完成：") << problems;
    return lines.join(QLatin1Char('\n'));
}

// The part that kept a copy of what it removed; none where no part did.
const TPartOutcome *partWithACopy(const QList<TPartOutcome> &parts)
{
    for (const TPartOutcome &part : parts) {
        if (!part.copyPath.isEmpty())
            return &part;
    }
    return nullptr;
}

} // namespace

TRunMessage outcomeMessage(const QList<TPartOutcome> &parts)
{
    TRunMessage message;
    const TPartOutcome *withCopy = partWithACopy(parts);
    const QString copy = withCopy ? withCopy->copyPath : QString();
    const QString copyLine =
        withCopy ? repairText::copyKept.arg(withCopy->copyFolder) : QString();
    if (!allInOrder(parts)) {
        message.text = faceOfShortfall(parts, copyLine);
        message.detail = technicalDetail(parts);
    } else {
        const bool changed = std::any_of(parts.begin(), parts.end(), [](const TPartOutcome &part) {
            return !part.done.isEmpty();
        });
        message.text = changed ? repairText::repaired : repairText::nothingToRepair;
        // Nothing to do here: the copy's line closes the face.
        if (!copyLine.isEmpty())
            message.text += QLatin1Char('\n') + copyLine;
    }
    if (!copy.isEmpty()) {
        if (!message.detail.isEmpty())
            message.detail += QLatin1Char('\n');
        message.detail += repairText::copyKeptIn + copy;
    }
    return message;
}
