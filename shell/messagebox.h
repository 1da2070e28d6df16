#pragma once

#include <QString>

#include <functional>

// How the program tells the user something: one text, one OK button, the application title as
// caption; a detail for the technician, where there is one, behind the box's own button that
// shows it. Both calls return once the user has dismissed the box.
class TMessageBox
{
public:
    virtual ~TMessageBox() = default;
    virtual void show(const QString &text, const QString &detail = {}) = 0;
    // For failures nobody handled: the same box with an error icon.
    virtual void showError(const QString &text) = 0;
};

// The real box: modal for the whole application, centred on the screen.
class TQtMessageBox : public TMessageBox
{
public:
    void show(const QString &text, const QString &detail = {}) override;
    void showError(const QString &text) override;
};

class QObject;

// The box for work on another thread: each text is shown by target on the thread of context (the
// window's), and the call returns once the user has dismissed it, as the box's own calls do.
// When given up (the window is going), a text not yet shown is dropped and the call returns.
class TMessageBoxFromThread : public TMessageBox
{
public:
    TMessageBoxFromThread(TMessageBox &target, QObject &context,
                          std::function<bool()> givenUp);
    void show(const QString &text, const QString &detail = {}) override;
    void showError(const QString &text) override;

private:
    void showThere(const std::function<void(TMessageBox &)> &showing);

    TMessageBox &target;
    QObject &context;
    const std::function<bool()> givenUp;
};

// Runs one event handler. Whatever it lets escape is shown in an error box and the program
// runs on, so that nothing is ever thrown through the toolkit's own code.
void runEventHandler(TMessageBox &messages, const std::function<void()> &handler);
