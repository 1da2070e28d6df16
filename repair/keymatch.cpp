#include "keymatch.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

std::optional<TColumnType> typeOf(const TColumnTypes &types, const QString &column)
{
    const auto found = types.constFind(column.toLower());
    return found == types.cend() ? std::nullopt : std::optional<TColumnType>(*found);
}

// A detail column converted to the terms in which the header column compares.
QString inHeaderTerms(const QString &detail, const std::optional<TColumnType> &detailType,
                      const std::optional<TColumnType> &headerType)
{
    if (!detailType || !headerType)
        return detail; // the probe tells what is missing
    if (headerType->holdsText()) {
        const QString collated = QStringLiteral(" COLLATE ") + headerType->collation;
        if (detailType->holdsText() && detailType->charset == headerType->charset
            && detailType->collation == headerType->collation) {
            return detail;
        }
        // Converted even from the same character set: a COLLATE alone would fail every delete
        // once the application converts the detail table into another one.
        const QString text = detailType->holdsText() || detailType->holdsBytes()
            ? detail
            : QStringLiteral("CAST(") + detail + QStringLiteral(" AS CHAR)");
        return QStringLiteral("CONVERT(") + text + QStringLiteral(" USING ")
            + headerType->charset + QStringLiteral(")") + collated;
    }
    if (headerType->holdsBytes() && (detailType->holdsText() || !detailType->holdsBytes()))
        return QStringLiteral("CAST(") + detail + QStringLiteral(" AS BINARY)");
    // Numbers, dates: the server compares a detail of another type in the header's terms.
    return detail;
}

// Exact numbers: a text or bytes key equal to one, in the header's terms, is its digits, which
// the server's own comparison of the number with that text finds again.
bool holdsExactNumbers(const TColumnType &type)
{
    static const QStringList exactNumbers{
        QStringLiteral("tinyint"), QStringLiteral("smallint"), QStringLiteral("mediumint"),
        QStringLiteral("int"), QStringLiteral("integer"), QStringLiteral("bigint"),
        QStringLiteral("decimal"), QStringLiteral("numeric")};
    return exactNumbers.contains(type.dataType.toLower());
}

// Collations that compare trailing spaces (MariaDB's nopad ones, MySQL's 0900 ones).
bool isNoPad(const QString &collation)
{
    return collation.contains(QLatin1String("nopad"), Qt::CaseInsensitive)
        || collation.contains(QLatin1String("_0900_"), Qt::CaseInsensitive);
}

bool comparesBytes(const QString &collation)
{
    return collation.endsWith(QLatin1String("_bin"), Qt::CaseInsensitive)
        || sameName(collation, QStringLiteral("binary"));
}

// Whether two keys that the header's collation calls equal are equal in the detail's too: the
// header's compares the characters themselves, and the detail's ignores trailing spaces
// wherever the header's does.
bool detailCollationIsCoarser(const QString &header, const QString &detail)
{
    return comparesBytes(header) && (isNoPad(header) || !isNoPad(detail));
}

// The comparison of a detail column with its header's value in the detail column's own terms,
// which its index serves, where it finds every detail the exact comparison finds.
std::optional<QString> inDetailTerms(const QString &detail, const QString &header,
                                     const TColumnType &detailType, const TColumnType &headerType)
{
    if (holdsExactNumbers(detailType) && (headerType.holdsText() || headerType.holdsBytes()))
        return detail + QStringLiteral(" = ") + header;
    if (!detailType.holdsText())
        return std::nullopt;
    const QString collated = QStringLiteral(" COLLATE ") + detailType.collation;
    if (headerType.holdsBytes()) {
        return detail + QStringLiteral(" = CONVERT(") + header + QStringLiteral(" USING ")
            + detailType.charset + QStringLiteral(")") + collated;
    }
    if (!headerType.holdsText()
        || !detailCollationIsCoarser(headerType.collation, detailType.collation)) {
        return std::nullopt;
    }
    if (detailType.charset == headerType.charset)
        return detail + QStringLiteral(" = ") + header + collated;
    return detail + QStringLiteral(" = CONVERT(") + header + QStringLiteral(" USING ")
        + detailType.charset + QStringLiteral(")") + collated;
}

// Conversions of stored text into another character set that holds every character the first
// one can: the server never warns on them. Everything else (even gbk into utf8mb4, since gbk's
// user-defined area has no Unicode characters) may warn.
bool convertsWithoutLoss(const QString &from, const QString &to)
{
    static const QStringList utf8{QStringLiteral("utf8mb3"), QStringLiteral("utf8"),
                                  QStringLiteral("utf8mb4")};
    static const QStringList fromAscii = utf8 + QStringList{
        QStringLiteral("latin1"), QStringLiteral("gbk"), QStringLiteral("gb18030")};
    if (sameName(from, QStringLiteral("ascii")))
        return fromAscii.contains(to, Qt::CaseInsensitive);
    if (sameName(from, QStringLiteral("latin1")))
        return utf8.contains(to, Qt::CaseInsensitive);
    if (sameName(from, QStringLiteral("utf8mb3")) || sameName(from, QStringLiteral("utf8")))
        return sameName(to, QStringLiteral("utf8mb4"));
    return false;
}

// Whether a mark of the key in the header's terms can be kept in this form: text on both sides;
// a generated column only where converting the detail loses nothing, since the server refuses
// a row (in strict mode) whose column's computation warns.
bool markable(const TColumnType &detailType, const TColumnType &headerType, TMarkForm form)
{
    if (!detailType.holdsText() || !headerType.holdsText())
        return false;
    switch (form) {
    case TMarkForm::Expressions:
        return true;
    case TMarkForm::Columns:
        return sameName(detailType.charset, headerType.charset)
            || convertsWithoutLoss(detailType.charset, headerType.charset);
    case TMarkForm::None:
        break;
    }
    return false;
}

// Column and index names: the server takes 64 characters.
constexpr int longestName = 64;

// Our mark columns are named menuhall_repair_<key>_as_<collation>.
QString markColumnStart(const QString &keyColumn)
{
    return QStringLiteral("menuhall_repair_%1_as_").arg(keyColumn.toLower());
}

QString markColumnName(const QString &keyColumn, const QString &collation)
{
    return markColumnStart(keyColumn) + collation.toLower();
}

TKeyColumnMatch matchColumn(const QString &keyColumn, const QString &detailPrefix,
                            const QString &header, const TColumnTypes &detailTypes,
                            const TColumnTypes &headerTypes, const TMarkSite &marks)
{
    const QString detail = detailPrefix + keyColumn.toLower();
    const std::optional<TColumnType> detailType = typeOf(detailTypes, keyColumn);
    const std::optional<TColumnType> headerType = typeOf(headerTypes, keyColumn);
    TKeyColumnMatch match;
    const QString inHeader = inHeaderTerms(detail, detailType, headerType);
    match.detailSide = inHeader;
    match.headerSide = header;
    if (!detailType || !headerType)
        return match;
    if (inHeader == detail) {
        // Compared as they are; a number or date of the header's against a text of the detail's
        // is compared as a number, which no index of a text column serves.
        match.indexServed = headerType->holdsText() || headerType->holdsBytes()
            || !(detailType->holdsText() || detailType->holdsBytes());
        return match;
    }
    const std::optional<QString> served = inDetailTerms(detail, header, *detailType, *headerType);
    match.served = served.value_or(QString());
    match.indexServed = served.has_value();
    if (match.indexServed || !markable(*detailType, *headerType, marks.form))
        return match;
    const QString weight = marks.spaceWeights.value(headerType->collation.toLower());
    if (weight.isEmpty())
        return match;
    TExactMark mark{headerType->charset, headerType->collation, weight, {}};
    if (marks.form == TMarkForm::Columns) {
        mark.column = markColumnName(keyColumn, headerType->collation);
        if (mark.column.size() > longestName)
            return match;
    }
    match.mark = mark;
    return match;
}

// How sameExpression() reads an expression: case, white space, quotes of names and parentheses
// do not count, nor the way a server writes WEIGHT_STRING's AS CHAR.
QString normalExpression(const QString &expression)
{
    QString text = expression.toLower();
    static const QRegularExpression unheard(QStringLiteral("[\\s`()]"));
    text.remove(unheard);
    // MariaDB prints AS CHAR(n) as WEIGHT_STRING's own arguments: length 0, n, flags.
    static const QRegularExpression asChar(QStringLiteral(",0,(\\d+),\\d+"));
    text.replace(asChar, QStringLiteral("aschar\\1"));
    text.replace(QStringLiteral("substring"), QStringLiteral("substr"));
    return text;
}

// The index of ours on the marks: the columns the detail table's own terms serve first, then the
// marks. Named after the first mark's collation, so that the marks for other terms (after the
// application changes the headers' collation) get an index of their own beside it.
TExactIndex exactIndexFor(const TKeyMatch &match)
{
    TExactIndex index;
    QStringList marked;
    for (int i = 0; i < match.columns.size(); ++i) {
        const TKeyColumnMatch &column = match.columns[i];
        const QString key = match.keyColumns[i].toLower();
        if (column.indexServed) {
            index.parts << key;
            continue;
        }
        Q_ASSERT(column.mark);
        if (index.name.isEmpty())
            index.name = exactIndexPrefix + column.mark->collation.toLower();
        if (column.mark->column.isEmpty()) {
            marked << QStringLiteral("(") + column.mark->of(key) + QStringLiteral(")");
        } else {
            marked << column.mark->column;
            index.columns.append({column.mark->column, column.mark->columnDefinition(key)});
        }
    }
    index.parts += marked;
    return index;
}

// Whether an index's parts, as the server tells them, are the wanted ones.
bool sameParts(const QStringList &there, const QStringList &wanted)
{
    if (there.size() != wanted.size())
        return false;
    for (int i = 0; i < there.size(); ++i) {
        if (!sameExpression(there[i], wanted[i]))
            return false;
    }
    return true;
}

// Where the detail table holds our index as it should be (its generated columns too), each
// marked column is compared through it; a column or index of those names that is otherwise is
// the site's own.
void placeTheMarks(TKeyMatch &match, const TColumnTypes &detailTypes, const TMarkSite &marks,
                   const QString &detailPrefix)
{
    for (const TKeyColumnMatch &column : std::as_const(match.columns)) {
        if (!column.indexServed && !column.mark)
            return; // a column that no index can serve: no index of ours then
    }
    TExactIndex wanted = exactIndexFor(match);
    if (wanted.name.isEmpty())
        return; // every column served by the table's own index
    if (wanted.name.size() > longestName)
        return;
    bool columnsOurs = true;
    for (auto it = wanted.columns.begin(); it != wanted.columns.end();) {
        const std::optional<TColumnType> there = typeOf(detailTypes, it->first);
        const int i = int(std::find_if(match.columns.cbegin(), match.columns.cend(),
                                       [&](const TKeyColumnMatch &c) {
                                           return c.mark && c.mark->column == it->first;
                                       }) - match.columns.cbegin());
        Q_ASSERT(i < match.columns.size());
        if (!there) {
            ++it;
        } else if (isOurMarkColumn(*there, *match.columns[i].mark, match.keyColumns[i])) {
            it = wanted.columns.erase(it); // an earlier run's
        } else {
            match.occupiedNames << it->first;
            columnsOurs = false;
            ++it;
        }
    }
    const auto index = marks.exactIndexes.constFind(wanted.name);
    if (index != marks.exactIndexes.cend() && !sameParts(*index, wanted.parts))
        match.occupiedNames << wanted.name;
    if (!match.occupiedNames.isEmpty() || !columnsOurs)
        return;
    match.exactIndex = wanted;
    match.exactIndexThere = index != marks.exactIndexes.cend() && wanted.columns.isEmpty();
    if (!match.exactIndexThere)
        return;
    for (int i = 0; i < match.columns.size(); ++i) {
        TKeyColumnMatch &column = match.columns[i];
        if (!column.mark)
            continue;
        const QString detail = column.mark->column.isEmpty()
            ? column.mark->of(detailPrefix + match.keyColumns[i].toLower())
            : detailPrefix + column.mark->column;
        column.marked = detail + QStringLiteral(" = ") + column.mark->of(column.headerSide);
    }
}

} // namespace

QString TExactMark::of(const QString &key) const
{
    return QStringLiteral("SUBSTR(TRIM(TRAILING 0x%1 FROM WEIGHT_STRING(CONVERT(%2 USING %3) "
                          "COLLATE %4 AS CHAR(3072))), 1, %5)")
        .arg(spaceWeight, key, charset, collation)
        .arg(bytes);
}

QString TExactMark::columnDefinition(const QString &keyColumn) const
{
    return QStringLiteral("VARBINARY(%1) AS (%2) VIRTUAL INVISIBLE")
        .arg(bytes)
        .arg(of(keyColumn.toLower()));
}

bool sameExpression(const QString &a, const QString &b)
{
    return normalExpression(a) == normalExpression(b);
}

bool mentions(const QString &body, const QString &text)
{
    return normalExpression(body).contains(normalExpression(text));
}

bool isOurMarkColumn(const TColumnType &column, const TExactMark &mark, const QString &keyColumn)
{
    return column.generated && sameName(column.dataType, QStringLiteral("varbinary"))
        && column.maxCharacters == TExactMark::bytes
        && sameExpression(column.generation, mark.of(keyColumn.toLower()));
}

std::optional<TMarkName> markColumnNamed(const QString &name, const QStringList &keyColumns)
{
    for (const QString &key : keyColumns) {
        const QString start = markColumnStart(key);
        if (name.startsWith(start, Qt::CaseInsensitive) && name.size() > start.size())
            return TMarkName{key.toLower(), name.mid(start.size()).toLower()};
    }
    return std::nullopt;
}

QString markIndexCollation(const QString &indexName)
{
    return indexName.startsWith(exactIndexPrefix, Qt::CaseInsensitive)
        ? indexName.mid(exactIndexPrefix.size()).toLower()
        : QString();
}

namespace {

// The key in some collation, as an earlier version wrote its mark: "key COLLATE c" or
// "CONVERT(key USING s) COLLATE c".
bool isEarlierForm(const QString &expression, const QString &keyColumn,
                   const QString &collation = {})
{
    const QString key = QRegularExpression::escape(keyColumn.toLower());
    const QRegularExpression form(QStringLiteral("^(?:%1|convert%1using\\w+)collate(\\w+)$")
                                      .arg(key));
    const QRegularExpressionMatch match = form.match(normalExpression(expression));
    return match.hasMatch() && (collation.isEmpty() || sameName(match.captured(1), collation));
}

} // namespace

QString earlierMarkColumnName(const QString &keyColumn)
{
    return QStringLiteral("menuhall_repair_exact_") + keyColumn.toLower();
}

bool isEarlierMarkColumn(const TColumnType &column, const QString &keyColumn)
{
    return column.generated && column.holdsText()
        && isEarlierForm(column.generation, keyColumn, column.collation);
}

bool isEarlierMarkExpression(const QString &expression, const QString &keyColumn)
{
    return isEarlierForm(expression, keyColumn);
}

const QString exactIndexPrefix = QStringLiteral("menuhall_repair_exact_");

QString TKeyMatch::condition() const
{
    QStringList comparisons;
    for (const TKeyColumnMatch &column : columns) {
        if (!column.served.isEmpty())
            comparisons << column.served;
        if (!column.marked.isEmpty())
            comparisons << column.marked;
        comparisons << column.exact();
    }
    return comparisons.join(QStringLiteral(" AND "));
}

QString TKeyMatch::againstValues() const
{
    QStringList comparisons;
    for (const TKeyColumnMatch &column : columns)
        comparisons << column.detailSide + QStringLiteral(" = ?");
    return comparisons.join(QStringLiteral(" AND "));
}

QStringList TKeyMatch::headerSides() const
{
    QStringList sides;
    for (const TKeyColumnMatch &column : columns)
        sides << column.headerSide;
    return sides;
}

QStringList TKeyMatch::unservedColumns() const
{
    QStringList unserved;
    for (int i = 0; i < columns.size(); ++i) {
        if (!columns[i].indexServed && columns[i].marked.isEmpty())
            unserved << keyColumns[i];
    }
    return unserved;
}

QList<std::pair<QString, QString>> markCollations(const QStringList &keyColumns,
                                                  const TColumnTypes &headerTypes,
                                                  const TColumnTypes &detailTypes)
{
    QList<std::pair<QString, QString>> collations;
    for (const QString &column : keyColumns) {
        const std::optional<TColumnType> header = typeOf(headerTypes, column);
        const std::optional<TColumnType> detail = typeOf(detailTypes, column);
        if (header && detail && header->holdsText() && detail->holdsText()
            && !sameName(header->collation, detail->collation)
            && !collations.contains({header->charset, header->collation})) {
            collations.append({header->charset, header->collation});
        }
    }
    return collations;
}

TKeyMatch keyMatch(const QStringList &keyColumns, const TColumnTypes &headerTypes,
                   const TColumnTypes &detailTypes, const TMarkSite &marks,
                   const QString &detailPrefix, const QString &headerPrefix)
{
    TKeyMatch match;
    match.keyColumns = keyColumns;
    for (const QString &column : keyColumns) {
        match.columns << matchColumn(column, detailPrefix, headerPrefix + column, detailTypes,
                                     headerTypes, marks);
    }
    placeTheMarks(match, detailTypes, marks, detailPrefix);
    return match;
}
