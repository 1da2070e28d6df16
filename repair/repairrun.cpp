#include "repairrun.h"
#include "servererrors.h"

#include "catalog.h"
#include "connection.h"
#include "connectstep.h"
#include "databaseerror.h"
#include "duplicates.h"
#include "indexes.h"
#include "messagebox.h"
#include "outcome.h"
#include "runcontrol.h"
#include "servertraits.h"
#include "sql/tablechanges.h"
#include "texts/runtexts.h"
#include "triggers.h"

#include <exception>
#include <functional>

namespace {

// Why the run could not go on, once the session is gone or could not be opened. A login refused
// with no password at all is told as the missing setting, with where to set it.
TPartOutcome runCutShort(const TConnection &conn, const TDatabaseError &lost)
{
    if (lost.code() == serverError::loginRefused && !conn.hasPassword()) {
        return TPartOutcome::notInOrder(passwordNotSetAdvice(),
                                        runText::cutShortBecause(passwordNotSetText()),
                                        lost.text());
    }
    TPartOutcome outcome = failedPart(runText::cutShort, lost);
    if (lost.code() == serverError::loginRefused)
        outcome.advice = wrongPasswordAdvice();
    return outcome;
}

// The tables the run works on, and the application too, as the server may have them only under a
// name in another case: said once for the technician, rather than as a missing table alone.
TPartOutcome tablesNamedInAnotherCase(TQuery &m)
{
    const QList<std::pair<QString, QString>> found = TCatalog(m).namesInAnotherCase(
        {QStringLiteral("food_cookbook_a"), QStringLiteral("food_cookbook_b"),
         QStringLiteral("food_m_a"), QStringLiteral("food_m_b")});
    if (found.isEmpty())
        return TPartOutcome::unchanged();
    QStringList renames;
    for (const auto &[wanted, there] : found)
        renames << tableChange::renameTable(there, wanted);
    return runText::tablesNamedInAnotherCase(found, renames);
}

// The parts in their order, each with its outcome, until the connection is lost.
QList<TPartOutcome> runParts(TConnection &conn, TQuery &m, const TRunControl &control)
{
    // What the server can do is asked first, with the run's first statement. The indexes come
    // before the triggers, whose trial deletes use them; the exact ones first, since a detail
    // table that has one needs no plain one. The cookbook trigger comes before the removal: an
    // earlier form of it would take the details of the recipes that stay, and ours keeps quiet
    // while the duplicates go.
    TServerTraits server;
    QList<TExistingTrigger> triggersBefore; // for the copy of what the removal deletes
    QList<std::function<TPartOutcome()>> parts{[&m, &server, &triggersBefore] {
        server = readServerTraits(m);
        triggersBefore = triggersOfTheRepairedTables(m);
        return tablesNamedInAnotherCase(m);
    }};
    for (const TDeleteTrigger *trigger : {&cookbookTrigger(), &menuTrigger()})
        parts << [&m, &server, trigger] { return addExactIndex(m, server, *trigger); };
    for (const TWantedIndex &index : indexesTheTriggersNeed())
        parts << [&m, &server, &index] { return addMissingIndex(m, server, index); };
    parts << [&m, &server] { return settleTrigger(m, cookbookTrigger(), server); }
          << [&m, &server] { return settleTrigger(m, menuTrigger(), server); };
    // What an earlier press made for terms the keys no longer have goes once no body uses it.
    for (const TDeleteTrigger *trigger : {&cookbookTrigger(), &menuTrigger()})
        parts << [&m, &server, trigger] { return dropMarksLeftBehind(m, server, *trigger); };
    parts << [&m, &control, &triggersBefore] {
        return removeDuplicateHeaders(m, control, triggersBefore);
    };
    QList<TPartOutcome> outcomes;
    for (const auto &part : parts) {
        control.stopHereIfAsked();
        try {
            outcomes << part();
        } catch (const TDatabaseError &lost) {
            outcomes << runCutShort(conn, lost);
            break;
        } catch (const std::exception &unforeseen) {
            outcomes << runText::unforeseen(QString::fromUtf8(unforeseen.what()));
            break;
        }
    }
    return outcomes;
}

} // namespace

void runRepair(TConnection &conn, TQuery &m, TMessageBox &messages, const TRunControl &control)
{
    // A session the server closed while the window stood idle is as good as none.
    if (!conn.isAlive())
        messages.show(repairText::notConnected);
    const TRunOnThisThread run(control);
    try {
        const TRunMessage message = outcomeMessage(runParts(conn, m, control));
        messages.show(message.text, message.detail);
    } catch (const TRunStopped &) {
        // Stopped between two statements, as asked: what was committed stays, and the next run
        // finishes the rest. Whoever asked is not told more.
    }
}
