#include "Unit1.h"

#include "application.h"
#include "messagebox.h"
#include "singleinstance.h"

#include <QApplication>

int main(int, char *argv[])
{
    // The program takes no arguments: Qt is given the program name only.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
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
