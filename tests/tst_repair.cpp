// The repair run against the real server: which triggers it creates, which recipe rows it
// removes, that it never takes the details of a recipe that stays, and how it fails.

#include "Unit1.h"
#include "application.h"
#include "connection.h"
#include "testbed.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

const QString repaired = QStringLiteral("矫正成功");
const QString nothingToRepair = QStringLiteral("正常无需矫正");
const QString notConnected = QStringLiteral("数据库联接失败,请检查..");

const QString cookbookTrigger = QStringLiteral("tri_food_cookbook_a_del");
const QString menuTrigger = QStringLiteral("tri_food_a_del");

// The trigger as the meal-planning system's own fix once shipped it: it takes the details of
// every header deleted, even of a duplicate whose twin stays.
const QString cascadingCookbookTrigger = QStringLiteral(
    "CREATE TRIGGER %1 AFTER DELETE ON food_cookbook_a FOR EACH ROW BEGIN  delete from "
    "food_cookbook_b  where bh = old.BH and sid=old.sid ; END");
// The trigger as this program creates it.
const QString guardedCookbookTrigger = QStringLiteral(
    "CREATE TRIGGER tri_food_cookbook_a_del AFTER DELETE ON food_cookbook_a FOR EACH ROW BEGIN  "
    "delete from food_cookbook_b  where bh = old.BH and sid=old.sid and not exists (select 1 "
    "from food_cookbook_a where BH = old.BH and sid = old.sid) ; END");
const QString menuTriggerDefinition = QStringLiteral(
    "CREATE TRIGGER tri_food_a_del BEFORE DELETE ON food_m_a FOR EACH ROW BEGIN  delete from "
    "food_m_b where bh = old.BH; END");

// Three recipes of school 1 and one of school 2; recipe (1, A) was imported three times.
const QString headersWithDuplicates =
    QStringLiteral("(1,'A',1),(1,'A',3),(1,'A',3),(1,'B',2),(2,'A',5)");
const QString headersWithoutDuplicates = QStringLiteral("(1,'A',3),(1,'B',2),(2,'A',5)");
const QStringList headersAfterRepair{"1|A|3", "1|A|3", "1|B|2", "2|A|5"};
const QStringList headersUntouchedWithoutDuplicates{"1|A|3", "1|B|2", "2|A|5"};
const QStringList headersUntouchedWithDuplicates{"1|A|1", "1|A|3", "1|A|3", "1|B|2", "2|A|5"};
const QStringList allDetails{"1|A|番茄", "1|A|鸡蛋", "1|B|青菜", "2|A|鸡腿"};
const QStringList allMenus{"M1", "M2"};
const QStringList allMenuDetails{"M1|午餐", "M2|晚餐"};

} // namespace

class RepairTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void triggerStates_data();
    void triggerStates();
    void createdTriggersCascadeOnlyForTheLastHeader();
    void cascadingTriggerInPlace_data();
    void cascadingTriggerInPlace();
    void removesTheSameRowsAsTheSelfJoin_data();
    void removesTheSameRowsAsTheSelfJoin();
    void failedStepShowsTheServersText_data();
    void failedStepShowsTheServersText();
    void closedConnectionWarnsThenCompletes();
    void serverRestartedWhileOpen();
    void anotherSessionsLockEndsTheRun_data();
    void anotherSessionsLockEndsTheRun();

private:
    void loadRecipes(const QString &headers);
    QStringList headers() { return bed->rows(QStringLiteral(
        "SELECT sid, BH, weekday FROM food_cookbook_a ORDER BY sid, BH, weekday")); }
    QStringList details() { return bed->rows(QStringLiteral(
        "SELECT sid, bh, food FROM food_cookbook_b ORDER BY sid, bh, id")); }
    QStringList menus() { return bed->rows(QStringLiteral(
        "SELECT BH FROM food_m_a ORDER BY BH")); }
    QStringList menuDetails() { return bed->rows(QStringLiteral(
        "SELECT bh, food FROM food_m_b ORDER BY bh")); }
    // Clicks the button once and returns what the user was told.
    QStringList press(TForm1 &form, TRecordingMessageBox &messages);

    std::unique_ptr<TestBed> bed;
};

void RepairTest::initTestCase()
{
    setApplicationTitle(QStringLiteral("数据修复工具"));
    VERIFY_NOTHROW(bed = std::make_unique<TestBed>());
    VERIFY_NOTHROW(bed->prepareForTool());
}

void RepairTest::init()
{
    VERIFY_NOTHROW(bed->startServer());
    VERIFY_NOTHROW(bed->resetMenuhall());
}

void RepairTest::cleanup()
{
    VERIFY_NOTHROW(bed->startServer());
    VERIFY_NOTHROW(bed->exec(QStringLiteral("DROP DATABASE IF EXISTS menuhall_copy")));
    VERIFY_NOTHROW(bed->exec(
        QStringLiteral("GRANT ALL PRIVILEGES ON menuhall.* TO 'tarnwick'@'127.0.0.1'")));
}

void RepairTest::loadRecipes(const QString &headers)
{
    bed->exec(QStringLiteral("INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES ") + headers);
    bed->exec(QStringLiteral("INSERT INTO food_cookbook_b (sid, bh, food) VALUES "
                             "(1,'A','番茄'),(1,'A','鸡蛋'),(1,'B','青菜'),(2,'A','鸡腿')"));
    bed->exec(QStringLiteral("INSERT INTO food_m_a (BH) VALUES ('M1'),('M2')"));
    bed->exec(QStringLiteral("INSERT INTO food_m_b (bh, food) VALUES ('M1','午餐'),('M2','晚餐')"));
}

QStringList RepairTest::press(TForm1 &form, TRecordingMessageBox &messages)
{
    messages.texts.clear();
    form.Button1->click();
    return messages.texts;
}

void RepairTest::triggerStates_data()
{
    QTest::addColumn<bool>("cookbookTriggerThere");
    QTest::addColumn<bool>("menuTriggerThere");
    QTest::addColumn<bool>("triggersInAnotherDatabase");
    QTest::addColumn<bool>("duplicates");
    QTest::addColumn<QString>("message");

    for (const bool duplicates : {true, false}) {
        const char *suffix = duplicates ? ", duplicates" : ", no duplicates";
        QTest::addRow("no trigger%s", suffix) << false << false << false << duplicates << repaired;
        QTest::addRow("cookbook trigger only%s", suffix)
            << true << false << false << duplicates << repaired;
        QTest::addRow("menu trigger only%s", suffix)
            << false << true << false << duplicates << repaired;
        QTest::addRow("both triggers%s", suffix)
            << true << true << false << duplicates << (duplicates ? repaired : nothingToRepair);
        QTest::addRow("both triggers in another database only%s", suffix)
            << false << false << true << duplicates << repaired;
    }
}

void RepairTest::triggerStates()
{
    QFETCH(bool, cookbookTriggerThere);
    QFETCH(bool, menuTriggerThere);
    QFETCH(bool, triggersInAnotherDatabase);
    QFETCH(bool, duplicates);
    QFETCH(QString, message);

    VERIFY_NOTHROW(loadRecipes(duplicates ? headersWithDuplicates : headersWithoutDuplicates));
    if (cookbookTriggerThere)
        VERIFY_NOTHROW(bed->exec(guardedCookbookTrigger));
    if (menuTriggerThere)
        VERIFY_NOTHROW(bed->exec(menuTriggerDefinition));
    if (triggersInAnotherDatabase) {
        // A backup copy with the triggers, visible to the tool's account.
        VERIFY_NOTHROW(bed->exec(QStringLiteral("CREATE DATABASE menuhall_copy")));
        VERIFY_NOTHROW(bed->exec(QStringLiteral(
            "GRANT ALL PRIVILEGES ON menuhall_copy.* TO 'tarnwick'@'127.0.0.1'")));
        for (const char *table : {"food_cookbook_a", "food_cookbook_b", "food_m_a", "food_m_b"})
            VERIFY_NOTHROW(bed->exec(
                QStringLiteral("CREATE TABLE menuhall_copy.%1 LIKE menuhall.%1").arg(table)));
        VERIFY_NOTHROW(bed->exec(QStringLiteral("USE menuhall_copy")));
        VERIFY_NOTHROW(bed->exec(guardedCookbookTrigger));
        VERIFY_NOTHROW(bed->exec(menuTriggerDefinition));
        VERIFY_NOTHROW(bed->exec(QStringLiteral("USE menuhall")));
    }

    TRecordingMessageBox messages;
    Qt::CursorShape cursorDuringRun = Qt::BlankCursor;
    messages.onShow = [&](const QString &) {
        if (QGuiApplication::overrideCursor())
            cursorDuringRun = QGuiApplication::overrideCursor()->shape();
    };
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QCOMPARE(messages.texts, QStringList());

    QCOMPARE(press(form, messages), QStringList{message});
    QCOMPARE(cursorDuringRun, Qt::WaitCursor);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(bed->menuhallTriggers(), (QStringList{menuTrigger, cookbookTrigger}));
    QCOMPARE(headers(), duplicates ? headersAfterRepair : headersUntouchedWithoutDuplicates);
    QCOMPARE(details(), allDetails);
    QCOMPARE(menus(), allMenus);
    QCOMPARE(menuDetails(), allMenuDetails);
    if (triggersInAnotherDatabase) {
        QCOMPARE(bed->rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS "
                                          "WHERE TRIGGER_SCHEMA = 'menuhall_copy'")),
                 QStringList{"2"});
    }

    // Once repaired, a further run changes nothing and says so.
    QCOMPARE(press(form, messages), QStringList{nothingToRepair});
    QCOMPARE(headers(), duplicates ? headersAfterRepair : headersUntouchedWithoutDuplicates);
    QCOMPARE(details(), allDetails);
}

void RepairTest::createdTriggersCascadeOnlyForTheLastHeader()
{
    VERIFY_NOTHROW(loadRecipes(headersWithDuplicates));
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QCOMPARE(press(form, messages), QStringList{repaired});

    // One of the two remaining (1, A) headers goes: its twin keeps the details.
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "DELETE FROM food_cookbook_a WHERE sid = 1 AND BH = 'A' LIMIT 1")));
    QCOMPARE(details(), allDetails);
    // The last one goes: its details go with it.
    VERIFY_NOTHROW(bed->exec(QStringLiteral("DELETE FROM food_cookbook_a WHERE sid = 1 AND BH = 'A'")));
    QCOMPARE(details(), (QStringList{"1|B|青菜", "2|A|鸡腿"}));

    VERIFY_NOTHROW(bed->exec(QStringLiteral("DELETE FROM food_m_a WHERE BH = 'M1'")));
    QCOMPARE(menuDetails(), QStringList{"M2|晚餐"});
}

void RepairTest::cascadingTriggerInPlace_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("triggerName");
    QTest::newRow("InnoDB, the old cookbook trigger: rolled back") << "InnoDB" << cookbookTrigger;
    QTest::newRow("InnoDB, a trigger of another name: rolled back") << "InnoDB" << "other_del";
    QTest::newRow("MyISAM, the old cookbook trigger: not tried") << "MyISAM" << cookbookTrigger;
    QTest::newRow("MyISAM, a trigger of another name: not tried") << "MyISAM" << "other_del";
}

// A cascading delete trigger that was there before the run would take the details of the
// recipes that stay: the duplicates are left, the data untouched, and the user told why.
void RepairTest::cascadingTriggerInPlace()
{
    QFETCH(QString, engine);
    QFETCH(QString, triggerName);

    VERIFY_NOTHROW(bed->exec(QStringLiteral("ALTER TABLE food_cookbook_a ENGINE=") + engine));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("ALTER TABLE food_cookbook_b ENGINE=") + engine));
    VERIFY_NOTHROW(loadRecipes(headersWithDuplicates));
    VERIFY_NOTHROW(bed->exec(cascadingCookbookTrigger.arg(triggerName)));

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    const QStringList told = press(form, messages);
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(QStringLiteral("重复的食谱记录没有删除")), qPrintable(told.first()));
    QCOMPARE(headers(), headersUntouchedWithDuplicates);
    QCOMPARE(details(), allDetails);
}

void RepairTest::removesTheSameRowsAsTheSelfJoin_data()
{
    QTest::addColumn<QString>("weekdayType");
    QTest::addColumn<QString>("rows");

    QTest::newRow("weekdays 1, 3, 3") << "INT" << "(1,'A',1),(1,'A',3),(1,'A',3)";
    QTest::newRow("NULL sid") << "INT" << "(NULL,'A',1),(NULL,'A',3),(1,'A',2)";
    QTest::newRow("NULL BH") << "INT" << "(1,NULL,1),(1,NULL,3),(1,'A',2)";
    QTest::newRow("NULL weekday") << "INT" << "(1,'A',NULL),(1,'A',3),(1,'A',NULL),(1,'B',NULL)";
    QTest::newRow("BH differing in case") << "INT" << "(1,'ab',1),(1,'AB',3),(1,'Ab',2)";
    QTest::newRow("BH with a trailing space") << "INT" << "(1,'ab',1),(1,'ab ',3)";
    QTest::newRow("weekday stored as text") << "VARCHAR(8)" << "(1,'A','10'),(1,'A','9'),(1,'A','3')";
    QTest::newRow("single rows") << "INT" << "(1,'A',1),(1,'B',1),(2,'A',1)";

    // Many groups of many sizes, with NULLs and ties, in a fixed pseudo-random order.
    QStringList many;
    quint32 seed = 12345;
    auto next = [&seed](quint32 range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int i = 0; i < 400; ++i) {
        const quint32 sid = next(8);
        const quint32 bh = next(12);
        const quint32 weekday = next(8);
        many << QStringLiteral("(%1,%2,%3)")
                    .arg(sid == 0 ? QStringLiteral("NULL") : QString::number(sid))
                    .arg(bh == 0 ? QStringLiteral("NULL") : QStringLiteral("'B%1'").arg(bh))
                    .arg(weekday == 0 ? QStringLiteral("NULL") : QString::number(weekday));
    }
    QTest::newRow("many groups") << "INT" << many.join(QLatin1Char(','));
}

// The statement this program was first written with, a quadratic self-join, is the oracle.
void RepairTest::removesTheSameRowsAsTheSelfJoin()
{
    QFETCH(QString, weekdayType);
    QFETCH(QString, rows);

    VERIFY_NOTHROW(bed->exec(
        QStringLiteral("ALTER TABLE food_cookbook_a MODIFY weekday %1 NULL").arg(weekdayType)));
    VERIFY_NOTHROW(bed->exec(
        QStringLiteral("INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES ") + rows));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("DROP TABLE IF EXISTS oracle")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("CREATE TABLE oracle LIKE food_cookbook_a")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("INSERT INTO oracle SELECT * FROM food_cookbook_a")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "DELETE t1 FROM oracle t1 INNER JOIN oracle t2      ON t1.sid = t2.sid      AND t1.BH = "
        "t2.BH     AND t1.weekday < t2.weekday")));
    const QStringList expected = bed->rows(QStringLiteral("SELECT id FROM oracle ORDER BY id"));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("DROP TABLE oracle")));

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    press(form, messages);
    QCOMPARE(bed->rows(QStringLiteral("SELECT id FROM food_cookbook_a ORDER BY id")), expected);
}

void RepairTest::failedStepShowsTheServersText_data()
{
    QTest::addColumn<QString>("breakIt");
    QTest::addColumn<QString>("serverSays");
    QTest::addColumn<QStringList>("triggersAfter");
    QTest::addColumn<QStringList>("headersAfter");

    QTest::newRow("missing menu table: the cookbook trigger created before stays")
        << "DROP TABLE food_m_a" << "food_m_a" << QStringList{cookbookTrigger}
        << headersAfterRepair;
    QTest::newRow("no TRIGGER privilege: duplicates removed before stay removed")
        << "REVOKE TRIGGER ON menuhall.* FROM 'tarnwick'@'127.0.0.1'" << "TRIGGER"
        << QStringList() << headersAfterRepair;
    QTest::newRow("missing details table: nothing changed")
        << "DROP TABLE food_cookbook_b" << "food_cookbook_b" << QStringList()
        << headersUntouchedWithDuplicates;
}

void RepairTest::failedStepShowsTheServersText()
{
    QFETCH(QString, breakIt);
    QFETCH(QString, serverSays);
    QFETCH(QStringList, triggersAfter);
    QFETCH(QStringList, headersAfter);

    VERIFY_NOTHROW(loadRecipes(headersWithDuplicates));
    VERIFY_NOTHROW(bed->exec(breakIt));

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    const QStringList told = press(form, messages);
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(serverSays), qPrintable(told.first()));
    QVERIFY(!told.contains(repaired) && !told.contains(nothingToRepair));
    QCOMPARE(bed->menuhallTriggers(), triggersAfter);
    QCOMPARE(headers(), headersAfter);
}

void RepairTest::closedConnectionWarnsThenCompletes()
{
    VERIFY_NOTHROW(loadRecipes(headersWithDuplicates));
    VERIFY_NOTHROW(bed->stopServer());
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QCOMPARE(messages.texts, QStringList{QStringLiteral("数据库没有连接成功.请检查系统")});

    VERIFY_NOTHROW(bed->startServer());
    QCOMPARE(press(form, messages), (QStringList{notConnected, repaired}));
    QVERIFY(form.conn->isConnected());
    QCOMPARE(headers(), headersAfterRepair);
    QCOMPARE(details(), allDetails);
}

void RepairTest::serverRestartedWhileOpen()
{
    VERIFY_NOTHROW(loadRecipes(headersWithDuplicates));
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QVERIFY(form.conn->isConnected());

    VERIFY_NOTHROW(bed->stopServer());
    VERIFY_NOTHROW(bed->startServer());

    // The run that finds the session gone says so in the client's words...
    const QStringList first = press(form, messages);
    QCOMPARE(first.size(), 1);
    QVERIFY2(first.first().contains(QStringLiteral("gone away"))
                 || first.first().contains(QStringLiteral("Lost connection")),
             qPrintable(first.first()));
    QVERIFY(!form.conn->isConnected());
    // ...and the next one connects again and repairs.
    QCOMPARE(press(form, messages), (QStringList{notConnected, repaired}));
    QCOMPARE(headers(), headersAfterRepair);
}

void RepairTest::anotherSessionsLockEndsTheRun_data()
{
    QTest::addColumn<QString>("lockingRead");
    // Row locks stop the duplicate removal; a plain read in an open transaction holds the
    // table's metadata lock, which stops the trigger creation.
    QTest::newRow("row locks") << "SELECT * FROM food_cookbook_a FOR UPDATE";
    QTest::newRow("metadata lock") << "SELECT * FROM food_cookbook_a";
}

void RepairTest::anotherSessionsLockEndsTheRun()
{
    QFETCH(QString, lockingRead);

    VERIFY_NOTHROW(loadRecipes(headersWithDuplicates));
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"),
                                                       QStringLiteral("other-program"));
        other.setHostName(QStringLiteral("127.0.0.1"));
        other.setPort(bed->port());
        other.setUserName(QStringLiteral("tarnwick"));
        other.setPassword(bed->toolPassword());
        other.setDatabaseName(QStringLiteral("menuhall"));
        QVERIFY2(other.open(), qPrintable(other.lastError().text()));
        QSqlQuery hold(other);
        QVERIFY(hold.exec(QStringLiteral("START TRANSACTION")));
        QVERIFY2(hold.exec(lockingRead), qPrintable(hold.lastError().text()));

        TRecordingMessageBox messages;
        TForm1 form(messages, bed->toolSettings());
        form.show();
        QElapsedTimer clock;
        clock.start();
        const QStringList told = press(form, messages);
        const qint64 waited = clock.elapsed();

        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(QStringLiteral("Lock wait timeout exceeded")),
                 qPrintable(told.first()));
        QVERIFY2(waited < 30000, qPrintable(QString::number(waited)));
        QCOMPARE(bed->menuhallTriggers(), QStringList());

        // Once the other program lets go, the next run finishes the job.
        QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
        QCOMPARE(press(form, messages), QStringList{repaired});
        QCOMPARE(bed->menuhallTriggers(), (QStringList{menuTrigger, cookbookTrigger}));
        QCOMPARE(headers(), headersAfterRepair);
        QCOMPARE(details(), allDetails);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other-program"));
}

QTEST_MAIN(RepairTest)
#include "tst_repair.moc"
