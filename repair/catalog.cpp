/*
 * Answers questions about a database's tables, columns, indexes, triggers and cascading keys, and
 * about the account's right to use triggers. The TCatalog methods run statements from catalogSql
 * through the one m_query and turn the rows into plain values or small structs. No result is kept
 * between calls, so an answer is only as fresh as its call. The free functions hold the rules that
 * need no server: how names compare, which engines undo changes and how a grant is read.
 */
#include "catalog.h"

#include "servererrors.h"
#include "servertraits.h"
#include "sql/catalogstatements.h"
#include "statements.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>

using namespace catalogSql;

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// An empty name is what engine() gives for a table without a named engine, and it counts as
// undoing changes, as InnoDB does in any case of letters. Another engine, MyISAM say, does not.
bool engineUndoesChanges(const QString &engine)
{
    return engine.isEmpty() || sameName(engine, QStringLiteral("InnoDB"));
}

bool isPlainName(const QString &name)
{
    // Without the Unicode option \w takes ASCII letters, digits and the underscore only, so
    // utf8mb4_bin passes, while an empty name or one with a space, a quote or a hyphen fails.
    static const QRegularExpression plainName(QStringLiteral("^\\w+$"));
    return plainName.match(name).hasMatch();
}

bool TColumnType::holdsBytes() const
{
    static const QSet<QString> binaryTypes{
        QStringLiteral("binary"), QStringLiteral("varbinary"), QStringLiteral("tinyblob"),
        QStringLiteral("blob"), QStringLiteral("mediumblob"), QStringLiteral("longblob")};
    return binaryTypes.contains(dataType.toLower());
}

bool TColumnType::holdsNumbers() const
{
    static const QSet<QString> numberTypes{
        QStringLiteral("tinyint"), QStringLiteral("smallint"), QStringLiteral("mediumint"),
        QStringLiteral("int"), QStringLiteral("integer"), QStringLiteral("bigint"),
        QStringLiteral("decimal"), QStringLiteral("numeric"), QStringLiteral("float"),
        QStringLiteral("double"), QStringLiteral("real")};
    return numberTypes.contains(dataType.toLower());
}

// The endings cover the whole families, from tinytext to longtext and from tinyblob to longblob.
// The server refuses such a column in a key without a prefix length (keyNeedsLength, 1170).
bool TColumnType::keyNeedsALength() const
{
    const QString type = dataType.toLower();
    return type.endsWith(QLatin1String("text")) || type.endsWith(QLatin1String("blob"));
}

namespace {

// Reads by position, so triggersOnStatement and triggerNamedStatement have to yield the same six
// columns in the same order.
TExistingTrigger triggerFrom(const TRecord &row)
{
    return TExistingTrigger{row.value(0).toString(), row.value(1).toString(),
                            row.value(2).toString(), row.value(3).toString(),
                            row.isNull(4) ? QString() : row.value(4).toString(),
                            row.value(5).toString()};
}

QSet<QString> lowerCase(const QStringList &names)
{
    QSet<QString> set;
    for (const QString &name : names)
        set.insert(name.toLower());
    return set;
}

} // namespace

QList<TExistingTrigger> TCatalog::triggersOn(const QString &table)
{
    QList<TExistingTrigger> triggers;
    for (const TRecord &row : queryRows(m_query, triggersOnStatement(table))) {
        triggers << triggerFrom(row);
    }
    return triggers;
}

bool grantsAllow(const QStringList &grants, const QString &right, const QString &database,
                 const QString &table)
{
    // GRANT rights ON object TO grantee, the object `db`.`table`, `db`.* or *.*.
    static const QRegularExpression grant(
        QStringLiteral("^GRANT (.+) ON (?:TABLE )?(\\*|`(?:[^`]|``)*`)\\.(\\*|`(?:[^`]|``)*`) TO "));
    // Drops the outer backticks and halves the doubled ones inside: `a``b` becomes a`b.
    const auto unquoted = [](const QString &name) {
        return name == QLatin1String("*") ? name : name.mid(1, name.size() - 2).replace(
                   QStringLiteral("``"), QStringLiteral("`"));
    };
    // A database name in a grant is a LIKE pattern, \_ and \% its literal characters.
    const auto matches = [](const QString &pattern, const QString &name) {
        // Translates the pattern character by character: school\_% becomes school_.* and so
        // matches school_2024 but not schoolx1. A backslash at the very end has nothing to escape
        // and stands for itself.
        QString expression;
        for (int i = 0; i < pattern.size(); ++i) {
            const QChar c = pattern[i];
            if (c == QLatin1Char('\\') && i + 1 < pattern.size())
                expression += QRegularExpression::escape(QString(pattern[++i]));
            else if (c == QLatin1Char('%'))
                expression += QStringLiteral(".*");
            else if (c == QLatin1Char('_'))
                expression += QLatin1Char('.');
            else
                expression += QRegularExpression::escape(QString(c));
        }
        // The whole name has to match; unanchored, a grant on `school` would also cover
        // school_old.
        return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                                  QRegularExpression::CaseInsensitiveOption).match(name).hasMatch();
    };
    for (const QString &line : grants) {
        const QRegularExpressionMatch found = grant.match(line);
        // Lines of another form are passed over, such as the grant of a role, which has no ON.
        if (!found.hasMatch())
            continue;
        const QString on = unquoted(found.captured(2));
        const QString object = unquoted(found.captured(3));
        // Only the database part is a pattern. The table is compared as a literal name, so an
        // underscore in it matches nothing but an underscore.
        if ((on != QLatin1String("*") && !matches(on, database))
            || (object != QLatin1String("*") && !sameName(object, table))) {
            continue;
        }
        // For GRANT SELECT, TRIGGER ON the pieces are SELECT and TRIGGER, and the second answers a
        // question for TRIGGER. A right limited to a column, as in SELECT (`a`), keeps its
        // parenthesis and does not match the bare right.
        for (QString granted : found.captured(1).split(QLatin1Char(','))) {
            granted = granted.trimmed();
            if (sameName(granted, right) || sameName(granted, QStringLiteral("ALL PRIVILEGES"))
                || sameName(granted, QStringLiteral("ALL")))
                return true;
        }
    }
    return false;
}

bool TCatalog::mayUseTriggersOn(const QString &table)
{
    // first() needs a row, so this statement has to yield one even for an account without any
    // grant. The roles' grants take further statements and are read only when this row does not
    // settle the matter.
    const TRecord row = queryRows(m_query, triggerRightsStatement(table)).first();
    // A server without its grant tables lets every session do everything, and its privilege
    // tables show nothing.
    if (isTheAccountWithoutGrantTables(row.value(0).toString()) || row.value(1).toLongLong() > 0)
        return true;
    // The privilege tables show the account's own grants only, not those of its roles.
    return grantsAllow(grantsWithActiveRoles(), QStringLiteral("TRIGGER"),
                       queryValue(m_query, databaseQuery).toString(), table);
}

QStringList TCatalog::grantsWithActiveRoles()
{
    QList<TRecord> roles;
    // Only unknownTable is taken as an answer. Any other database error, a lost connection for
    // instance, goes on to the caller instead of passing for a session without roles.
    try {
        roles = queryRows(m_query, enabledRolesStatement);
    } catch (const TDatabaseError &error) {
        // A server without roles has no such view.
        if (error.code() != serverError::unknownTable)
            throw;
        return {};
    }
    // Without an active role the account has only its own grants, which mayUseTriggersOn has
    // looked at already, so the empty list hides nothing from it.
    if (roles.isEmpty())
        return {};
    // MariaDB gives the active role's grants with the account's; MySQL, whose roles are accounts
    // with a host, only when they are named.
    QStringList named;
    for (const TRecord &role : std::as_const(roles)) {
        // indexOf gives -1 when the result has no ROLE_HOST column. That holds for all its rows
        // alike, so the first one settles it, and the grants are then asked for without naming a
        // role.
        const int host = role.indexOf(QStringLiteral("ROLE_HOST"));
        if (host < 0) {
            named.clear();
            break;
        }
        named << roleName(role.value(QStringLiteral("ROLE_NAME")).toString(),
                          role.value(host).toString());
    }
    QStringList grants;
    for (const TRecord &row : queryRows(m_query, showGrantsStatement(named)))
        grants << row.value(0).toString();
    return grants;
}

std::optional<TExistingTrigger> TCatalog::triggerNamed(const QString &name)
{
    const QList<TRecord> rows = queryRows(m_query, triggerNamedStatement(), {name});
    if (rows.isEmpty())
        return std::nullopt;
    return triggerFrom(rows.first());
}

// Tells two kinds of nothing apart: nullopt when no row describes the table, an empty string when
// there is a row but its engine is NULL.
std::optional<QString> TCatalog::engine(const QString &table)
{
    const QList<TRecord> rows = queryRows(m_query, engineStatement(table));
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().isNull(0) ? QString() : rows.first().value(0).toString();
}

bool TCatalog::undoesChanges(const QString &table)
{
    const std::optional<QString> found = engine(table);
    // A table that was not found counts as undoing changes, so true does not prove that the table
    // exists.
    return !found || engineUndoesChanges(*found);
}

qlonglong TCatalog::approximateRows(const QString &table)
{
    const QList<TRecord> rows = queryRows(m_query, tableRowsStatement(table));
    // 0 stands for a table without a row in the catalog and for a NULL count as well, so it does
    // not prove that a table is empty.
    return rows.isEmpty() ? 0 : rows.first().value(0).toLongLong();
}

bool TCatalog::isPartitioned(const QString &table)
{
    return queryValue(m_query, partitionsStatement(), {table}).toLongLong() > 0;
}

TColumnTypes TCatalog::columnTypes(const QString &table)
{
    TColumnTypes types;
    const QList<TRecord> rows = queryRows(m_query, columnsStatement(), {table});
    static const QRegularExpression generatedExtra(
        QStringLiteral("GENERATED|VIRTUAL|PERSISTENT|STORED"), QRegularExpression::CaseInsensitiveOption);
    for (const TRecord &row : rows) {
        // The fields are fetched by name, so a column that this server's result lacks gives an
        // invalid QVariant, and with it an empty text or 0, not an error.
        TColumnType type{row.value(QStringLiteral("DATA_TYPE")).toString(),
                         row.value(QStringLiteral("CHARACTER_SET_NAME")).toString(),
                         row.value(QStringLiteral("COLLATION_NAME")).toString(),
                         row.value(QStringLiteral("CHARACTER_MAXIMUM_LENGTH")).toLongLong(),
                         generatedExtra.match(row.value(QStringLiteral("EXTRA")).toString()).hasMatch(),
                         row.value(QStringLiteral("GENERATION_EXPRESSION")).toString()};
        // A number or date column has no character set; its NULL becomes an empty name and fails
        // the test. Both names are cleared together, so a type carries either both or neither.
        if (!isPlainName(type.charset) || !isPlainName(type.collation)) {
            type.charset.clear();
            type.collation.clear();
        }
        // Keys are in lower case, so a lookup has to lower its name first: the column Name is
        // found under name.
        types.insert(row.value(QStringLiteral("COLUMN_NAME")).toString().toLower(), type);
    }
    return types;
}

QStringList TCatalog::textColumns(const QString &table)
{
    QStringList columns;
    const QList<TRecord> rows = queryRows(m_query, textColumnsStatement(table));
    for (const TRecord &row : rows)
        columns << row.value(0).toString();
    return columns;
}

// The order of the leading columns does not matter. For a and b, an index on (b, a, c) counts,
// since its first two parts form the same set, while (a, c, b) does not. An index with fewer parts
// than wanted never matches, and an empty list matches any index.
bool TCatalog::hasIndexBeginningWith(const QString &table, const QStringList &columns)
{
    const QSet<QString> wanted = lowerCase(columns);
    for (const QStringList &parts : indexParts(table, {})) {
        if (lowerCase(parts.mid(0, int(wanted.size()))) == wanted)
            return true;
    }
    return false;
}

QHash<QString, QStringList> TCatalog::indexesNamedFrom(const QString &table, const QString &prefix)
{
    Q_ASSERT(isPlainName(prefix));
    return indexParts(table, prefix);
}

QHash<QString, QStringList> TCatalog::indexParts(const QString &table, const QString &namePrefix)
{
    // Each row describes one part of an index. The inner map sorts by position, so the rows 2 -> b
    // and 1 -> a still give the list a, b, whatever order they came in.
    QMap<QString, QMap<int, QString>> indexes; // name -> position -> part
    for (const TRecord &row : queryRows(m_query, indexesStatement(table, namePrefix))) {
        // A part on an expression has no column (MySQL 8.0.13 on, in the Expression column).
        const QVariant column = row.value(QStringLiteral("Column_name"));
        // Index and column names are lowered so that callers can compare them directly; an
        // expression keeps the server's spelling.
        indexes[row.value(QStringLiteral("Key_name")).toString().toLower()]
               [row.value(QStringLiteral("Seq_in_index")).toInt()] =
            column.isNull() ? row.value(QStringLiteral("Expression")).toString()
                            : column.toString().toLower();
    }
    QHash<QString, QStringList> parts;
    for (auto it = indexes.cbegin(); it != indexes.cend(); ++it)
        parts.insert(it.key(), QStringList(it->values()));
    return parts;
}

// An unknown collation gives an empty string.
QString TCatalog::charsetOf(const QString &collation)
{
    const QList<TRecord> rows = queryRows(m_query, charsetOfStatement(), {collation});
    return rows.isEmpty() ? QString() : rows.first().value(0).toString();
}

QString TCatalog::spaceWeight(const QString &charset, const QString &collation)
{
    // The names are handed to the statement's builder and not bound as values, hence the demand
    // for plain ones. columnTypes leaves both empty for a column without a character set, and an
    // empty name fails here, so such columns have to be left out beforehand.
    Q_ASSERT(isPlainName(charset) && isPlainName(collation));
    return queryValue(m_query, spaceWeightStatement(charset, collation)).toString();
}

QStringList TCatalog::primaryKey(const QString &table)
{
    // Unlike in indexParts, the names keep the server's case. The list is empty when the statement
    // yields no row.
    QStringList key;
    for (const TRecord &row : queryRows(m_query, primaryKeyStatement(table))) {
        key << row.value(QStringLiteral("Column_name")).toString();
    }
    return key;
}

QList<TCascadingKey> TCatalog::cascadingKeysInto(const QString &table,
                                                 const QStringList &fromTables)
{
    QList<TCascadingKey> keys;
    // With no tables to come from there can be no key, so the server is not asked.
    if (fromTables.isEmpty())
        return keys;
    for (const TRecord &row : queryRows(m_query, cascadingKeysStatement(table, fromTables))) {
        keys << TCascadingKey{row.value(0).toString(), row.value(1).toString(),
                              row.value(2).toString()};
    }
    return keys;
}

QList<std::pair<QString, QString>> TCatalog::namesInAnotherCase(const QStringList &tables)
{
    // When the setting is not 0 the server itself compares table names without regard to case, so
    // a different spelling does no harm and there is nothing to report.
    if (queryValue(m_query, lowerCaseNamesQuery).toInt() != 0)
        return {};
    QStringList there;
    for (const TRecord &row : queryRows(m_query, tableNamesStatement))
        there << row.value(0).toString();
    QList<std::pair<QString, QString>> found;
    for (const QString &table : tables) {
        // An exact match ends the search, even if the same name also exists in another case.
        // Otherwise the first name that differs only in case is paired with the wanted one: pupils
        // wanted and Pupils there gives {pupils, Pupils}. A table missing in every spelling is not
        // reported.
        if (there.contains(table))
            continue;
        for (const QString &name : there) {
            if (name.compare(table, Qt::CaseInsensitive) == 0) {
                found.append({table, name});
                break;
            }
        }
    }
    return found;
}
