#include "Unit1.h"

#include "ui_Unit1.h"

#include "application.h"
#include "centring.h"
#include "connection.h"
#include "provider.h"
#include "query.h"
#include "repairrun.h"

#include <QShowEvent>

TForm1::TForm1(TMessageBox &messages, const TConnectionSettings &connectionSettings,
               QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      connectionSettings(connectionSettings),
      messages(messages)
{
    Ui::TForm1 definition;
    definition.setupUi(this);
    Button1 = definition.Button1;
    Memo1 = definition.Memo1;
    conn = new TConnection(this);
    m = new TQuery(conn, this);
    MySQLUniProvider1 = new TMySQLProvider(this);

    setFixedSize(size());
    setBackgroundRole(QPalette::Button);
    Button1->setFocus();
    connect(Button1, &QPushButton::clicked, this,
            [this] { runEventHandler(this->messages, [this] { Button1Click(); }); });
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only our own showing, not the window system restoring the window.
    if (event->spontaneous())
        return;
    centreOnScreen(*this);
    runEventHandler(messages, [this] { FormShow(); });
}

void TForm1::FormShow()
{
    settings = connectionSettings;
    const QString failure = connectOnShow(*conn, settings, messages);
    if (!failure.isEmpty())
        lastError = failure;
}

void TForm1::Button1Click()
{
    TWaitCursor busy;
    runRepair(*conn, *m, messages);
}
