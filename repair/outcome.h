#pragma once

#include <QList>
#include <QString>

class TDatabaseError;

// The texts a repair run shows as they stand.
namespace repairText {
extern const QString notConnected;
extern const QString repaired;
extern const QString nothingToRepair;
} // namespace repairText

// How one part of a repair run ended: the cookbook trigger, the menu trigger, the duplicate
// recipe headers.
struct TPartOutcome
{
    // What this run changed, in Chinese; empty when it changed nothing.
    QString done;
    // Why the part is not in order, with what to do, in Chinese; empty when it is.
    QString problem;
    // The server's own words behind the problem, for the technician.
    QString serverText;
    // What the user is told whatever the outcome, after it: where a copy of what went is kept.
    QString note;

    bool isInOrder() const { return problem.isEmpty(); }
    static TPartOutcome changed(const QString &done) { return {done, {}, {}, {}}; }
    static TPartOutcome unchanged() { return {}; }
    static TPartOutcome notInOrder(const QString &problem, const QString &serverText = {})
    {
        return {{}, problem, serverText, {}};
    }
};

// A short Chinese sentence on why a statement failed and what to do about it.
QString failureReason(const TDatabaseError &error);
// A failed part: what was not done, the reason for the failure, the server's own text.
TPartOutcome failedPart(const QString &whatWasNotDone, const TDatabaseError &error);

// The one message a run ends with: "矫正成功" or "正常无需矫正" when every part is in order,
// otherwise what was done and what was not, each with its reason; the parts' notes after it.
QString outcomeMessage(const QList<TPartOutcome> &parts);
