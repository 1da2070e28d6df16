#include "keymatch.h"

#include <QRegularExpression>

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
        if (detailType->holdsText() && detailType->charset == headerType->charset) {
            return detailType->collation == headerType->collation ? detail
                                                                  : detail + collated;
        }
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

// How a generated column holding a text detail in the header's text terms is declared, where its
// computation cannot warn; empty elsewhere.
QString exactColumnDefinition(const QString &inHeader, const TColumnType &detailType,
                              const TColumnType &headerType)
{
    if (!detailType.holdsText() || !headerType.holdsText()
        || !(sameName(detailType.charset, headerType.charset)
             || convertsWithoutLoss(detailType.charset, headerType.charset))
        || !isPlainName(detailType.dataType)) {
        return {};
    }
    // A character of the detail stays one character in the header's set.
    const QString type = detailType.keyNeedsALength()
        ? detailType.dataType.toUpper()
        : QStringLiteral("VARCHAR(%1)").arg(detailType.maxCharacters);
    return QStringLiteral("%1 CHARACTER SET %2 COLLATE %3 AS (%4) VIRTUAL INVISIBLE")
        .arg(type, headerType.charset, headerType.collation, inHeader);
}

// Whether a column is generated from this key column (where the server tells its expression).
bool isComputedFrom(const TColumnType &column, const QString &keyColumn)
{
    if (!column.generated)
        return false;
    if (column.generation.isEmpty())
        return true;
    const QRegularExpression key(QStringLiteral("(^|[^\\w])%1([^\\w]|$)")
                                     .arg(QRegularExpression::escape(keyColumn.toLower())));
    return QString(column.generation).remove(QLatin1Char('`')).toLower().contains(key);
}

TKeyColumnMatch matchColumn(const QString &keyColumn, const QString &detailPrefix,
                            const QString &header, const TColumnTypes &detailTypes,
                            const TColumnTypes &headerTypes)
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
    if (match.indexServed)
        return match;
    match.exactColumnDefinition =
        exactColumnDefinition(inHeaderTerms(keyColumn.toLower(), detailType, headerType),
                              *detailType, *headerType);
    // Ours, where the server computes it from the key, in the header's terms as they are now. A
    // column of that name that is not computed so is the site's own: its values may be anything.
    const std::optional<TColumnType> exact = typeOf(detailTypes, exactColumnName(keyColumn));
    if (exact && isComputedFrom(*exact, keyColumn) && headerType->holdsText()
        && sameName(exact->charset, headerType->charset)
        && sameName(exact->collation, headerType->collation)) {
        match.detailSide = detailPrefix + exactColumnName(keyColumn);
    }
    return match;
}

} // namespace

QString TKeyMatch::condition() const
{
    QStringList comparisons;
    for (const TKeyColumnMatch &column : columns) {
        if (!column.served.isEmpty())
            comparisons << column.served;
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
        if (!columns[i].indexServed)
            unserved << keyColumns[i];
    }
    return unserved;
}

const QString exactIndexName = QStringLiteral("menuhall_repair_exact");

QString exactColumnName(const QString &keyColumn)
{
    return QStringLiteral("menuhall_repair_exact_") + keyColumn.toLower();
}

std::optional<QList<std::pair<QString, QString>>> TKeyMatch::exactColumnsToAdd() const
{
    QList<std::pair<QString, QString>> toAdd;
    for (int i = 0; i < columns.size(); ++i) {
        const QString name = exactColumnName(keyColumns[i]);
        // Compared through ours already: an earlier run's, whose index did not get built.
        if (columns[i].indexServed || columns[i].detailSide == name)
            continue;
        if (columns[i].exactColumnDefinition.isEmpty())
            return std::nullopt;
        toAdd.append({name, columns[i].exactColumnDefinition});
    }
    return toAdd;
}

bool TKeyMatch::exactFormIndexable() const
{
    for (int i = 0; i < columns.size(); ++i) {
        // A number of the header's compared with a text keeps the text as it is: no expression
        // of the detail's is compared there.
        if (!columns[i].indexServed && columns[i].detailSide == keyColumns[i].toLower())
            return false;
    }
    return true;
}

TKeyMatch keyMatch(const QStringList &keyColumns, const TColumnTypes &headerTypes,
                   const TColumnTypes &detailTypes, const QString &detailPrefix,
                   const QString &headerPrefix)
{
    TKeyMatch match;
    match.keyColumns = keyColumns;
    for (const QString &column : keyColumns) {
        match.columns << matchColumn(column, detailPrefix, headerPrefix + column, detailTypes,
                                     headerTypes);
    }
    return match;
}
