#include "client.h"
#include "servererrors.h"

#include <QString>

#include <memory>
#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {


TDatabaseError failure(unsigned int code, const char *state, const char *text)
{
    if (code == 0)
        return TDatabaseError(QStringLiteral("Unknown MySQL error"), serverError::unknownClientError, QStringLiteral("HY000"));
    return TDatabaseError(QString::fromUtf8(text), int(code), QString::fromLatin1(state));
}

} // namespace

TDatabaseError sessionFailure(MYSQL *session)
{
    return failure(mysql_errno(session), mysql_sqlstate(session), mysql_error(session));
}

// An error the server sends while a prepared statement's rows stream in (a lock it waited for
// in vain, say) is the session's: the statement is left without one of its own.
TDatabaseError statementFailure(MYSQL_STMT *statement, MYSQL *session)
{
    if (mysql_stmt_errno(statement) == 0)
        return sessionFailure(session);
    return failure(mysql_stmt_errno(statement), mysql_stmt_sqlstate(statement),
                   mysql_stmt_error(statement));
}

#ifdef Q_OS_WIN
namespace {

// The Windows program loads libmariadb.dll when it first calls into it (it is linked to load
// late), so that a folder without the DLL still opens its window and says what is missing. The
// same search as the loader's: the program's folder first.
bool clientLibraryLoads()
{
    static const bool loads = LoadLibraryW(L"libmariadb.dll") != nullptr;
    return loads;
}

} // namespace
#endif

void prepareClientLibrary()
{
#ifdef Q_OS_WIN
    if (!clientLibraryLoads()) {
        throw TDatabaseError(QStringLiteral(
            "无法加载 MySQL 数据库驱动：本工具文件夹里的 MySQL 客户端库 libmariadb.dll 缺失或已损坏。"
            "请把本工具的文件夹完整复制到这台电脑后重试。"));
    }
#endif
    // Once, before any session: mysql_init() would do it too, but not safely on two threads.
    static std::once_flag initialised;
    std::call_once(initialised, [] { mysql_library_init(0, nullptr, nullptr); });
}

void runOnSession(MYSQL *session, const QByteArray &sql)
{
    if (mysql_real_query(session, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        throw sessionFailure(session);
    // A statement that yields rows must have them read before the next one.
    if (mysql_field_count(session) > 0) {
        const std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> result(
            mysql_store_result(session), &mysql_free_result);
        if (!result)
            throw sessionFailure(session);
    }
}
