#pragma once

#include "catalog.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// How detail rows are matched to a header, key column by key column. What decides is the
// comparison in the terms of the header column (its type, character set and collation): the
// detail belongs to the header exactly when the header table would call the two keys equal.
// The same comparison serves the triggers' bodies and the trial, so that both call a detail the
// header's exactly when the header table would.
//
// That comparison converts the detail column where the types differ, and the detail table's
// index cannot serve a converted column. So where it can, each key column is first compared in
// the detail column's own terms, which the index serves and which finds every detail the exact
// comparison finds, and some more; the exact comparison then sorts those few rows. Where no such
// form exists, an index of ours on a mark of the key does the same (TExactMark).

// Our mark of a text key in the header's terms: the first bytes of its weights in the header's
// collation (WEIGHT_STRING), the pad spaces' weights cut off. Keys that the collation calls equal
// have equal weights and so equal marks, however long the key, whatever the detail column's
// width, character set or collation becomes: an upgrade of the application that widens,
// converts or rebuilds the detail table never makes a row's mark fail or fall short, and the
// exact comparison beside it sorts the few rows that share a mark. The weights are taken of the
// key padded to 3072 characters, the longest key the server indexes whole, so that the type of
// the expression does not follow the column's width.
struct TExactMark
{
    QString charset;     // the header's, into which the key is converted
    QString collation;   // the header's
    QString spaceWeight; // the weight of one space in that collation, in hex
    QString column;      // our generated column on the detail table, where the server indexes no
                         // expression

    // The mark of a key column or value, as our index holds it.
    QString of(const QString &key) const;
    // The generated column's definition.
    QString columnDefinition(const QString &keyColumn) const;
    static constexpr int bytes = 128;
};

// How the server keeps an index on a mark.
enum class TMarkForm {
    None,        // neither: no mark
    Expressions, // on the expression itself (MySQL 8.0.13 and later)
    Columns,     // on an invisible generated column of ours (MariaDB 10.3.3 and later)
};

// What the detail table has of our marks, as the server tells it.
struct TMarkSite
{
    TMarkForm form = TMarkForm::None;
    // Collation (lower case) -> the weight of a space in it, for each collation a mark needs.
    QHash<QString, QString> spaceWeights;
    // Index of ours by name (as the catalog spells it) -> its parts in order: a column's name
    // in lower case, or an expression as the server prints it.
    QHash<QString, QStringList> exactIndexes;
};

struct TKeyColumnMatch
{
    QString detailSide; // the detail column in the header's terms
    QString headerSide; // the header column
    QString served;  // in the detail's own terms, a superset of exact(); empty when exact() is
                     // served already (the same type and collation) or when no such form is known
    bool indexServed = true; // whether the detail table's own index serves this comparison
    // Where the detail table's own index does not serve: the mark that an index of ours holds,
    // where one can be made, and the comparison through it where that index is in place.
    std::optional<TExactMark> mark;
    QString marked;

    // "detail = header" in the header's terms.
    QString exact() const { return detailSide + QStringLiteral(" = ") + headerSide; }
};

// The index of ours on the marks, as it should be.
struct TExactIndex
{
    QString name;
    QStringList parts; // as ADD INDEX takes them
    // Generated columns to add before it (name, definition); none where the server indexes
    // expressions.
    QList<std::pair<QString, QString>> columns;
};

struct TKeyMatch
{
    QStringList keyColumns;
    QList<TKeyColumnMatch> columns;
    std::optional<TExactIndex> exactIndex; // where a column needs a mark and each can be made
    bool exactIndexThere = false;          // that index, as it should be, is in place
    // A column or index of our marks' names that is not what this program makes: the site's
    // own, never used, never changed.
    QStringList occupiedNames;

    // detail = header for every key column, through an index where it can be.
    QString condition() const;
    // The detail sides against the header's values, bound in key column order.
    QString againstValues() const;
    // The header sides, in key column order.
    QStringList headerSides() const;
    // The key columns whose comparison no index serves.
    QStringList unservedColumns() const;
};

// The match for these key columns, the detail columns prefixed with detailPrefix ("d.", or none
// in a trigger body) and the header columns with headerPrefix ("old.", "h."). A detail column
// that compares otherwise than its header is compared through our mark where the detail table has
// our index on it as this program makes it now.
TKeyMatch keyMatch(const QStringList &keyColumns, const TColumnTypes &headerTypes,
                   const TColumnTypes &detailTypes, const TMarkSite &marks,
                   const QString &detailPrefix, const QString &headerPrefix);

// The header collations (character set, collation) whose space weights keyMatch needs for these
// types.
QList<std::pair<QString, QString>> markCollations(const QStringList &keyColumns,
                                                  const TColumnTypes &headerTypes,
                                                  const TColumnTypes &detailTypes);

// Whether two expressions are the same as the servers print them: case, white space, quotes of
// names and parentheses do not count, nor the way a server writes WEIGHT_STRING's AS CHAR.
bool sameExpression(const QString &a, const QString &b);

// Every index of ours on marks begins with this.
extern const QString exactIndexPrefix;

// Marks that a trigger no longer uses, left by an earlier version of this program or made for
// terms the headers no longer have: each known for ours by its definition, never by its name.
struct TMarkName
{
    QString key;       // the key column, in lower case
    QString collation; // the terms it holds the key in
};
// The key and collation a column of our marks is named after
// (menuhall_repair_<key>_as_<collation>), for one of these key columns.
std::optional<TMarkName> markColumnNamed(const QString &name, const QStringList &keyColumns);
// The collation an index of our marks is named after; empty for an earlier version's name.
QString markIndexCollation(const QString &indexName);
// Whether a column is the mark as this program makes it.
bool isOurMarkColumn(const TColumnType &column, const TExactMark &mark, const QString &keyColumn);
// Whether a column (menuhall_repair_exact_<key>), or an index part on an expression, is the mark
// as an earlier version made it: the key converted into the terms of the column itself, or
// into some collation.
QString earlierMarkColumnName(const QString &keyColumn);
bool isEarlierMarkColumn(const TColumnType &column, const QString &keyColumn);
bool isEarlierMarkExpression(const QString &expression, const QString &keyColumn);
// Whether a trigger body holds this name or expression, as sameExpression() reads them.
bool mentions(const QString &body, const QString &text);
