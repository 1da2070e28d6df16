#pragma once

#include "removalway.h"

#include <QString>
#include <QStringList>

// Every statement the removal sends, as text: pure functions of the way the steps go
// (TRemovalWay) and of the columns the copy reads. A header goes where another with the same sid
// and BH, byte for byte, has a greater weekday (greaterCopy; where a step judges the headers
// itself, removaljudge says the same); the statements here find such headers, lock them and
// delete them, and removalsteps runs them.
// What each one reads and locks is said where it is defined.
namespace removalSql {

QString groupsStatement(const TRemovalWay &way, bool inMemory);
QString columnList(const QStringList &columns, const QString &prefix);
QString sameKey(const QStringList &columns, const QString &a, const QString &b);
QString headersByGroupStatement(const QString &table, const QStringList &key,
                                const QString &weekdayTest);
QString greaterCopy(const QString &t1, const QString &t2);
QString headersOfGroups(const TRemovalWay &way);
QString groupNumber(const TRemovalWay &way);
QString stepJoin(const TRemovalWay &way);
QString stepStatement(const TRemovalWay &way);
QString lockingClause(const TRemovalWay &way, const QString &tables);
QString copyStatement(const TRemovalWay &way, const QString &copiedColumns);
QString deleteByKeyStatement(const TRemovalWay &way, const QStringList &keys, qlonglong firstGroup,
                             qlonglong lastGroup);
QString lockStatement(const TRemovalWay &way);
extern const QString deletedRowsStatement;
extern const QString dropCollectedGroupsStatement;
QString groupHeadersStatement(const TRemovalWay &way, const QString &copiedColumns);

// Of the copied columns, those the copy keeps: the headers below their group's greatest weekday.
extern const QString mayGo;
// A column's bytes, by which only byte-for-byte copies are one recipe.
QString bytesOf(const QString &column);

extern const QString groupRangeStatement;
extern const QString lockStepTablesStatement;
extern const QString lockWaitQuery;
// Statements that a server takes or fails as a syntax it does not know: FOR UPDATE OF a table
// and NOWAIT, and NOWAIT alone.
extern const QString lockOfOneTableProbe;
extern const QString lockWithoutWaitingProbe;
QString lookAlikeHeadersStatement(const TRemovalWay &way, int most);

} // namespace removalSql
