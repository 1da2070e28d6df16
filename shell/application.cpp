/*
 * Keeps process-wide state for the windows: the title is read afresh as each message box is built,
 * so it must be set before the first one, while the translator and the cursor are handed to Qt's
 * application object.
 */
#include "application.h"

#include "messagebox.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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

bool installQtChineseTranslations(QCoreApplication &application)
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              programFolder + QStringLiteral("/translations"), programFolder};
    // installTranslator takes no ownership, so the application is made the parent and keeps the
    // translator alive; after a failed search the empty one stays until the application goes.
    auto *translator = new QTranslator(&application);
    // windeployqt gathers Qt's catalogues into one named qt_zh_CN; Qt itself ships qtbase_zh_CN.
    for (const QString &folder : folders) {
        for (const QString &catalogue : {QStringLiteral("qtbase"), QStringLiteral("qt")}) {
            if (translator->load(chinese, catalogue, QStringLiteral("_"), folder))
                return QCoreApplication::installTranslator(translator);
        }
    }
    return false;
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
    // Qt stacks override cursors, so these objects may nest as long as each one's set is matched
    // by one restore.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TWaitCursor::~TWaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}
