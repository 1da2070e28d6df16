#include "singleinstance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

// The name of this user's copy: the lock file and the socket are per user, so that two people
// signed in to one PC each get their own copy.
QString keyOfUser(const QString &name)
{
    const QByteArray home = QDir::homePath().toUtf8();
    return name + QLatin1Char('-')
        + QString::fromLatin1(
               QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(16));
}

QString lockFileOf(const QString &key)
{
    return QDir(QDir::tempPath()).filePath(key + QStringLiteral(".lock"));
}

constexpr int knockMilliseconds = 1000;

} // namespace

TSingleInstance::TSingleInstance(const QString &name, QObject *parent)
    : QObject(parent),
      m_key(keyOfUser(name)),
      m_lock(lockFileOf(m_key))
{
    // The first copy may run for hours: its lock is never stale by age, only once its process
    // is gone.
    m_lock.setStaleLockTime(0);
    m_first = m_lock.tryLock(0);
    if (!m_first && !knock() && lockNamesThisProcess()) {
        // Only one copy of the lock is taken in a process, and this one has not taken it yet.
        m_lock.removeStaleLockFile();
        m_first = m_lock.tryLock(0);
    }
    if (m_first)
        listen();
}

QString TSingleInstance::lockFilePath(const QString &name)
{
    return lockFileOf(keyOfUser(name));
}

bool TSingleInstance::lockNamesThisProcess() const
{
    qint64 pid = 0;
    QString host, application;
    return m_lock.getLockInfo(&pid, &host, &application)
        && pid == QCoreApplication::applicationPid();
}

TSingleInstance::~TSingleInstance() = default;

void TSingleInstance::listen()
{
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a copy that died would stop the listening; the lock says it is not
    // in use.
    QLocalServer::removeServer(m_key);
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *knocking = m_server->nextPendingConnection()) {
            knocking->disconnectFromServer();
            knocking->deleteLater();
        }
        emit anotherCopyStarted();
    });
    // Without the socket this copy is still the only one; a later copy then just ends.
    m_server->listen(m_key);
}

bool TSingleInstance::knock() const
{
#ifdef Q_OS_WIN
    // This copy was just started by the user, so it may hand the foreground on.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    QLocalSocket socket;
    socket.connectToServer(m_key);
    if (!socket.waitForConnected(knockMilliseconds))
        return false;
    socket.disconnectFromServer();
    return true;
}

void bringToFront(QWidget &window)
{
    // An open modal box blocks input to the window behind it, so the box is raised instead.
    QWidget *front = QApplication::activeModalWidget();
    if (!front)
        front = &window;
    if (front->isMinimized())
        front->showNormal();
    front->raise();
    front->activateWindow();
}
