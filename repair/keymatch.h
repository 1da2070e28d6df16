#pragma once

#include "catalog.h"

#include <QString>
#include <QStringList>

// How detail rows are matched to a header, key column by key column: the detail column in the
// terms in which the header column compares (its type, character set and collation), against
// the header column. The same comparison serves the triggers' bodies and the removal's checks,
// so that both call a detail the header's exactly when the header table would.
struct TKeyMatch
{
    QStringList detailSides;
    QStringList headerSides;

    // detail = header for every key column.
    QString condition() const;
    // The detail sides against the header's values, bound in key column order.
    QString againstValues() const;
};

// The match for these key columns, the detail columns prefixed with detailPrefix ("d.", or none
// in a trigger body) and the header columns with headerPrefix ("old.", "h.").
TKeyMatch keyMatch(const QStringList &keyColumns, const TColumnTypes &headerTypes,
                   const TColumnTypes &detailTypes, const QString &detailPrefix,
                   const QString &headerPrefix);
