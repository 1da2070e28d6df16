#include "Unit1.h"

#include "ui_Unit1.h"

#include "centring.h"
#include "connection.h"
#include "query.h"
#include "repairrun.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QShowEvent>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const QString runningCaption = QStringLiteral("正在校正…");
const QString stoppingCaption = QStringLiteral("正在停止…");
const QString waitingCaption = QStringLiteral("正在等待数据库…");

// A statement without an answer for this long is shown on the button as a wait for the server.
constexpr qint64 waitingShownAfterMilliseconds = 10000;
// How long a close waits for the run's next safe point before it cuts the run off the server,
// and then for the run to end.
constexpr int cutOffAfterMilliseconds = 2000;
[[maybe_unused]] constexpr int endAfterCutOffMilliseconds = 1000;

} // namespace

TForm1::TForm1(TMessageBox &messages, const TConnectionSettings &connectionSettings,
               QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      connectionSettings(connectionSettings),
      messages(messages),
      runMessages(messages, *this, [this] { return stopAsked.load(); })
{
    Ui::TForm1 definition;
    definition.setupUi(this);
    Button1 = definition.Button1;
    Memo1 = definition.Memo1;
    idleCaption = Button1->text();

    // Made here, then handed to the connection thread, where they are used and destroyed.
    connectionThreadObjects = new QObject;
    conn = new TConnection(connectionThreadObjects);
    m = new TQuery(conn, connectionThreadObjects);
    connectionThread.setObjectName(QStringLiteral("connection"));
    connectionThreadObjects->moveToThread(&connectionThread);
    connect(&connectionThread, &QThread::finished, connectionThreadObjects, &QObject::deleteLater);
    connectionThread.start();

    setFixedSize(size());
    setBackgroundRole(QPalette::Button);
    Button1->setFocus();
    connect(Button1, &QPushButton::clicked, this,
            [this] { runEventHandler(this->messages, [this] { Button1Click(); }); });
    answerWatch.setInterval(500);
    connect(&answerWatch, &QTimer::timeout, this, &TForm1::showRunCaption);
}

TForm1::~TForm1()
{
    stopAsked = true;
    const QDeadlineTimer safePoint(cutOffAfterMilliseconds);
    while (runGoing && !safePoint.hasExpired())
        QThread::msleep(10);
    // The thread is not asked to quit before this, so conn is still there.
    if (runGoing)
        conn->cutOff();
    connectionThread.quit();
    connectionThread.wait();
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

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!running) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    if (closeAfterRun)
        return;
    stopAsked = true;
    closeAfterRun = true;
    Button1->setText(stoppingCaption);
    // Whatever the server does: every point of a run is safe to cut, and the server undoes what
    // the cut session had not committed.
    QTimer::singleShot(cutOffAfterMilliseconds, this, [this] {
        if (!running)
            return;
        conn->cutOff();
#ifdef Q_OS_WIN
        // A receive that Windows' sockets (or Wine's) keep blocked after the shutdown: the run's
        // thread is ended with the process, as every point of a run is safe to end.
        QTimer::singleShot(endAfterCutOffMilliseconds, this, [this] {
            if (running)
                TerminateProcess(GetCurrentProcess(), 0);
        });
#endif
    });
}

void TForm1::FormShow()
{
    settings = connectionSettings;
    // The window is not on the screen yet: the box of a failed connection comes before it.
    const QString failure =
        onConnectionThread([this] { return connectOnShow(*conn, settings, runMessages); });
    if (!failure.isEmpty())
        lastError = failure;
}

void TForm1::Button1Click()
{
    if (running)
        return;
    startRun();
    TRunControl control;
    control.removalProgress = [this](int percent) {
        QMetaObject::invokeMethod(this, [this, percent] { showRunProgress(percent); });
    };
    control.stopRequested = [this] { return stopAsked.load(); };
    runGoing = true;
    QMetaObject::invokeMethod(connectionThreadObjects, [this, control] {
        runEventHandler(runMessages, [this, &control] { runRepair(*conn, *m, runMessages, control); });
        runGoing = false;
        QMetaObject::invokeMethod(this, &TForm1::endRun);
    });
}

// Keys go to the window itself while the button is disabled, and start nothing there.
void TForm1::startRun()
{
    running = true;
    stopAsked = false;
    closeAfterRun = false;
    busy.emplace();
    setFocus();
    Button1->setEnabled(false);
    progressCaption = runningCaption;
    Button1->setText(progressCaption);
    answerWatch.start();
}

void TForm1::showRunProgress(int percent)
{
    progressCaption = QStringLiteral("正在校正 %1%").arg(percent);
    showRunCaption();
}

void TForm1::showRunCaption()
{
    if (!running || closeAfterRun)
        return;
    const bool waiting = conn->millisecondsWithoutAnswer() >= waitingShownAfterMilliseconds;
    Button1->setText(waiting ? waitingCaption : progressCaption);
}

void TForm1::endRun()
{
    running = false;
    answerWatch.stop();
    busy.reset();
    Button1->setText(idleCaption);
    Button1->setEnabled(true);
    Button1->setFocus();
    emit runEnded();
    if (closeAfterRun)
        close();
}

void TForm1::waitOnConnectionThread(const std::function<void()> &work)
{
    std::exception_ptr failure;
    QEventLoop done;
    QMetaObject::invokeMethod(connectionThreadObjects, [&work, &failure, &done] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&done, &QEventLoop::quit, Qt::QueuedConnection);
    });
    done.exec(QEventLoop::ExcludeUserInputEvents);
    if (failure)
        std::rethrow_exception(failure);
}
