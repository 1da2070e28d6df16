#pragma once

#include <QString>
#include <QStringList>

// What the catalog asks the server, as statements: pure text. Table names are the run's own
// plain names, written in rather than bound, so that the server sees them when it plans which
// tables to open; a value bound at ? is said so.
namespace catalogSql {

// The columns of a trigger as TCatalog reads them: name, timing, event, table, body, definer.
QString triggersOnStatement(const QString &table);
QString triggerNamedStatement(); // ? the trigger's name
// How many of the account's own grants (not its roles') give TRIGGER on the table, with
// CURRENT_USER().
QString triggerRightsStatement(const QString &table);
extern const QString databaseQuery;
// The session's account.
extern const QString accountQuery;
extern const QString enabledRolesStatement;
// The grants of the account and of these roles, each `name`@`host`; none: of the account and
// the roles the server shows with it.
QString showGrantsStatement(const QStringList &roles);
QString roleName(const QString &name, const QString &host);

QString engineStatement(const QString &table);
QString tableRowsStatement(const QString &table);
QString partitionsStatement(); // ? the table
QString columnsStatement();    // ? the table
QString textColumnsStatement(const QString &table);
// Every index part, or those of the indexes whose names begin with a plain prefix.
QString indexesStatement(const QString &table, const QString &namePrefix);
QString charsetOfStatement(); // ? the collation
QString spaceWeightStatement(const QString &charset, const QString &collation);
QString primaryKeyStatement(const QString &table);
// Foreign keys from these tables into table that take or change rows on a delete.
QString cascadingKeysStatement(const QString &table, const QStringList &fromTables);
extern const QString lowerCaseNamesQuery;

// What the server can do, each asked by a statement in the syntax of that feature, which is only
// prepared, never run (takesTheSyntax): a server without the feature fails it as a syntax it
// does not know.
extern const QString replaceTriggerProbe;
extern const QString followingTriggerProbe;
extern const QString explainDeleteProbe;
extern const QString expressionIndexProbe;
extern const QString invisibleColumnProbe;
extern const QString onlineIndexProbe;
extern const QString tableNamesStatement;

} // namespace catalogSql
