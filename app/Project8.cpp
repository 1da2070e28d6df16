#include "Unit1.h"

#include "application.h"
#include "messagebox.h"
#include "singleinstance.h"

#include <QApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

int runProgram(char *programName)
{
    // The program takes no arguments: Qt is given the program name only.
    int qtArgc = 1;
    char *qtArgv[] = {programName, nullptr};
    QApplication application(qtArgc, qtArgv);
    // A second copy would put its window exactly on top of the first one's.
    TSingleInstance copy(QStringLiteral("menuhall-repair"));
    if (!copy.isFirst())
        return 0;
    installQtChineseTranslations(application);
    setApplicationTitle(QStringLiteral("数据修复工具"));

    TQtMessageBox messages;
    TForm1 Form1(messages);
    QObject::connect(&copy, &TSingleInstance::anotherCopyStarted, &Form1,
                     [&Form1] { bringToFront(Form1); });
    Form1.show();
    return application.exec();
}

} // namespace

int main(int, char *argv[])
{
    // Everything of ours is gone once this returns: the window's thread has ended and the
    // session is closed.
    const int exitCode = runProgram(argv[0]);
#ifdef Q_OS_WIN
    // MinGW's C++ runtime can wait for good in its exit handlers, in winpthread's
    // pthread_key_delete, for the record of a thread it did not start (Qt's connection thread,
    // which threw and caught exceptions). Nothing is left to write or close: end here.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
#endif
    return exitCode;
}
