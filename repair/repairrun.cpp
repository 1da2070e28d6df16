#include "repairrun.h"

#include "connection.h"
#include "databaseerror.h"
#include "duplicates.h"
#include "indexes.h"
#include "messagebox.h"
#include "servertraits.h"
#include "triggers.h"

#include <exception>
#include <functional>

void runRepair(TConnection &conn, TQuery &m, TMessageBox &messages)
{
    // A session the server closed while the window stood idle is as good as none.
    if (!conn.isAlive())
        messages.show(repairText::notConnected);

    // What the server can do is asked first, with the run's first statement. The indexes come
    // before the triggers, whose trial deletes use them. The cookbook trigger comes before the
    // removal: an earlier form of it would take the details of the recipes that stay, and ours
    // keeps quiet while the duplicates go.
    TServerTraits server;
    QList<std::function<TPartOutcome()>> parts{[&m, &server] {
        server = readServerTraits(m);
        return TPartOutcome::unchanged();
    }};
    for (const TWantedIndex &index : indexesTheTriggersNeed())
        parts << [&m, &server, &index] { return addMissingIndex(m, server, index); };
    for (const TDeleteTrigger *trigger : {&cookbookTrigger(), &menuTrigger()})
        parts << [&m, &server, trigger] { return addExactIndex(m, server, *trigger); };
    parts << [&m, &server] { return settleTrigger(m, cookbookTrigger(), server); }
          << [&m, &server] { return settleTrigger(m, menuTrigger(), server); }
          << [&m, &server] { return removeDuplicateHeaders(m, server); };
    QList<TPartOutcome> outcomes;
    for (const auto &part : parts) {
        try {
            outcomes << part();
        } catch (const TDatabaseError &lost) {
            outcomes << failedPart(QStringLiteral("修复中断，其余部分没有进行"), lost);
            break;
        } catch (const std::exception &unforeseen) {
            outcomes << TPartOutcome::notInOrder(
                QStringLiteral("修复中断，其余部分没有进行：") + QString::fromUtf8(unforeseen.what()));
            break;
        }
    }
    messages.show(outcomeMessage(outcomes));
}
