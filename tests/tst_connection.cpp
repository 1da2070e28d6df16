// Connecting when the window is shown: one message box when it fails, never a login prompt,
// never an endless wait; and the handler for failures that escape an event handler.

#include "Unit1.h"
#include "application.h"
#include "connection.h"
#include "testbed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

#include <stdexcept>

namespace {
const QString connectionFailed = QStringLiteral("数据库没有连接成功.请检查系统");
}

class ConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void connectsWithTheRightPassword();
    void defaultSettingsAreTheMealPlanningSystems();
    void badLoginShowsOneBox_data();
    void badLoginShowsOneBox();
    void noServerShowsOneBoxAndTheWindowStaysUsable();
    void silentServerGivesUpAfterTheTimeout();
    void defaultHandlerShowsWhatEscapesAndRunsOn();

private:
    std::unique_ptr<TestBed> bed;
};

void ConnectionTest::initTestCase()
{
    setApplicationTitle(QStringLiteral("数据修复工具"));
    VERIFY_NOTHROW(bed = std::make_unique<TestBed>());
    VERIFY_NOTHROW(bed->prepareForTool());
}

void ConnectionTest::init()
{
    qputenv("MENUHALL_DB_PASSWORD", bed->toolPassword().toLatin1());
}

void ConnectionTest::cleanup()
{
    VERIFY_NOTHROW(bed->startServer());
}

void ConnectionTest::connectsWithTheRightPassword()
{
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    QVERIFY(!form.conn->isConnected());
    form.show();
    QVERIFY(form.conn->isConnected());
    QCOMPARE(messages.texts, QStringList());
    QCOMPARE(messages.errors, QStringList());
}

// Without a test's own server the window connects where the meal-planning system lives.
void ConnectionTest::defaultSettingsAreTheMealPlanningSystems()
{
    qputenv("MENUHALL_DB_PASSWORD", "Abc123defG");
    const TConnectionSettings settings = menuhallConnectionSettings();
    QCOMPARE(settings.providerName, QStringLiteral("mysql"));
    QCOMPARE(settings.server, QStringLiteral("127.0.0.1"));
    QCOMPARE(settings.port, 3306);
    QCOMPARE(settings.userName, QStringLiteral("tarnwick"));
    QCOMPARE(settings.database, QStringLiteral("menuhall"));
    QCOMPARE(settings.password, QStringLiteral("Abc123defG"));
}

void ConnectionTest::badLoginShowsOneBox_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("set");
    QTest::newRow("wrong password") << QByteArray("Wrong12345") << true;
    QTest::newRow("empty password") << QByteArray() << true;
    QTest::newRow("no password setting") << QByteArray() << false;
}

void ConnectionTest::badLoginShowsOneBox()
{
    QFETCH(QByteArray, password);
    QFETCH(bool, set);
    if (set)
        qputenv("MENUHALL_DB_PASSWORD", password);
    else
        qunsetenv("MENUHALL_DB_PASSWORD");

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    // Only our own box was shown: a login dialog would be another top-level window.
    QCOMPARE(messages.texts, QStringList{connectionFailed});
    QVERIFY(!form.conn->isConnected());
    QVERIFY(form.isVisible());
    QCOMPARE(QApplication::topLevelWidgets().size(), 1);
}

void ConnectionTest::noServerShowsOneBoxAndTheWindowStaysUsable()
{
    VERIFY_NOTHROW(bed->stopServer());

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(messages.texts, QStringList{connectionFailed});
    QVERIFY(form.isVisible());
    QVERIFY(form.Button1->isEnabled());

    // The button still works: it warns, then reports why it could not connect.
    messages.texts.clear();
    form.Button1->click();
    QCOMPARE(messages.texts.size(), 2);
    QCOMPARE(messages.texts.first(), QStringLiteral("数据库联接失败,请检查.."));
    QVERIFY2(messages.texts.last().contains(QStringLiteral("127.0.0.1")),
             qPrintable(messages.texts.last()));
}

// A server that takes the connection and never says a word.
void ConnectionTest::silentServerGivesUpAfterTheTimeout()
{
    VERIFY_NOTHROW(bed->stopServer());
    QTcpServer silent;
    QVERIFY2(silent.listen(QHostAddress::LocalHost, bed->port()), qPrintable(silent.errorString()));

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    QElapsedTimer clock;
    clock.start();
    form.show();
    const qint64 waited = clock.elapsed();

    QCOMPARE(messages.texts, QStringList{connectionFailed});
    // Bounded, not endless: the connect time-out is 10 s.
    QVERIFY2(waited >= 9000 && waited < 60000, qPrintable(QString::number(waited)));
}

void ConnectionTest::defaultHandlerShowsWhatEscapesAndRunsOn()
{
    TRecordingMessageBox messages;
    runEventHandler(messages, [] { throw 42; });
    runEventHandler(messages, [] { throw std::runtime_error("磁盘已满"); });
    bool ranOn = false;
    runEventHandler(messages, [&] { ranOn = true; });

    QCOMPARE(messages.errors, (QStringList{QStringLiteral("发生了未知错误。"),
                                           QStringLiteral("磁盘已满")}));
    QVERIFY(messages.texts.isEmpty());
    QVERIFY(ranOn);
}

QTEST_MAIN(ConnectionTest)
#include "tst_connection.moc"
