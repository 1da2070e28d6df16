#pragma once

#include <QList>
#include <QString>

class TDatabaseError;

// The texts a repair run shows as they stand.
namespace repairText {
extern const QString notConnected;
extern const QString repaired;
extern const QString nothingToRepair;
// The face of a run that did not do all it should; what happened follows.
extern const QString notAllDone;
// The face's line when removed headers were kept in a file, and the detail's line with its path.
extern const QString copyKept;
extern const QString copyKeptIn;
} // namespace repairText

// What the person at the school reads on the box: what happened, in plain words, and the one
// thing to do. Never a name of a table, index or column, a statement or the server's English:
// those are the technician's, in the box's detail.
struct TAdvice
{
    QString happened; // a clause, without its full stop
    // One or two whole sentences. Empty where another part's failure is the cause, and that
    // part's advice tells what to do.
    QString toDo;
};

namespace advice {
// What to do when only a technician can: read the detail and act on it.
extern const QString askTechnician;
TAdvice applicationBusy();
TAdvice connectionLost();
TAdvice noRights();
TAdvice readOnly();
TAdvice headersInAView();
TAdvice slowDeletes();
} // namespace advice

// How one part of a repair run ended: the cookbook trigger, the menu trigger, the duplicate
// recipe headers.
struct TPartOutcome
{
    // What this run changed, for the technician; empty when it changed nothing.
    QString done;
    // Why the part is not in order, for the technician: with the names of what is concerned and
    // the statements to run. Empty when it is in order.
    QString problem;
    // The server's own words behind the problem, for the technician.
    QString serverText;
    // The same problem told to the clerk.
    TAdvice advice;
    // Where the copy of what the part removed is kept, when it removed anything: the file, and
    // its folder as the user knows it (文档\数据修复工具, ~/…).
    QString copyPath;
    QString copyFolder;

    bool isInOrder() const { return problem.isEmpty(); }
    static TPartOutcome changed(const QString &done) { return {done, {}, {}, {}, {}, {}}; }
    static TPartOutcome unchanged() { return {}; }
    static TPartOutcome notInOrder(const TAdvice &advice, const QString &problem,
                                   const QString &serverText = {})
    {
        return {{}, problem, serverText, advice, {}, {}};
    }
};

// For the technician: a short Chinese sentence on why a statement failed and what to do.
QString failureReason(const TDatabaseError &error);
// For the clerk: what the failure means and the one thing to do.
TAdvice adviceFor(const TDatabaseError &error);
// A failed part: what was not done, the reason for the failure, the server's own text.
TPartOutcome failedPart(const QString &whatWasNotDone, const TDatabaseError &error);

// The one message a run ends with. Its text, the box's face, is "矫正成功" or "正常无需矫正" when
// every part is in order, otherwise what happened and what to do, each said once. Its detail,
// for the technician, holds what was done and what was not, with names and the server's own
// text. A line on the copy of removed headers goes on both: on the face before what to do, which
// is always its last line; at the end of the detail.
struct TRunMessage
{
    QString text;
    QString detail;
};
TRunMessage outcomeMessage(const QList<TPartOutcome> &parts);
