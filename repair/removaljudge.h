#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtGlobal>

// The removal's rule, where a step judges the headers itself: a header goes when it is below the
// greatest weekday that the collection saw and another header of the same recipe, sid and BH
// byte for byte, has a greater weekday. The statements that judge on the server say the same in
// SQL (removalSql::greaterCopy).

// A header as the judge reads it.
struct TJudgedHeader
{
    QByteArray recipe; // sid and BH as one value of their bytes
    QVariant weekday;  // in the column's own type; null stays
    bool belowSeen = false; // below the greatest weekday the collection saw
};

// Where each value stands in a header row that a step reads: the columns the copy writes, then,
// where the step judges the headers itself, what the judge reads (recipe, weekday, belowSeen),
// then the row's group and its key's values.
struct THeaderRow
{
    qsizetype copiedColumns = 0;
    bool judged = false;
    qsizetype keyColumns = 0;

    qsizetype group() const { return copiedColumns + (judged ? judgedColumns : 0); }
    qsizetype key() const { return group() + 1; }
    qsizetype size() const { return key() + keyColumns; }
    // What the judge reads of a row of this layout.
    TJudgedHeader judgedOf(const QVariantList &row) const;

private:
    static constexpr qsizetype judgedColumns = 3;
};

// Which of a step's headers go, by their places in the list, in order.
QList<qsizetype> copiesAmong(const QList<TJudgedHeader> &headers);
// The rows of that layout that go.
QList<QVariantList> copiesAmong(const QList<QVariantList> &rows, const THeaderRow &layout);

// How two weekdays of one column order, as the server orders them: -1, 0 or 1. Integers and
// floats as numbers; anything else as a DECIMAL's text, exactly.
int compareWeekdays(const QVariant &a, const QVariant &b);
int compareDecimals(const QString &a, const QString &b);
