#include "query.h"

#include "client.h"
#include "connection.h"
#include "values.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using TResultHandle = std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)>;

struct TStatementCloser
{
    void operator()(MYSQL_STMT *statement) const { mysql_stmt_close(statement); }
};
using TStatementHandle = std::unique_ptr<MYSQL_STMT, TStatementCloser>;

// The columns of a result, as the caller gets them.
struct TColumns
{
    std::shared_ptr<const QStringList> names;
    std::vector<TValueKind> kinds;
    std::vector<unsigned long> lengths; // the server's display length of each
};

TColumns columnsOf(MYSQL_RES *result)
{
    const unsigned int count = mysql_num_fields(result);
    const MYSQL_FIELD *fields = mysql_fetch_fields(result);
    auto names = std::make_shared<QStringList>();
    TColumns columns;
    names->reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        const MYSQL_FIELD &field = fields[i];
        *names << QString::fromUtf8(field.name, field.name_length);
        columns.kinds.push_back(valueKindOf(field.type, field.flags, field.charsetnr));
        columns.lengths.push_back(field.length);
    }
    columns.names = std::move(names);
    return columns;
}

// A statement's values, bound for the server: each in its own type, so that a number stays a
// number and bytes stay bytes (a BLOB value is taken as binary, a string as the connection's
// UTF-8).
class TBoundValues
{
public:
    explicit TBoundValues(const QVariantList &values)
        : m_binds(size_t(values.size())), m_values(size_t(values.size()))
    {
        for (qsizetype i = 0; i < values.size(); ++i)
            bind(values.at(i), m_binds[size_t(i)], m_values[size_t(i)]);
    }
    MYSQL_BIND *binds() { return m_binds.data(); }

private:
    struct TValue
    {
        QByteArray bytes;
        long long integer = 0;
        double real = 0;
        float single = 0;
        unsigned long length = 0;
    };

    static void bind(const QVariant &value, MYSQL_BIND &bind, TValue &held)
    {
        std::memset(&bind, 0, sizeof bind);
        if (value.isNull()) {
            bind.buffer_type = MYSQL_TYPE_NULL;
            return;
        }
        switch (value.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
            held.integer = value.toLongLong();
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &held.integer;
            return;
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            held.integer = static_cast<long long>(value.toULongLong());
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &held.integer;
            bind.is_unsigned = 1;
            return;
        case QMetaType::Double:
            held.real = value.toDouble();
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = &held.real;
            return;
        case QMetaType::Float:
            held.single = value.toFloat();
            bind.buffer_type = MYSQL_TYPE_FLOAT;
            bind.buffer = &held.single;
            return;
        case QMetaType::QByteArray:
            held.bytes = value.toByteArray();
            bind.buffer_type = MYSQL_TYPE_BLOB;
            break;
        default:
            held.bytes = value.toString().toUtf8();
            bind.buffer_type = MYSQL_TYPE_STRING;
            break;
        }
        held.length = static_cast<unsigned long>(held.bytes.size());
        bind.buffer = held.bytes.data();
        bind.buffer_length = held.length;
        bind.length = &held.length;
    }

    std::vector<MYSQL_BIND> m_binds;
    std::vector<TValue> m_values;
};

// Where a prepared statement's row lands: integers as 64 bits, FLOAT and DOUBLE as themselves,
// everything else as the server's bytes or text in a buffer that grows to the longest value.
class TRowBuffers
{
public:
    explicit TRowBuffers(const TColumns &columns)
        : m_kinds(columns.kinds), m_binds(columns.kinds.size()), m_cells(columns.kinds.size())
    {
        for (size_t i = 0; i < m_kinds.size(); ++i) {
            MYSQL_BIND &bind = m_binds[i];
            TCell &cell = m_cells[i];
            std::memset(&bind, 0, sizeof bind);
            bind.is_null = &cell.isNull;
            bind.length = &cell.length;
            switch (m_kinds[i]) {
            case TValueKind::int32:
            case TValueKind::int64:
            case TValueKind::uint32:
            case TValueKind::uint64:
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = &cell.integer;
                bind.is_unsigned = m_kinds[i] == TValueKind::uint32 || m_kinds[i] == TValueKind::uint64;
                break;
            case TValueKind::single:
                bind.buffer_type = MYSQL_TYPE_FLOAT;
                bind.buffer = &cell.single;
                break;
            case TValueKind::real:
                bind.buffer_type = MYSQL_TYPE_DOUBLE;
                bind.buffer = &cell.real;
                break;
            case TValueKind::bytes:
            case TValueKind::text:
                bind.buffer_type = MYSQL_TYPE_STRING;
                cell.bytes.resize(qsizetype(std::clamp<unsigned long>(columns.lengths[i] + 1, 64, 8192)));
                bind.buffer = cell.bytes.data();
                bind.buffer_length = static_cast<unsigned long>(cell.bytes.size());
                break;
            }
        }
    }
    MYSQL_BIND *binds() { return m_binds.data(); }

    // After each fetch: the values longer than their buffer, read whole into one that holds
    // them, which is kept for the rows after. Judged by each value's length, not by the fetch's
    // word for it, so that no setting of the client library cuts a value short unseen. Throws
    // what the client library says where it cannot.
    void readWhatWasCutShort(MYSQL_STMT *statement, MYSQL *session)
    {
        for (size_t i = 0; i < m_kinds.size(); ++i) {
            TCell &cell = m_cells[i];
            if (cell.isNull || cell.length <= m_binds[i].buffer_length
                || (m_kinds[i] != TValueKind::bytes && m_kinds[i] != TValueKind::text))
                continue;
            cell.bytes.resize(qsizetype(cell.length));
            m_binds[i].buffer = cell.bytes.data();
            m_binds[i].buffer_length = cell.length;
            if (mysql_stmt_fetch_column(statement, &m_binds[i], unsigned(i), 0) != 0)
                throw statementFailure(statement, session);
            m_rebind = true;
        }
        if (std::exchange(m_rebind, false) && mysql_stmt_bind_result(statement, m_binds.data()) != 0)
            throw statementFailure(statement, session);
    }

    QVariantList values() const
    {
        QVariantList row;
        row.reserve(qsizetype(m_kinds.size()));
        for (size_t i = 0; i < m_kinds.size(); ++i) {
            const TCell &cell = m_cells[i];
            if (cell.isNull) {
                row.append(QVariant());
                continue;
            }
            switch (m_kinds[i]) {
            case TValueKind::single:
                row.append(cell.single);
                break;
            case TValueKind::real:
                row.append(cell.real);
                break;
            case TValueKind::bytes:
            case TValueKind::text:
                row.append(valueFromText(m_kinds[i], cell.bytes.constData(), cell.length));
                break;
            default:
                row.append(valueFromInteger(m_kinds[i], cell.integer));
                break;
            }
        }
        return row;
    }

private:
    struct TCell
    {
        QByteArray bytes;
        long long integer = 0;
        double real = 0;
        float single = 0;
        unsigned long length = 0;
        my_bool isNull = 0;
    };

    const std::vector<TValueKind> m_kinds;
    std::vector<MYSQL_BIND> m_binds;
    std::vector<TCell> m_cells;
    bool m_rebind = false;
};

} // namespace

TQuery::TQuery(TConnection *connection, QObject *parent)
    : QObject(parent), m_connection(connection)
{
}

QList<TRecord> TQuery::open()
{
    TResult result = run();
    QList<TRecord> records;
    records.reserve(result.rows.size());
    for (QVariantList &row : result.rows)
        records.append(TRecord(result.columns, std::move(row)));
    return records;
}

QList<QVariantList> TQuery::openValues()
{
    return run().rows;
}

int TQuery::execute()
{
    return int(run().changedRows);
}

TQuery::TResult TQuery::run()
{
    m_connection->open();
    const TStatementClock awaited(*m_connection);
    return m_values.isEmpty() ? runAsText() : runPrepared();
}

TQuery::TResult TQuery::runAsText()
{
    MYSQL *const session = m_connection->session();
    const QByteArray sql = m_sql.toUtf8();
    if (mysql_real_query(session, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        throw m_connection->statementFailure(sessionFailure(session));
    TResult result;
    if (mysql_field_count(session) == 0) {
        result.changedRows = qint64(mysql_affected_rows(session));
        return result;
    }
    TResultHandle rows(mysql_use_result(session), &mysql_free_result);
    if (!rows)
        throw m_connection->statementFailure(sessionFailure(session));
    const TColumns columns = columnsOf(rows.get());
    const unsigned int count = unsigned(columns.kinds.size());
    while (const MYSQL_ROW row = mysql_fetch_row(rows.get())) {
        const unsigned long *lengths = mysql_fetch_lengths(rows.get());
        QVariantList values;
        values.reserve(count);
        for (unsigned int i = 0; i < count; ++i)
            values.append(valueFromText(columns.kinds[i], row[i], lengths[i]));
        result.rows.append(std::move(values));
    }
    if (mysql_errno(session) != 0) {
        const TDatabaseError failure = sessionFailure(session);
        rows.reset(); // before the session may be closed under it
        throw m_connection->statementFailure(failure);
    }
    result.columns = columns.names;
    return result;
}

TQuery::TResult TQuery::runPrepared()
{
    MYSQL *const session = m_connection->session();
    TStatementHandle statement(mysql_stmt_init(session));
    if (!statement)
        throw m_connection->statementFailure(sessionFailure(session));
    // Every failure closes the statement before the session may be closed under it.
    const auto failed = [this, &statement](const TDatabaseError &failure) {
        statement.reset();
        return m_connection->statementFailure(failure);
    };
    try {
        const QByteArray sql = m_sql.toUtf8();
        if (mysql_stmt_prepare(statement.get(), sql.constData(),
                               static_cast<unsigned long>(sql.size())) != 0)
            throw statementFailure(statement.get(), session);
        Q_ASSERT_X(mysql_stmt_param_count(statement.get()) == unsigned(m_values.size()),
                   "TQuery", "one value for each placeholder");
        TBoundValues values(m_values);
        if (mysql_stmt_bind_param(statement.get(), values.binds()) != 0
            || mysql_stmt_execute(statement.get()) != 0)
            throw statementFailure(statement.get(), session);

        TResult result;
        TColumns columns;
        {
            const TResultHandle metadata(mysql_stmt_result_metadata(statement.get()),
                                         &mysql_free_result);
            if (!metadata) {
                if (mysql_stmt_errno(statement.get()) != 0)
                    throw statementFailure(statement.get(), session);
                result.changedRows = qint64(mysql_stmt_affected_rows(statement.get()));
                return result;
            }
            columns = columnsOf(metadata.get());
        }
        TRowBuffers buffers(columns);
        if (mysql_stmt_bind_result(statement.get(), buffers.binds()) != 0)
            throw statementFailure(statement.get(), session);
        for (;;) {
            const int fetched = mysql_stmt_fetch(statement.get());
            if (fetched == MYSQL_NO_DATA)
                break;
            if (fetched == 1)
                throw statementFailure(statement.get(), session);
            buffers.readWhatWasCutShort(statement.get(), session);
            result.rows.append(buffers.values());
        }
        result.columns = columns.names;
        return result;
    } catch (const TDatabaseError &failure) {
        throw failed(failure);
    }
}
