#include "application.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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
