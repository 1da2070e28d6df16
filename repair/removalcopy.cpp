#include "removalcopy.h"

#include "catalog.h"
#include "servererrors.h"
#include "sql/catalogstatements.h"
#include "sql/copystatements.h"
#include "sql/names.h"
#include "statements.h"
#include "texts/copytexts.h"
#include "values.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The preamble in describeHeaders() spells this name out again in its text, so the two must change
// together.
const QString headerTable = QStringLiteral("food_cookbook_a");

// Columns the server computes: named in an INSERT they would be refused.
bool isGenerated(const QString &extra)
{
    static const QRegularExpression generated(QStringLiteral("GENERATED|VIRTUAL|PERSISTENT|STORED"),
                                              QRegularExpression::CaseInsensitiveOption);
    return generated.match(extra).hasMatch();
}

TCopiedColumn::Kind kindOf(const QString &dataType, const QString &charset)
{
    if (!charset.isEmpty())
        return TCopiedColumn::Kind::text;
    // The server's text of a FLOAT has 6 digits, and a long DOUBLE's may be cut to fit.
    static const QStringList floatingTypes{"float", "double", "real", "double precision"};
    if (floatingTypes.contains(dataType.toLower()))
        return TCopiedColumn::Kind::floating;
    static const QStringList byteTypes{
        "binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob", "bit",
        "geometry", "point", "linestring", "polygon", "multipoint", "multilinestring",
        "multipolygon", "geometrycollection", "geomcollection"};
    return byteTypes.contains(dataType.toLower()) ? TCopiedColumn::Kind::bytes
                                                  : TCopiedColumn::Kind::other;
}

// A client takes these character sets for its connection; the others (ucs2, utf16, utf32) it
// does not, and the file is then UTF-8.
QString fileCharset(const QString &tableCharset)
{
    // The name goes unquoted into USING and SET NAMES, so one that is not plain is replaced too.
    // The utf16 prefix also covers utf16le.
    if (!isPlainName(tableCharset) || tableCharset.compare(QLatin1String("binary"), Qt::CaseInsensitive) == 0
        || tableCharset.startsWith(QLatin1String("ucs2"), Qt::CaseInsensitive)
        || tableCharset.startsWith(QLatin1String("utf16"), Qt::CaseInsensitive)
        || tableCharset.startsWith(QLatin1String("utf32"), Qt::CaseInsensitive)) {
        return QStringLiteral("utf8mb4");
    }
    return tableCharset.toLower();
}

// Printable bytes only: a literal of them reads back as it is, whatever the client's line
// endings.
bool isPlainText(const QByteArray &bytes, bool asciiOnly)
{
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE4 would be negative and count as a control
        // character without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || (asciiOnly && byte > 0x7f))
            return false;
    }
    return true;
}

// Under NO_BACKSLASH_ESCAPES only the quote is special; no multi-byte character set a client
// takes has it as the second byte of a character.
void appendQuotedText(QByteArray &text, const QByteArray &bytes)
{
    // The bytes O'B become 'O''B', while a backslash goes out as it is. That reads back correctly
    // only under the sql_mode the preamble sets.
    text += '\'';
    if (bytes.contains('\''))
        text += QByteArray(bytes).replace('\'', "''");
    else
        text += bytes;
    text += '\'';
}

void appendHexBytes(QByteArray &text, const QByteArray &bytes)
{
    // The two bytes "AB" become X'4142', and no bytes at all become X''.
    text += "X'";
    text += bytes.toHex().toUpper();
    text += '\'';
}

// Text in the file's character set, as the server converts it: a character the set lacks
// becomes '?'.
QByteArray inCharset(TQuery &m, const QString &text, const QString &charset)
{
    return queryValue(m, copySql::inCharsetStatement(text.toUtf8().toHex(), charset))
        .toByteArray();
}

} // namespace

QString removalCopyFolder()
{
#ifdef Q_OS_WIN
    const QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
#else
    // Without HOME, Qt would take the root folder for the user's.
    const QString base = qEnvironmentVariableIsEmpty("HOME")
        ? QString()
        : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    return base.isEmpty() ? QString() : QDir(base).filePath(copyText::folderName);
}

QString folderAsTheUserKnowsIt(const QString &copyPath)
{
    const QString folder = QFileInfo(copyPath).absolutePath();
#ifdef Q_OS_WIN
    const QString home = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString homeName = copyText::documentsName;
#else
    const QString home = QDir::homePath();
    const QString homeName = QStringLiteral("~");
#endif
    const QString within = QDir(home).relativeFilePath(folder);
    if (within.startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(within))
        return QDir::toNativeSeparators(folder);
    return QDir::toNativeSeparators(homeName + QLatin1Char('/') + within);
}

TRemovalCopy::TRemovalCopy(QString folder) : m_folder(std::move(folder)) {}

TRemovalCopy::~TRemovalCopy()
{
    if (m_keptRows == 0)
        removeFile();
}

void TRemovalCopy::removeFile()
{
    if (!m_file)
        return;
    m_file->close();
    m_file->remove();
    m_file.reset();
}

void TRemovalCopy::noteReplacedTriggers(const QList<TExistingTrigger> &before,
                                        const QList<TExistingTrigger> &now)
{
    m_replacedTriggers.clear();
    for (const TExistingTrigger &trigger : before) {
        // Name, table and statement decide. A trigger dropped and created again with the same text
        // counts as untouched, and one found only in the later list is not noted.
        const bool standsAsItWas = std::any_of(now.begin(), now.end(), [&](const TExistingTrigger &t) {
            return t.name == trigger.name && t.table == trigger.table
                && t.statement == trigger.statement;
        });
        if (!standsAsItWas)
            m_replacedTriggers << trigger;
    }
}

void TRemovalCopy::describeHeaders(TQuery &m)
{
    // information_schema lists only the columns the account may read something of: a copy of
    // those alone would not be whole.
    try {
        queryRows(m, copySql::readsEveryColumnStatement(quotedName(headerTable)));
    } catch (const TDatabaseError &error) {
        if (error.code() != serverError::tableAccessDenied
            && error.code() != serverError::columnAccessDenied)
            throw;
        throw TCopyFailed(TCopyFailed::Cause::columnsUnreadable,
                          copyText::columnsUnreadable(headerTable, error.text()));
    }
    m_columns.clear();
    const QList<TRecord> columns = queryRows(m, copySql::columnsStatement(), {headerTable});
    for (const TRecord &column : columns) {
        if (isGenerated(column.value(3).toString()))
            continue;
        const QString charset = column.value(2).toString();
        m_columns << TCopiedColumn{column.value(0).toString(),
                                   kindOf(column.value(1).toString(), charset), charset.toLower()};
    }
    // A collation's name begins with its character set's (MariaDB 11's information_schema lists
    // utf8mb4_uca1400_ai_ci under its short name only).
    const QList<TRecord> table = queryRows(m, copySql::tableCollationStatement(), {headerTable});
    m_charset = fileCharset(
        table.isEmpty() ? QString() : table.first().value(0).toString().section(QLatin1Char('_'), 0, 0));

    m_quotedNames.clear();
    for (const TCopiedColumn &column : std::as_const(m_columns)) {
        const QString name = quotedName(column.name);
        const QByteArray utf8 = name.toUtf8();
        const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) < 0x80; });
        m_quotedNames << (ascii ? utf8 : inCharset(m, name, m_charset));
    }
    m_uniqueKey =
        queryValue(m, copySql::uniqueKeysStatement(), {headerTable}).toLongLong() > 0;
    const QString database = queryValue(m, catalogSql::databaseQuery).toString();
    m_header = inCharset(
        m,
        copyText::fileHeader(
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            database, m_uniqueKey)
            + copyText::replacedTriggers(m_replacedTriggers),
        m_charset);
    m_header += QStringLiteral("SET NAMES %1;\nSET time_zone = '+00:00';\n"
                               "SET sql_mode = 'NO_BACKSLASH_ESCAPES,NO_AUTO_VALUE_ON_ZERO';\n")
                    .arg(m_charset)
                    .toLatin1();
    m_insert = "INSERT IGNORE INTO " + quotedName(headerTable).toLatin1() + " ("
        + m_quotedNames.join(", ") + ") VALUES\n";
}

QString TRemovalCopy::copiedColumns(const QString &alias, const QString &onlyWhere) const
{
    QStringList read;
    for (const TCopiedColumn &column : m_columns) {
        // A FLOAT or DOUBLE as itself: the steps' reads are prepared, and the binary protocol
        // brings its bits.
        const QString value = column.kind == TCopiedColumn::Kind::floating
            ? QStringLiteral("%1.%2").arg(alias, quotedName(column.name))
            : QStringLiteral("CAST(%1.%2 AS BINARY)").arg(alias, quotedName(column.name));
        read << (onlyWhere.isEmpty() ? value
                                     : QStringLiteral("IF(%1, %2, NULL)").arg(onlyWhere, value));
    }
    return read.join(QStringLiteral(", "));
}

void TRemovalCopy::appendLiteral(QByteArray &text, const TCopiedColumn &column,
                                 const QVariant &value) const
{
    if (value.isNull()) {
        text += "NULL";
        return;
    }
    if (column.kind == TCopiedColumn::Kind::floating) {
        appendQuotedText(text, exactFloatingText(value));
        return;
    }
    const QByteArray bytes = value.toByteArray();
    switch (column.kind) {
    case TCopiedColumn::Kind::bytes:
        appendHexBytes(text, bytes);
        return;
    case TCopiedColumn::Kind::text:
        if (column.charset == m_charset && isPlainText(bytes, false)) {
            appendQuotedText(text, bytes);
        } else {
            text += '_' + column.charset.toLatin1() + ' ';
            appendHexBytes(text, bytes);
        }
        return;
    case TCopiedColumn::Kind::floating:
    case TCopiedColumn::Kind::other:
        break;
    }
    // A number or a date is plain ASCII; JSON may hold any character, in UTF-8.
    if (isPlainText(bytes, true)) {
        appendQuotedText(text, bytes);
    } else {
        text += "_utf8mb4 ";
        appendHexBytes(text, bytes);
    }
}

bool TRemovalCopy::copies(const QStringList &columns) const
{
    // An empty list gives true; one name absent from m_columns gives false. The answer means
    // something only after describeHeaders().
    return std::all_of(columns.begin(), columns.end(), [this](const QString &name) {
        return std::any_of(m_columns.begin(), m_columns.end(), [&name](const TCopiedColumn &column) {
            return sameName(column.name, name);
        });
    });
}

QByteArray TRemovalCopy::secondLoadGuard(const QVariantList &firstRow) const
{
    // Two rows into one variable are refused, no rows only warned of: the client stops at the
    // refusal, before any INSERT.
    QByteArray sameRow;
    for (int c = 0; c < m_columns.size(); ++c) {
        const TCopiedColumn &column = m_columns.at(c);
        if (c > 0)
            sameRow += " AND ";
        if (column.kind == TCopiedColumn::Kind::floating) {
            sameRow += m_quotedNames.at(c) + " <=> ";
            appendLiteral(sameRow, column, firstRow.at(c));
        } else {
            sameRow += "CAST(" + m_quotedNames.at(c) + " AS BINARY) <=> CAST(";
            appendLiteral(sameRow, column, firstRow.at(c));
            sameRow += " AS BINARY)";
        }
    }
    return "SELECT 1 FROM (SELECT 1 AS n UNION ALL SELECT 2) two WHERE EXISTS (SELECT 1 FROM "
        + quotedName(headerTable).toUtf8() + " WHERE " + sameRow
        + ") INTO @menuhall_repair_loaded_before;\n";
}

namespace {

// Pads text with blanks to the end of its page.
void padToPage(QByteArray &text)
{
    const qsizetype used = text.size() % TRemovalCopy::pageBytes;
    if (used == 0)
        return;
    text += QByteArray(TRemovalCopy::pageBytes - used - 1, ' ');
    text += '\n';
}

} // namespace

void TRemovalCopy::keep(const QList<QVariantList> &rows)
{
    if (rows.isEmpty())
        return;
    if (!m_file)
        open(rows.first());
    // The file ends at a page's end, and so does what is written here, whose pages each end
    // between two statements: a write the system cuts short when the program is killed stops at
    // a page's end (Linux stops a write between pages only), so the file still loads whole.
    Q_ASSERT(m_file->size() % pageBytes == 0);
    QByteArray text;
    qsizetype statementStart = -1;
    const auto endStatement = [&] {
        if (statementStart < 0)
            return;
        m_largestStatement = std::max(m_largestStatement, text.size() - statementStart);
        text += ";\n";
        statementStart = -1;
    };
    QByteArray tuple;
    for (const QVariantList &row : rows) {
        Q_ASSERT(row.size() >= m_columns.size());
        tuple = "(";
        for (int c = 0; c < m_columns.size(); ++c) {
            if (c > 0)
                tuple += ", ";
            appendLiteral(tuple, m_columns.at(c), row.at(c));
        }
        tuple += ')';
        const auto room = [&text] { return pageBytes - text.size() % pageBytes; };
        // ",\n" before the row and ";\n" after it.
        if (statementStart >= 0 && tuple.size() + 4 <= room()) {
            text += ",\n";
            text += tuple;
            continue;
        }
        endStatement();
        if (m_insert.size() + tuple.size() + 2 > room())
            padToPage(text);
        statementStart = text.size();
        text += m_insert;
        text += tuple;
        // A row larger than a page goes alone, and the next statement starts on a page of its
        // own.
        if (text.size() - statementStart + 2 > pageBytes) {
            endStatement();
            padToPage(text);
        }
    }
    endStatement();
    padToPage(text);
    const qint64 endedAt = m_file->size();
    append(text);
    if (m_pendingFrom < 0)
        m_pendingFrom = endedAt;
    m_pendingRows += int(rows.size());
}

void TRemovalCopy::standPending()
{
    m_keptRows += std::exchange(m_pendingRows, 0);
    m_pendingFrom = -1;
}

void TRemovalCopy::takeBackPending() noexcept
{
    if (m_pendingFrom < 0)
        return;
    try {
        // With no rows standing, the guard would name a row that never went.
        if (m_keptRows == 0)
            removeFile();
        else
            cutBackTo(m_pendingFrom);
    } catch (...) {
    }
    m_pendingRows = 0;
    m_pendingFrom = -1;
}

QString TRemovalCopy::path() const
{
    return m_file && m_keptRows > 0 ? QDir::toNativeSeparators(m_file->fileName()) : QString();
}

void TRemovalCopy::open(const QVariantList &firstRow)
{
    if (m_folder.isEmpty()) {
        throw TCopyFailed(TCopyFailed::Cause::noHomeFolder,
                          copyText::noHomeFolder());
    }
    if (!QDir().mkpath(m_folder)) {
        throw TCopyFailed(TCopyFailed::Cause::folderUnusable,
                          copyText::cannotMakeFolder(QDir::toNativeSeparators(m_folder)));
    }
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    auto file = std::make_unique<QFile>();
    for (int n = 1;; ++n) {
        file->setFileName(QDir(m_folder).filePath(copyText::fileName(stamp, n)));
        // Unbuffered: each step's rows go to the system in one write, so that a killed run
        // leaves no statement cut in half.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        if (!file->exists() || n == 100) {
            const bool full = QStorageInfo(m_folder).bytesAvailable() == 0;
            throw TCopyFailed(full ? TCopyFailed::Cause::noRoom : TCopyFailed::Cause::folderUnusable,
                              copyText::cannotMakeFile(QDir::toNativeSeparators(file->fileName()),
                                                       file->errorString()));
        }
    }
    m_file = std::move(file);
    try {
        QByteArray header = m_uniqueKey ? m_header : m_header + secondLoadGuard(firstRow);
        padToPage(header);
        append(header);
    } catch (const TCopyFailed &) {
        removeFile();
        throw;
    }
}

void TRemovalCopy::append(const QByteArray &bytes)
{
    const qint64 endedAt = m_file->size();
    bool written = m_file->seek(endedAt) && m_file->write(bytes) == bytes.size() && m_file->flush();
    // On the disk itself, not only in the system's cache: the step commits its delete next.
#ifdef Q_OS_WIN
    written = written && _commit(m_file->handle()) == 0;
#else
    written = written && ::fsync(m_file->handle()) == 0;
#endif
    if (written)
        return;
    const QString errorText = m_file->errorString();
    try {
        cutBackTo(endedAt);
    } catch (const TCopyFailed &) {
    }
    writeFailed(errorText, bytes.size());
}

void TRemovalCopy::cutBackTo(qint64 size)
{
    if (!m_file->resize(size) || !m_file->seek(size) || !m_file->flush()
#ifdef Q_OS_WIN
        || _commit(m_file->handle()) != 0
#else
        || ::fsync(m_file->handle()) != 0
#endif
    ) {
        throw TCopyFailed(TCopyFailed::Cause::folderUnusable,
                          copyText::cannotRewriteFile(QDir::toNativeSeparators(m_file->fileName()),
                                                      m_file->errorString()));
    }
}

void TRemovalCopy::writeFailed(const QString &errorText, qsizetype bytes)
{
    // The system's own word for a full disk differs by system and language; the room left does
    // not.
    const qint64 room = QStorageInfo(m_folder).bytesAvailable();
    const bool full = room >= 0 && room < bytes + 1024 * 1024;
    throw TCopyFailed(full ? TCopyFailed::Cause::noRoom : TCopyFailed::Cause::folderUnusable,
                      copyText::cannotWriteFile(QDir::toNativeSeparators(m_file->fileName()),
                                                errorText));
}
