#pragma once

#include <QString>
#include <QStringList>

// What the trigger parts send besides the triggers themselves (triggerforms builds those), as
// statements: the check that the server can plan a trigger's delete, the trial of the
// application's delete, and the lock of both tables around a swap. Pure text of the run's own
// table names, the key columns, and conditions built by keymatch; values are bound at ?.
namespace triggerSql {

// The delete a trigger runs for one header, over every header at once: only planned, never run.
QString detailsDeleteStatement(const QString &detailTable, const QString &headerTable,
                               const QString &condition);
QString explainStatement(const QString &statement);

// Up to five headers' keys (headerSides) that have details.
QString headersWithDetailsStatement(const QStringList &headerSides, const QString &detailTable,
                                    const QString &headerTable, const QString &condition);
// The headers of these keys (? each), in a locking read where `locking`.
QString headersOfKeysStatement(const QString &headerTable, const QStringList &keyColumns,
                               bool locking);
QString allDetailsStatement(const QString &detailTable);
// The details of one header, by the condition against its keys' values (? each).
QString ownDetailsStatement(const QString &detailTable, const QString &againstValues);
QString deleteOneHeaderStatement(const QString &headerTable, const QStringList &keyColumns);

QString lockBothTablesStatement(const QString &headerTable, const QString &detailTable);

} // namespace triggerSql
