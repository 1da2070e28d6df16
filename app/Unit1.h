#pragma once

#include "connectstep.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class TConnection;
class TMessageBox;
class TMySQLProvider;
class TQuery;

// The main window: one button that repairs the meal-planning database, and a text naming the
// problem it repairs. Everything the user is told goes through the message box it is given.
// It connects with the settings it is made with: the meal-planning system's own unless a test
// points it at its own server.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(TMessageBox &messages,
                    const TConnectionSettings &connectionSettings = menuhallConnectionSettings(),
                    QWidget *parent = nullptr);

    QPushButton *Button1 = nullptr;
    TConnection *conn = nullptr;
    TQuery *m = nullptr;
    TMySQLProvider *MySQLUniProvider1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void Button1Click();

    QString lastError;
    TConnectionSettings settings;
    const TConnectionSettings connectionSettings;
    TMessageBox &messages;
};
