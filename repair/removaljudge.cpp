/*
 * Picks out of a set of headers those that a greater weekday of the same recipe makes superfluous.
 * Rows are first cut down to recipe, weekday and a flag; the judging works on these and gives back
 * positions, which lead to the full rows again. Weekdays are compared by the type they arrive in,
 * and anything not an integer or floating type goes through an exact comparison of decimal text.
 */
#include "removaljudge.h"

#include <QHash>

TJudgedHeader THeaderRow::judgedOf(const QVariantList &row) const
{
    Q_ASSERT(judged && row.size() == size());
    // The three judged values follow the copied columns in this order: recipe, weekday, flag. A
    // NULL flag reads as 0, so false.
    const qsizetype recipe = copiedColumns;
    return {row.at(recipe).toByteArray(), row.at(recipe + 1), row.at(recipe + 2).toInt() == 1};
}

QList<qsizetype> copiesAmong(const QList<TJudgedHeader> &headers)
{
    // Keyed by the recipe's bytes, so recipes that differ in a single byte are judged apart.
    QHash<QByteArray, QVariant> greatest;
    greatest.reserve(headers.size());
    for (const TJudgedHeader &header : headers) {
        if (header.weekday.isNull())
            continue;
        const auto known = greatest.find(header.recipe);
        if (known == greatest.end())
            greatest.insert(header.recipe, header.weekday);
        else if (compareWeekdays(header.weekday, *known) > 0)
            *known = header.weekday;
    }
    QList<qsizetype> copies;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const TJudgedHeader &header = headers.at(i);
        // A header without the flag still counted towards the greatest weekday above, but is
        // itself never returned.
        if (!header.belowSeen || header.weekday.isNull())
            continue;
        const auto known = greatest.constFind(header.recipe);
        // Strictly below, so ties at the top all stay: of weekdays 1, 3, 3, all flagged, only the
        // 1 is returned.
        if (known != greatest.cend() && compareWeekdays(header.weekday, *known) < 0)
            copies << i;
    }
    return copies;
}

QList<QVariantList> copiesAmong(const QList<QVariantList> &rows, const THeaderRow &layout)
{
    QList<TJudgedHeader> headers;
    headers.reserve(rows.size());
    for (const QVariantList &row : rows)
        headers << layout.judgedOf(row);
    QList<QVariantList> copies;
    for (const qsizetype i : copiesAmong(headers))
        copies << rows.at(i);
    return copies;
}

int compareWeekdays(const QVariant &a, const QVariant &b)
{
    Q_ASSERT(a.metaType() == b.metaType());
    const auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (a.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return order(a.toLongLong(), b.toLongLong());
    case QMetaType::UInt:
    // Read as signed, a value above the signed maximum would turn negative and sort first.
    case QMetaType::ULongLong:
        return order(a.toULongLong(), b.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return order(a.toDouble(), b.toDouble());
    default:
        return compareDecimals(a.toString(), b.toString());
    }
}

int compareDecimals(const QString &a, const QString &b)
{
    // Sign, whole digits without leading zeros, fraction without trailing ones.
    struct TParts
    {
        bool negative;
        QString whole;
        QString fraction;
    };
    const auto parts = [](QString text) {
        TParts p{text.startsWith(QLatin1Char('-')), {}, {}};
        if (p.negative || text.startsWith(QLatin1Char('+')))
            text.remove(0, 1);
        const qsizetype point = text.indexOf(QLatin1Char('.'));
        p.whole = point < 0 ? text : text.left(point);
        p.fraction = point < 0 ? QString() : text.mid(point + 1);
        while (p.whole.startsWith(QLatin1Char('0')))
            p.whole.remove(0, 1);
        while (p.fraction.endsWith(QLatin1Char('0')))
            p.fraction.chop(1);
        if (p.whole.isEmpty() && p.fraction.isEmpty())
            p.negative = false; // -0.000 is 0
        return p;
    };
    const TParts x = parts(a), y = parts(b);
    if (x.negative != y.negative)
        return x.negative ? -1 : 1;
    // Without leading zeros the longer whole part is the greater: 10 beats 9, though as text it
    // sorts before it.
    int magnitude = x.whole.size() != y.whole.size() ? (x.whole.size() < y.whole.size() ? -1 : 1)
                                                    : x.whole.compare(y.whole);
    if (magnitude == 0)
        magnitude = x.fraction.compare(y.fraction); // digits in order, shorter first where a prefix
    magnitude = magnitude < 0 ? -1 : (magnitude > 0 ? 1 : 0);
    // Below zero the order turns round: -2 against -10 has the smaller magnitude, so the result is
    // 1.
    return x.negative ? -magnitude : magnitude;
}
