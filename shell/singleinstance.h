#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QWidget;

// One copy of the program at a time for the user. The first copy holds a lock file of the
// user's and listens on a local socket of the same name; a copy that finds the lock held knocks
// on that socket, so that the first comes forward, and is to end. A lock left by a copy that
// died is taken over: the lock file names its process, which is no longer there, or (Windows
// hands a dead process's number on at once) this very process, with nobody on the socket.
class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit TSingleInstance(const QString &name, QObject *parent = nullptr);
    ~TSingleInstance() override;

    // Whether this copy is the first. A later copy has already asked the first to come forward.
    bool isFirst() const { return m_first; }
    // The lock file of the user's copies of that name.
    static QString lockFilePath(const QString &name);

signals:
    // In the first copy: a later copy has started, and this one should come forward.
    void anotherCopyStarted();

private:
    void listen();
    // Whether the first copy answered.
    bool knock() const;
    bool lockNamesThisProcess() const;

    const QString m_key;
    QLockFile m_lock;
    bool m_first = false;
    std::unique_ptr<QLocalServer> m_server;
};

// Brings a window, or the box open in front of it, to the front of the screen.
void bringToFront(QWidget &window);
