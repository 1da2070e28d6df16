#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>

class QWidget;

// One copy of the program at a time in the user's Windows session. The first copy holds a named
// mutex of the session, which Windows keeps for as long as the copy runs and which leaves no file
// behind. A later copy finds it taken, asks the first copy to come forward with a window message
// of the same name, and is to end. Other systems have no such rule: every copy is the first.
class TSingleInstance : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit TSingleInstance(const QString &name, QObject *parent = nullptr);
    ~TSingleInstance() override;

    // Whether this copy is the first. A later copy has already asked the first to come forward.
    bool isFirst() const { return m_first; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // In the first copy: a later copy has started, and this one should come forward.
    void anotherCopyStarted();

private:
    bool m_first = true;
    void *m_mutex = nullptr;
    unsigned m_comeForwardMessage = 0;
};

// Brings a window, or the box open in front of it, to the front of the screen.
void bringToFront(QWidget &window);
