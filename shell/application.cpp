#include "application.h"

#include "messagebox.h"

#include <QCursor>
#include <QGuiApplication>

#include <exception>

namespace {

QString &storedTitle()
{
    static QString title;
    return title;
}

} // namespace

void setApplicationTitle(const QString &title)
{
    storedTitle() = title;
}

QString applicationTitle()
{
    return storedTitle();
}

void runEventHandler(TMessageBox &messages, const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        messages.showError(QString::fromUtf8(error.what()));
    } catch (...) {
        messages.showError(QStringLiteral("发生了未知错误。"));
    }
}

TWaitCursor::TWaitCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TWaitCursor::~TWaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}
