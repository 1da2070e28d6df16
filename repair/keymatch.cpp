#include "keymatch.h"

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

} // namespace

QString TKeyMatch::condition() const
{
    QStringList comparisons;
    for (int i = 0; i < detailSides.size(); ++i)
        comparisons << detailSides[i] + QStringLiteral(" = ") + headerSides[i];
    return comparisons.join(QStringLiteral(" AND "));
}

QString TKeyMatch::againstValues() const
{
    return detailSides.join(QStringLiteral(" = ? AND ")) + QStringLiteral(" = ?");
}

TKeyMatch keyMatch(const QStringList &keyColumns, const TColumnTypes &headerTypes,
                   const TColumnTypes &detailTypes, const QString &detailPrefix,
                   const QString &headerPrefix)
{
    TKeyMatch match;
    for (const QString &column : keyColumns) {
        match.detailSides << inHeaderTerms(detailPrefix + column.toLower(),
                                           typeOf(detailTypes, column),
                                           typeOf(headerTypes, column));
        match.headerSides << headerPrefix + column;
    }
    return match;
}
