// Connecting when the window is shown: one message box when it fails, never a login prompt,
// never an endless wait; and the handler for failures that escape an event handler.

#include "Unit1.h"
#include "application.h"
#include "messagebox.h"
#include "connection.h"
#include "formdriver.h"
#include "query.h"
#include "testbed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include "record.h"
#include <QTcpServer>
#include <QTcpSocket>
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
    void connectsWhateverTheServerInsistsOn_data();
    void connectsWhateverTheServerInsistsOn();
    void pressTellsWhyTheLoginFailed_data();
    void pressTellsWhyTheLoginFailed();
    void pressConnectsAgainOnceTheFaultIsMended_data();
    void pressConnectsAgainOnceTheFaultIsMended();
    void defaultSettingsAreTheMealPlanningSystems();
    void badLoginShowsOneBox_data();
    void badLoginShowsOneBox();
    void noServerShowsOneBoxAndTheWindowStaysUsable();
    void startUpEndsWithinSecondsWhateverTheServerDoes_data();
    void startUpEndsWithinSecondsWhateverTheServerDoes();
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
    VERIFY_NOTHROW(bed->restoreUsualServer());
    VERIFY_NOTHROW(bed->resetToolRights());
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "ALTER USER 'tarnwick'@'127.0.0.1' WITH MAX_USER_CONNECTIONS 0 ACCOUNT UNLOCK")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("DROP DATABASE IF EXISTS menuhall_later")));
}

void ConnectionTest::connectsWithTheRightPassword()
{
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    QVERIFY(!isConnected(form));
    form.show();
    QVERIFY(isConnected(form));
    QCOMPARE(messages.texts, QStringList());
    QCOMPARE(messages.errors, QStringList());
}

// MySQL without the RSA keys that caching_sha2_password exchanges a password with on a cold
// cache (every restart empties it).
const QString noRsaKeys = QStringLiteral(
    "--caching-sha2-password-auto-generate-rsa-keys=OFF"
    " --caching-sha2-password-private-key-path=no-such-key.pem"
    " --caching-sha2-password-public-key-path=no-such-key.pem");

void ConnectionTest::connectsWhateverTheServerInsistsOn_data()
{
    QTest::addColumn<QString>("serverOptions");
    QTest::addColumn<bool>("encrypted");
    if (!bed->isMySql()) {
        // The test bed's MariaDB offers no TLS: the session goes in the clear, as before.
        QTest::newRow("no TLS offered") << QString() << false;
        return;
    }
    QTest::newRow("TLS offered, not needed") << QString() << false;
    QTest::newRow("TLS required") << QStringLiteral("--require-secure-transport=ON") << true;
    QTest::newRow("no RSA keys, cold cache") << noRsaKeys << true;
    QTest::newRow("no TLS offered") << QStringLiteral("--tls-version=") << false;
}

// TLS where the server will not log the tool in without it; the clear elsewhere, as before.
void ConnectionTest::connectsWhateverTheServerInsistsOn()
{
    QFETCH(QString, serverOptions);
    QFETCH(bool, encrypted);
    if (!serverOptions.isEmpty())
        VERIFY_NOTHROW(bed->restartServer(serverOptions));

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    if (!messages.texts.isEmpty())
        QVERIFY(pressAndWaitForTheRun(form)); // the press tells the server's reason
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join(QLatin1Char('\n'))));
    QVERIFY(isConnected(form));
    QList<TRecord> cipher;
    VERIFY_NOTHROW(cipher = form.onConnectionThread([&form] {
        form.m->setSql(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
        return form.m->open();
    }));
    QCOMPARE(cipher.size(), 1);
    QCOMPARE(!cipher.first().value(1).toString().isEmpty(), encrypted);
}

void ConnectionTest::pressTellsWhyTheLoginFailed_data()
{
    QTest::addColumn<QString>("serverOptions");
    QTest::addColumn<QString>("rights");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("reason");

    QTest::newRow("wrong password") << QString() << QString() << "Wrong12345" << "menuhall"
                                    << "密码不对";
    // Neither source holds a password: the setting is named, and where to set it.
    QTest::newRow("no password set") << QString() << QString() << "(unset)" << "menuhall"
                                     << "没有设置数据库密码。请设置环境变量 MENUHALL_DB_PASSWORD";
    // A database the account may use but that is not there; one it may not use is refused as
    // such whether it is there or not.
    QTest::newRow("no such database") << QString()
        << "GRANT ALL PRIVILEGES ON menuhall_gone.* TO 'tarnwick'@'127.0.0.1'" << QString()
        << "menuhall_gone" << "没有 menuhall 数据库";
    QTest::newRow("no right on the database") << QString()
        << "REVOKE ALL PRIVILEGES ON menuhall.* FROM 'tarnwick'@'127.0.0.1'" << QString()
        << "menuhall" << "没有访问 menuhall 数据库所需的权限";
    if (bed->isMySql()) {
        QTest::newRow("no TLS, no RSA keys") << QStringLiteral("--tls-version= ") + noRsaKeys
                                             << QString() << QString() << "menuhall" << "RSA 公钥";
    }
}

// A press without a connection warns, tries once more and tells in Chinese why the login
// failed and what to do, with the server's own words after it.
void ConnectionTest::pressTellsWhyTheLoginFailed()
{
    QFETCH(QString, serverOptions);
    QFETCH(QString, rights);
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(QString, reason);
    if (!serverOptions.isEmpty())
        VERIFY_NOTHROW(bed->restartServer(serverOptions));
    if (!rights.isEmpty())
        VERIFY_NOTHROW(bed->exec(rights));
    if (password == QLatin1String("(unset)"))
        qunsetenv("MENUHALL_DB_PASSWORD");
    else if (!password.isEmpty())
        qputenv("MENUHALL_DB_PASSWORD", password.toLatin1());

    TConnectionSettings settings = bed->toolSettings();
    settings.database = database;
    TRecordingMessageBox messages;
    TForm1 form(messages, settings);
    form.show();
    QCOMPARE(messages.texts, QStringList{connectionFailed});
    messages.clear();
    QVERIFY(pressAndWaitForTheRun(form));
    QCOMPARE(messages.texts.size(), 2);
    QCOMPARE(messages.texts.first(), QStringLiteral("数据库联接失败,请检查.."));
    const QString told = messages.texts.last();
    QVERIFY2(told.contains(QStringLiteral("修复中断，其余部分没有进行")) && told.contains(reason)
                 && told.contains(QStringLiteral("数据库的原始信息：")),
             qPrintable(told));
}

void ConnectionTest::pressConnectsAgainOnceTheFaultIsMended_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("mend");
    QTest::addColumn<bool>("appConnected");
    QTest::addColumn<QString>("database");

    const QString account = QStringLiteral("'tarnwick'@'127.0.0.1'");
    // Held by the application's own session until the mend closes it.
    QTest::newRow("too many connections for the account")
        << "ALTER USER " + account + " WITH MAX_USER_CONNECTIONS 1"
        << "ALTER USER " + account + " WITH MAX_USER_CONNECTIONS 0" << true << "menuhall";
    QTest::newRow("password expired")
        << "ALTER USER " + account + " PASSWORD EXPIRE"
        << "ALTER USER " + account + " IDENTIFIED BY '%1'" << false << "menuhall";
    QTest::newRow("account locked")
        << "ALTER USER " + account + " ACCOUNT LOCK"
        << "ALTER USER " + account + " ACCOUNT UNLOCK" << false << "menuhall";
    // The database is made between the presses, as a technician who restores it would.
    QTest::newRow("database not there yet")
        << "GRANT ALL PRIVILEGES ON menuhall_later.* TO " + account
        << "CREATE DATABASE menuhall_later" << false << "menuhall_later";
}

// A press after a failed connection connects again, and tells what this press met, never what
// an earlier attempt did.
void ConnectionTest::pressConnectsAgainOnceTheFaultIsMended()
{
    QFETCH(QString, fault);
    QFETCH(QString, mend);
    QFETCH(bool, appConnected);
    QFETCH(QString, database);
    VERIFY_NOTHROW(bed->resetMenuhall());
    VERIFY_NOTHROW(bed->exec(QStringLiteral("DROP DATABASE IF EXISTS menuhall_later")));
    VERIFY_NOTHROW(bed->exec(fault));
    std::optional<TAppSession> application;
    if (appConnected)
        VERIFY_NOTHROW(application.emplace(*bed, QStringLiteral("application")));

    TConnectionSettings settings = bed->toolSettings();
    settings.database = database;
    TRecordingMessageBox messages;
    TForm1 form(messages, settings);
    form.show();
    QCOMPARE(messages.texts, QStringList{connectionFailed});
    messages.clear();
    QVERIFY(pressAndWaitForTheRun(form));
    QCOMPARE(messages.texts.size(), 2);
    QVERIFY2(messages.texts.last().contains(QStringLiteral("修复中断")),
             qPrintable(messages.texts.last()));

    application.reset();
    const QString mendNow = mend.contains(QLatin1String("%1")) ? mend.arg(bed->toolPassword()) : mend;
    VERIFY_NOTHROW(bed->exec(mendNow));
    if (database != QLatin1String("menuhall")) {
        for (const QString &table : {"food_cookbook_a", "food_cookbook_b", "food_m_a", "food_m_b"})
            VERIFY_NOTHROW(bed->exec(QStringLiteral("CREATE TABLE %1.%2 LIKE menuhall.%2").arg(database, table)));
    }
    messages.clear();
    QVERIFY(pressAndWaitForTheRun(form));
    QCOMPARE(messages.texts.size(), 2);
    QCOMPARE(messages.texts.first(), QStringLiteral("数据库联接失败,请检查.."));
    QVERIFY2(messages.texts.last().startsWith(QStringLiteral("矫正成功")),
             qPrintable(messages.texts.last()));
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
    QVERIFY(!isConnected(form));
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
    messages.clear();
    QVERIFY(pressAndWaitForTheRun(form));
    QCOMPARE(messages.texts.size(), 2);
    QCOMPARE(messages.texts.first(), QStringLiteral("数据库联接失败,请检查.."));
    QVERIFY2(messages.texts.last().contains(QStringLiteral("127.0.0.1")),
             qPrintable(messages.texts.last()));
}

void ConnectionTest::startUpEndsWithinSecondsWhateverTheServerDoes_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("nothing listening") << "none";
    QTest::newRow("listening, never a word") << "silent";
    QTest::newRow("server process stopped") << "paused";
    QTest::newRow("stops after its greeting") << "greets";
}

// Whatever the server does, the box of a failed connection is up within seconds of the start,
// and one login attempt is all it costs: a server that did not answer is not asked again over
// TLS.
void ConnectionTest::startUpEndsWithinSecondsWhateverTheServerDoes()
{
    QFETCH(QString, server);
    TConnectionSettings settings = bed->toolSettings();
    // Our own listener on a port of its own, beside the running test bed.
    QTcpServer listening;
    QVERIFY2(listening.listen(QHostAddress::LocalHost), qPrintable(listening.errorString()));
    settings.port = listening.serverPort();
    int logins = 0;
    connect(&listening, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *client = listening.nextPendingConnection()) {
            ++logins;
            if (server != QLatin1String("greets"))
                continue;
            // The test bed server's own greeting, then nothing more either way.
            auto *upstream = new QTcpSocket(client);
            connect(upstream, &QTcpSocket::readyRead, client, [upstream, client] {
                const QByteArray received = upstream->readAll();
                if (!upstream->property("greeted").toBool())
                    client->write(received);
                upstream->setProperty("greeted", true);
            });
            upstream->connectToHost(QHostAddress::LocalHost, bed->port());
        }
    });
    std::optional<TServerPause> paused;
    if (server == QLatin1String("none"))
        listening.close();
    if (server == QLatin1String("paused")) {
        settings.port = bed->port();
        VERIFY_NOTHROW(paused.emplace(*bed));
    }

    TRecordingMessageBox messages;
    TForm1 form(messages, settings);
    QElapsedTimer clock;
    clock.start();
    form.show();
    const qint64 waited = clock.elapsed();

    QCOMPARE(messages.texts, QStringList{connectionFailed});
    QVERIFY2(waited < 6000, qPrintable(QStringLiteral("the box came after %1 ms").arg(waited)));
    if (server == QLatin1String("silent") || server == QLatin1String("greets"))
        QCOMPARE(logins, 1);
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
