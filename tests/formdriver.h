#pragma once

// Driving the main window as a user would, for the tests that use it.

#include "Unit1.h"
#include "connection.h"

#include <QPushButton>
#include <QSignalSpy>

// Presses the button and waits until the run has ended, its last box dismissed.
inline bool pressAndWaitForTheRun(TForm1 &form, int timeoutMilliseconds = 300000)
{
    QSignalSpy ended(&form, &TForm1::runEnded);
    form.Button1->click();
    return ended.wait(timeoutMilliseconds);
}

// Whether the window's connection is open, asked on the thread the connection belongs to.
inline bool isConnected(TForm1 &form)
{
    return form.onConnectionThread([&form] { return form.conn->isConnected(); });
}
