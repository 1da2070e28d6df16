// A MySQL driver that cannot be loaded is named in Chinese, with what to install, whether its
// plugin is missing or the client library the plugin needs. Qt looks for SQL drivers once per
// process, so ctest runs this once for each way, named in DRIVER_FAILURE.

#include "Unit1.h"
#include "application.h"
#include "formdriver.h"
#include "testbed.h"

#include <QDir>
#include <QLibraryInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class DriverTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void namesTheMissingDriverInChinese();

private:
    QTemporaryDir plugins;
};

void DriverTest::initTestCase()
{
    setApplicationTitle(QStringLiteral("数据修复工具"));
    QVERIFY(plugins.isValid());
    QVERIFY(QDir(plugins.path()).mkpath(QStringLiteral("sqldrivers")));

    const QString failure = qEnvironmentVariable("DRIVER_FAILURE");
    if (failure == QLatin1String("client library missing")) {
        // The real plugin, made to need a client library that no machine has.
        const QString installed = QLibraryInfo::path(QLibraryInfo::PluginsPath)
            + QStringLiteral("/sqldrivers/libqsqlmysql.so");
        const QString copy = plugins.path() + QStringLiteral("/sqldrivers/libqsqlmysql.so");
        QVERIFY2(QFile::copy(installed, copy), qPrintable(installed));
        QProcess patchelf;
        patchelf.start(QStringLiteral("patchelf"),
                       {QStringLiteral("--replace-needed"), QStringLiteral("libmariadb.so.3"),
                        QStringLiteral("libmariadb-not-installed.so.3"), copy});
        QVERIFY(patchelf.waitForFinished());
        QCOMPARE(patchelf.exitCode(), 0);
    } else {
        QCOMPARE(failure, QStringLiteral("plugin missing"));
    }
    QCoreApplication::setLibraryPaths({plugins.path()});
}

void DriverTest::namesTheMissingDriverInChinese()
{
    TConnectionSettings nowhere = menuhallConnectionSettings();
    nowhere.port = 1; // should the driver load after all, it reaches no server
    TRecordingMessageBox messages;
    TForm1 form(messages, nowhere);
    form.show();
    QCOMPARE(messages.texts, QStringList{QStringLiteral("数据库没有连接成功.请检查系统")});

    messages.clear();
    QVERIFY(pressAndWaitForTheRun(form));
    QCOMPARE(messages.texts.size(), 2);
    QCOMPARE(messages.texts.first(), QStringLiteral("数据库联接失败,请检查.."));
    const QString told = messages.texts.last();
    QVERIFY2(told.contains(QStringLiteral("无法加载 MySQL 数据库驱动")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("libqt6sql6-mysql")), qPrintable(told));
    QVERIFY2(!told.contains(QStringLiteral("Driver not loaded")), qPrintable(told));
}

QTEST_MAIN(DriverTest)
#include "tst_driver.moc"
