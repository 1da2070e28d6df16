#pragma once

#include <QString>

// How the program tells the user something: one text, one OK button, the application title as
// caption. Both calls return once the user has dismissed the box.
class TMessageBox
{
public:
    virtual ~TMessageBox() = default;
    virtual void show(const QString &text) = 0;
    // For failures nobody handled: the same box with an error icon.
    virtual void showError(const QString &text) = 0;
};

// The real box: modal for the whole application, centred on the screen.
class TQtMessageBox : public TMessageBox
{
public:
    void show(const QString &text) override;
    void showError(const QString &text) override;
};
