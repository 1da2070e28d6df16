#pragma once

#include "outcome.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// What the run tells of itself, in Chinese: where it stopped short, and what it found before any
// part began.
namespace runText {

// The run stopped, and why, for the technician.
extern const QString cutShort;
QString cutShortBecause(const QString &why);
// Something this program did not foresee stopped the run.
TPartOutcome unforeseen(const QString &what);
// Tables there only under a name in another case (wanted, there), with the statements that
// rename them.
TPartOutcome tablesNamedInAnotherCase(const QList<std::pair<QString, QString>> &found,
                                      const QStringList &renames);

} // namespace runText
