#pragma once

#include <QString>
#include <QStringList>

// What the run's session sets for itself, as statements: at its start, around a collection, a
// copy or a step, and back again.
namespace sessionSql {

// Every session of a run, straight after it is opened.
extern const QStringList runSettings;

// A collection's consistent read that locks nothing, and the run's usual isolation.
extern const QString readCommittedStatement;
extern const QString repeatableReadStatement;

// Room for the removal's groups in memory, and the server's defaults again.
extern const QString groupingMemoryStatement;
extern const QString usualGroupingMemoryStatement;

// Times in the copy as UTC, which loads back the same in any session's time zone.
extern const QString copyTimeZoneStatement;
extern const QString usualTimeZoneStatement;

// A statement prepared and let go without being run: bound to the variable as text, so that
// nothing in it is read as part of the PREPARE.
extern const QString setProbeStatement; // ? the statement
extern const QString prepareProbeStatement;
extern const QString deallocateProbeStatement;
extern const QString forgetProbeStatement;

QString lockWaitStatement(int seconds);
extern const QString unlockTablesStatement;

} // namespace sessionSql
