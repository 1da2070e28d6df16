#pragma once

#include "catalog.h"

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
// comparison finds, and some more; the exact comparison then sorts those few rows.
struct TKeyColumnMatch
{
    QString detailSide; // the detail column in the header's terms, or our generated column that
                        // holds it so (exactColumnName)
    QString headerSide; // the header column
    QString served;  // in the detail's own terms, a superset of exact(); empty when exact() is
                     // served already (the same type and collation) or when no such form is known
    bool indexServed = true; // whether the detail table's index serves this column's comparison
    // What a generated column holding the detail in the header's terms would be declared as (see
    // exactColumnsToAdd); empty where none is needed or none can be made.
    QString exactColumnDefinition;

    // "detail = header" in the header's terms.
    QString exact() const { return detailSide + QStringLiteral(" = ") + headerSide; }
};

struct TKeyMatch
{
    QStringList keyColumns;
    QList<TKeyColumnMatch> columns;

    // detail = header for every key column, through the index where it can be.
    QString condition() const;
    // The detail sides against the header's values, bound in key column order.
    QString againstValues() const;
    // The header sides, in key column order.
    QStringList headerSides() const;
    // The key columns whose comparison the detail table's index cannot serve.
    QStringList unservedColumns() const;
    // Whether an index on the detail sides (an expression where a column is converted) would
    // serve every comparison: where the exact comparison of each unserved column converts the
    // text of the detail, which such an index holds as it is compared. For a match made with no
    // detail prefix, as a trigger body's.
    bool exactFormIndexable() const;
    // The generated columns, name and definition, still to be added (the detail table lacks
    // them) for an index to serve every unserved comparison where the server indexes no
    // expression; nothing when a column cannot be made for one of them. The columns are computed
    // for every row written, and the server refuses the row (in strict mode) where the
    // computation warns, so only a computation that cannot warn is made: the same character set
    // in another collation, or a conversion that loses nothing. For a match made with no detail
    // prefix, as a trigger body's.
    std::optional<QList<std::pair<QString, QString>>> exactColumnsToAdd() const;
};

// Our generated column on the detail table that holds a key column in the header's terms, where
// the server indexes no expression: invisible, so that the application's SELECT * and INSERT
// without a column list see the table as before.
QString exactColumnName(const QString &keyColumn);

// The detail table's index on the detail sides of a trigger body's match, where they are
// expressions (see TKeyMatch::exactFormIndexable) or our generated columns (exactColumnsToAdd).
extern const QString exactIndexName;

// The match for these key columns, the detail columns prefixed with detailPrefix ("d.", or none
// in a trigger body) and the header columns with headerPrefix ("old.", "h."). A detail column that
// compares otherwise than its header is compared through our generated column where the detail
// table has one of the header's type (exactColumnName).
TKeyMatch keyMatch(const QStringList &keyColumns, const TColumnTypes &headerTypes,
                   const TColumnTypes &detailTypes, const QString &detailPrefix,
                   const QString &headerPrefix);
