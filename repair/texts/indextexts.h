#pragma once

#include "outcome.h"

#include <QString>
#include <QStringList>

// What the index parts tell, in Chinese: the technician's lines with the names of the tables,
// indexes and columns concerned, and, for a part not in order, what the clerk reads and the one
// thing to do.
namespace indexText {

QString added(const QString &table, const QString &index, const QStringList &columns);
QString notAdded(const QString &table, const QString &index);
// Too large to lock for the build: why the application's deletes are slow, and the statement to
// run at a quiet time.
TPartOutcome leftForAQuietTime(const QString &table, const QString &index, qlonglong rows,
                               const QString &statement);
// Columns or indexes of our marks' names that are not ours.
TPartOutcome namesTakenBySite(const QString &table, const QStringList &names);
// Nothing where nothing was dropped.
QString marksDropped(const QString &table, const QStringList &dropped);
QString marksNotDropped(const QString &table);

} // namespace indexText
