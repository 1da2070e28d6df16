#pragma once

#include "application.h"
#include "connectstep.h"
#include "messagebox.h"

#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>

class QCloseEvent;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class TConnection;
class TQuery;

// The main window: one button that repairs the meal-planning database, and a text naming the
// problem it repairs. Everything the user is told goes through the message box it is given.
// It connects with the settings it is made with: the meal-planning system's own unless a test
// points it at its own server.
//
// The connection and the repair run live on a thread of the window's own, the connection thread,
// so that the window paints and answers while a statement waits: conn and m belong to that
// thread and are used only there. A run's messages are shown by the window, and the run waits
// for each to be dismissed, as before.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(TMessageBox &messages,
                    const TConnectionSettings &connectionSettings = menuhallConnectionSettings(),
                    QWidget *parent = nullptr);
    // Stops a run at its next safe point and waits for it, then closes the connection. A run
    // whose statement has had no answer for a while is cut off from the server instead.
    ~TForm1() override;

    QPushButton *Button1 = nullptr;
    TConnection *conn = nullptr;
    TQuery *m = nullptr;
    QPlainTextEdit *Memo1 = nullptr;

    // Runs work on the connection thread and returns what it returns, or throws what it throws.
    // Meanwhile the window handles everything but the user's input, the boxes the work shows
    // among it.
    template<typename Work>
    auto onConnectionThread(Work work) -> decltype(work());

    bool isRunning() const { return running; }

signals:
    // A repair run has ended, its last message dismissed, and the button takes presses again.
    void runEnded();

protected:
    void showEvent(QShowEvent *event) override;
    // During a run the window stays until the run has stopped at its next safe point, for two
    // seconds at most: a statement the server has not answered by then is cut off.
    void closeEvent(QCloseEvent *event) override;

private:
    void FormShow();
    void Button1Click();
    void startRun();
    void showRunProgress(int percent);
    // The progress, or that the database has not answered for a while.
    void showRunCaption();
    void endRun();
    void waitOnConnectionThread(const std::function<void()> &work);

    QString lastError;
    TConnectionSettings settings;
    const TConnectionSettings connectionSettings;
    TMessageBox &messages;

    QThread connectionThread;
    QObject *connectionThreadObjects = nullptr; // parent of conn and m
    std::atomic_bool stopAsked{false};
    std::atomic_bool runGoing{false}; // from the press until the run returns on its thread
    TMessageBoxFromThread runMessages;
    QString idleCaption;
    QString progressCaption;
    QTimer answerWatch; // during a run, how long the statement has waited for the server
    bool running = false;
    bool closeAfterRun = false;
    std::optional<TWaitCursor> busy;
};

template<typename Work>
auto TForm1::onConnectionThread(Work work) -> decltype(work())
{
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        waitOnConnectionThread(work);
    } else {
        std::optional<Result> result;
        waitOnConnectionThread([&result, &work] { result = work(); });
        return std::move(*result);
    }
}
