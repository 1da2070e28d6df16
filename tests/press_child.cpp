// One press of the repair, as the program makes it, in a process of its own that a test can kill:
// it connects to the test bed's server with the tool's settings, runs the repair and prints what
// the user would have been told. Not a test; tst_copy starts it.

#include "connection.h"
#include "query.h"
#include "repairrun.h"
#include "runcontrol.h"
#include "testbed.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    try {
        TestBed bed;
        bed.prepareForTool();
        TRecordingMessageBox messages;
        TConnection conn;
        TQuery m(&conn);
        if (!connectOnShow(conn, bed.toolSettings(), messages).isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(messages.texts.join(QLatin1Char('\n'))));
            return 1;
        }
        runRepair(conn, m, messages, TRunControl{});
        std::puts(qPrintable((messages.texts + messages.copyNotes).join(QLatin1Char('\n'))));
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
