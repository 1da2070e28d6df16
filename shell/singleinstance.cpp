/*
 * The constructor settles by a named mutex whether this copy is the first; a later copy broadcasts
 * a registered message, which the first copy's native event filter turns into anotherCopyStarted.
 */
#include "singleinstance.h"

#include <QApplication>
#include <QWidget>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

TSingleInstance::TSingleInstance(const QString &name, QObject *parent) : QObject(parent)
{
#ifdef Q_OS_WIN
    const auto wide = [](const QString &text) { return reinterpret_cast<LPCWSTR>(text.utf16()); };
    m_comeForwardMessage = RegisterWindowMessageW(wide(name));
    m_mutex = CreateMutexW(nullptr, FALSE, wide(QStringLiteral("Local\\") + name));
    // GetLastError has to be read straight after CreateMutexW, before another call changes it.
    // When no mutex could be made, m_first stays true and this copy counts as the first.
    if (m_mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        m_first = false;
        // This copy was just started by the user, so it may hand the foreground on.
        AllowSetForegroundWindow(ASFW_ANY);
        PostMessageW(HWND_BROADCAST, m_comeForwardMessage, 0, 0);
        return;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
#else
    Q_UNUSED(name);
#endif
}

TSingleInstance::~TSingleInstance()
{
#ifdef Q_OS_WIN
    // Only the first copy installed the filter, and the application object may be gone by now.
    if (m_first && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (m_mutex)
        CloseHandle(m_mutex);
#endif
}

bool TSingleInstance::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
#ifdef Q_OS_WIN
    if (eventType == "windows_generic_MSG" && m_comeForwardMessage != 0
        && static_cast<const MSG *>(message)->message == m_comeForwardMessage) {
        emit anotherCopyStarted();
        return true;
    }
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false;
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
