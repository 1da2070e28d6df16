#include "Unit1.h"

#include "application.h"
#include "messagebox.h"

#include <QApplication>

int main(int, char *argv[])
{
    // The program takes no arguments: Qt is given the program name only.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    installQtChineseTranslations(application);
    setApplicationTitle(QStringLiteral("数据修复工具"));

    TQtMessageBox messages;
    TForm1 Form1(messages);
    Form1.show();
    return application.exec();
}
