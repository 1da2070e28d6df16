// Detail keys that compare otherwise than their headers' (another type, character set or
// collation, as a half-finished upgrade or a newer server's defaults leave them), against the
// real server: after the run each trigger's delete goes through an index of ours wherever the
// server can keep one without changing what the application sees, two of the application's
// deletes of different menus or recipes do not wait on each other, and the application's own
// statements work as before.

#include "Unit1.h"
#include "application.h"
#include "formdriver.h"
#include "testbed.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <optional>

namespace {

const QString repaired = QStringLiteral("矫正成功");
const QString nothingToDo = QStringLiteral("正常无需矫正");
const QStringList detailTables{"food_cookbook_b", "food_m_b"};

struct TTriggerOnKeys
{
    QString name;
    QString headerTable;
    QString detailTable;
    QString keys;       // the header's key columns, as the body names them
    QString plainIndex; // ours on the detail keys as they are
};

const QList<TTriggerOnKeys> triggers{
    {"tri_food_cookbook_a_del", "food_cookbook_a", "food_cookbook_b", "BH, sid",
     "menuhall_repair_sid_bh"},
    {"tri_food_a_del", "food_m_a", "food_m_b", "BH", "menuhall_repair_bh"},
};

// Two recipes of school 1 and two menus; the keys read as text and as numbers alike.
const QStringList rows{
    "INSERT INTO food_cookbook_a (id, sid, BH, weekday) VALUES (1,1,'11',1),(2,1,'12',1)",
    "INSERT INTO food_cookbook_b (sid, bh, food) VALUES (1,'11','番茄'),(1,'12','青菜')",
    "INSERT INTO food_m_a (id, BH) VALUES (1,'11'),(2,'12')",
    "INSERT INTO food_m_b (bh, food) VALUES ('11','午餐'),('12','晚餐')",
};

} // namespace

class KeysTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deletesGoThroughAnIndex_data();
    void deletesGoThroughAnIndex();
    void aColumnOfOurNameThatIsNotOursIsNeverUsed_data();
    void aColumnOfOurNameThatIsNotOursIsNeverUsed();
    void marksFollowTheApplicationsUpgrades_data();
    void marksFollowTheApplicationsUpgrades();
    void aMarkThatCannotHoldEveryKeyGoes();
    void anEarlierVersionsMarkIsReplaced();

private:
    // Opens the window and presses its button once, as the user does: whether the run ended with
    // one box.
    bool pressOnce(TRecordingMessageBox &messages);
    // The columns that SELECT * gives of each detail table, as the application sees them.
    QStringList columnsSeen(TAppSession &app);
    // The index the server picks for the trigger's own delete, for the header with this id.
    QString indexOfTheBodysDelete(TAppSession &app, const TTriggerOnKeys &trigger, int id = 1);
    // The application's import of a header and two details under a key of this many digits, in
    // strict mode or not, then its delete of the header: what went wrong, or nothing.
    QString importThenDelete(const TTriggerOnKeys &trigger, int digits, bool strict);
    // Deletes the header with this id in an open transaction in one session, then the other
    // header in another, which gives up after a second of waiting: the server's error number.
    int secondDeleteBesideTheFirst(const TTriggerOnKeys &trigger);

    std::unique_ptr<TestBed> bed;
};

void KeysTest::initTestCase()
{
    setApplicationTitle(QStringLiteral("数据修复工具"));
    VERIFY_NOTHROW(bed = std::make_unique<TestBed>());
    VERIFY_NOTHROW(bed->prepareForTool());
}

void KeysTest::init()
{
    VERIFY_NOTHROW(bed->startServer());
    VERIFY_NOTHROW(bed->resetMenuhall());
}

void KeysTest::cleanup()
{
    VERIFY_NOTHROW(bed->exec(QStringLiteral("DROP DATABASE IF EXISTS menuhall_reload")));
    VERIFY_NOTHROW(bed->resetToolRights());
}

bool KeysTest::pressOnce(TRecordingMessageBox &messages)
{
    TForm1 form(messages, bed->toolSettings());
    form.show();
    return pressAndWaitForTheRun(form) && messages.texts.size() == 1;
}

QStringList KeysTest::columnsSeen(TAppSession &app)
{
    QStringList columns;
    for (const QString &table : detailTables) {
        QSqlQuery query(app.database());
        if (!query.exec(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(table)))
            return {query.lastError().text()};
        for (int i = 0; i < query.record().count(); ++i)
            columns << table + QLatin1Char('.') + query.record().fieldName(i);
    }
    return columns;
}

QString KeysTest::indexOfTheBodysDelete(TAppSession &app, const TTriggerOnKeys &trigger, int id)
{
    const QString body = bed->rows(QStringLiteral(
        "SELECT ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = "
        "'menuhall' AND TRIGGER_NAME = '%1'").arg(trigger.name)).value(0);
    static const QRegularExpression bodyDelete(QStringLiteral("DELETE FROM (\\w+) WHERE (.*?);"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch found = bodyDelete.match(body);
    if (!found.hasMatch())
        return QStringLiteral("no delete in the body: ") + body;
    QSqlQuery query(app.database());
    QStringList variables;
    for (const QString &key : trigger.keys.split(QStringLiteral(", ")))
        variables << QStringLiteral("@old_") + key;
    if (!query.exec(QStringLiteral("SELECT %1 INTO %2 FROM %3 WHERE id = %4")
                        .arg(trigger.keys, variables.join(QStringLiteral(", ")),
                             trigger.headerTable).arg(id))) {
        return query.lastError().text();
    }
    QString condition = found.captured(2);
    condition.replace(QRegularExpression(QStringLiteral("\\bold\\.")), QStringLiteral("@old_"));
    const QString statement =
        QStringLiteral("DELETE FROM %1 WHERE %2").arg(found.captured(1), condition);
    // A server that explains as a tree by default is asked for the table.
    if (!query.exec(QStringLiteral("EXPLAIN FORMAT=TRADITIONAL ") + statement)
        && !query.exec(QStringLiteral("EXPLAIN ") + statement)) {
        return query.lastError().text();
    }
    return query.next() ? query.value(QStringLiteral("key")).toString() : QString();
}

QString KeysTest::importThenDelete(const TTriggerOnKeys &trigger, int digits, bool strict)
{
    TAppSession app(*bed, QStringLiteral("app"));
    const bool cookbook = trigger.headerTable == QLatin1String("food_cookbook_a");
    const QString key = QString(digits - 1, QLatin1Char('9')) + QLatin1Char('1');
    const QString other = QString(digits - 1, QLatin1Char('9')) + QLatin1Char('2');
    const QString details = cookbook ? QStringLiteral("(sid, bh, food) VALUES (1,'%1','番茄'),"
                                                      "(1,'%1','鸡蛋'),(1,'%2','青菜')")
                                     : QStringLiteral("(bh, food) VALUES ('%1','午餐'),"
                                                      "('%1','点心'),('%2','晚餐')");
    const QString headers = cookbook
        ? QStringLiteral("(id, sid, BH, weekday) VALUES (100,1,'%1',1),(101,1,'%2',1)")
        : QStringLiteral("(id, BH) VALUES (100,'%1'),(101,'%2')");
    const QStringList import{
        strict ? QStringLiteral("SET SESSION sql_mode = 'STRICT_ALL_TABLES'")
               : QStringLiteral("SET SESSION sql_mode = ''"),
        QStringLiteral("INSERT INTO %1 %2").arg(trigger.headerTable, headers.arg(key, other)),
        QStringLiteral("INSERT INTO %1 %2").arg(trigger.detailTable, details.arg(key, other))};
    for (const QString &statement : import) {
        if (const int error = app.exec(statement))
            return QStringLiteral("%1: error %2").arg(statement).arg(error);
    }
    if (app.exec(QStringLiteral("ANALYZE TABLE %1").arg(trigger.detailTable)))
        return QStringLiteral("ANALYZE TABLE failed");
    const QString index = indexOfTheBodysDelete(app, trigger, 100);
    if (!index.startsWith(QLatin1String("menuhall_repair_")))
        return QStringLiteral("the body's delete goes through ") + index;
    if (const int error = app.exec(
            QStringLiteral("DELETE FROM %1 WHERE id = 100").arg(trigger.headerTable)))
        return QStringLiteral("the header's delete: error %1").arg(error);
    const QStringList left = bed->rows(
        QStringLiteral("SELECT bh FROM %1 WHERE LENGTH(bh) = %2 ORDER BY id")
            .arg(trigger.detailTable).arg(digits));
    if (left != QStringList{other})
        return QStringLiteral("details left: ") + left.join(QStringLiteral(", "));
    return {};
}

int KeysTest::secondDeleteBesideTheFirst(const TTriggerOnKeys &trigger)
{
    TAppSession first(*bed, QStringLiteral("first"));
    TAppSession second(*bed, QStringLiteral("second"));
    const QString deleteHeader = QStringLiteral("DELETE FROM %1 WHERE id = %2");
    if (first.exec(QStringLiteral("BEGIN"))
        || first.exec(deleteHeader.arg(trigger.headerTable).arg(1))) {
        return -1;
    }
    second.exec(QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1"));
    second.exec(QStringLiteral("BEGIN"));
    const int error = second.exec(deleteHeader.arg(trigger.headerTable).arg(2));
    second.exec(QStringLiteral("ROLLBACK"));
    first.exec(QStringLiteral("ROLLBACK"));
    return error;
}

void KeysTest::deletesGoThroughAnIndex_data()
{
    QTest::addColumn<QStringList>("site");
    // Whether an index on the expressions of the exact comparison serves the bodies; whether
    // invisible generated columns can hold them without the server ever refusing a row the
    // application writes (a lossy conversion warns, which strict mode makes an error).
    QTest::addColumn<bool>("byExpressions");
    QTest::addColumn<bool>("byGeneratedColumns");

    // The key columns' types; a detail type that names no type converts the detail tables.
    const auto keys = [](const QString &headerType, const QString &detailType) {
        QStringList site;
        for (const QString &header : {"food_cookbook_a", "food_m_a"})
            site << QStringLiteral("ALTER TABLE %1 MODIFY BH %2 NULL").arg(header, headerType);
        for (const QString &detail : detailTables) {
            site << (detailType.startsWith(QLatin1String("CONVERT"))
                         ? QStringLiteral("ALTER TABLE %1 %2")
                         : QStringLiteral("ALTER TABLE %1 MODIFY bh %2 NULL"))
                        .arg(detail, detailType);
        }
        return site;
    };
    const QString utf8mb4 = "VARCHAR(32) CHARACTER SET utf8mb4";
    const QString generalCi = "VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci";

    QTest::newRow("utf8mb4_bin details under utf8mb4_general_ci headers")
        << keys(generalCi, "VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin") << true << true;
    QTest::newRow("utf8mb4_unicode_ci details under utf8mb4_general_ci headers")
        << keys(generalCi, "VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci") << true
        << true;
    QTest::newRow("utf8mb3 details under utf8mb4 headers")
        << keys(generalCi, "VARCHAR(32) CHARACTER SET utf8mb3 COLLATE utf8mb3_general_ci") << true
        << true;
    // An upgrade that reached the details and not the headers: utf8mb4 into utf8mb3 loses the
    // characters beyond the first plane.
    QTest::newRow("utf8mb4_unicode_ci details under utf8mb3_general_ci headers")
        << keys("VARCHAR(32) CHARACTER SET utf8mb3 COLLATE utf8mb3_general_ci",
                "VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci")
        << true << false;
    QTest::newRow("utf8mb4 details under gbk headers")
        << keys("VARCHAR(32) CHARACTER SET gbk", utf8mb4) << true << false;
    QTest::newRow("utf8mb4 details under latin1 headers holding GBK bytes")
        << keys("VARCHAR(64) CHARACTER SET latin1", utf8mb4) << true << false;
    // A number equals many texts ('1', '01', '1.0'): nothing of the text's serves that.
    QTest::newRow("text details under number headers") << keys("INT", utf8mb4) << false << false;
    // A table made with the server's own default collation for utf8mb4 (on some servers not
    // the general one) beside headers kept from an earlier server.
    QTest::newRow("details in the server's default utf8mb4 collation, headers general_ci")
        << keys(generalCi, "CONVERT TO CHARACTER SET utf8mb4") << true << true;
}

void KeysTest::deletesGoThroughAnIndex()
{
    QFETCH(QStringList, site);
    QFETCH(bool, byExpressions);
    QFETCH(bool, byGeneratedColumns);
    for (const QString &statement : site + rows)
        VERIFY_NOTHROW(bed->exec(statement));
    // Where the server's default made both keys alike, the plain index serves.
    const bool alike = bed->rows(QStringLiteral(
        "SELECT COUNT(DISTINCT DATA_TYPE, IFNULL(COLLATION_NAME, '')) FROM "
        "information_schema.COLUMNS WHERE TABLE_SCHEMA = 'menuhall' "
        "AND TABLE_NAME IN ('food_m_a', 'food_m_b') AND COLUMN_NAME = 'bh'"))
        == QStringList{"1"};
    const bool indexed = alike
        || (bed->indexesExpressions() ? byExpressions
                                      : bed->indexesInvisibleColumns() && byGeneratedColumns);
    std::optional<TAppSession> app;
    VERIFY_NOTHROW(app.emplace(*bed, QStringLiteral("app")));
    const QStringList columnsBefore = columnsSeen(*app);

    TRecordingMessageBox messages;
    QVERIFY(pressOnce(messages));
    const QString told = messages.texts.first();
    const QStringList ourDetailIndexes = bed->rows(QStringLiteral(
        "SELECT DISTINCT TABLE_NAME, INDEX_NAME FROM information_schema.STATISTICS WHERE "
        "TABLE_SCHEMA = 'menuhall' AND TABLE_NAME IN ('food_cookbook_b', 'food_m_b') AND "
        "INDEX_NAME LIKE 'menuhall_repair%' ORDER BY 1, 2"));
    if (indexed) {
        QCOMPARE(told, repaired);
        // Where the exact index serves, the plain one on the same keys would serve no trigger.
        // It is named after the headers' collation, in whose terms it holds the keys.
        const QString exactIndex = QStringLiteral("menuhall_repair_exact_")
            + bed->rows(QStringLiteral(
                  "SELECT LOWER(COLLATION_NAME) FROM information_schema.COLUMNS WHERE "
                  "TABLE_SCHEMA = 'menuhall' AND TABLE_NAME = 'food_m_a' AND COLUMN_NAME = 'BH'"))
                  .value(0);
        QStringList expected;
        for (const TTriggerOnKeys &trigger : triggers)
            expected << trigger.detailTable + QLatin1Char('|') + (alike ? trigger.plainIndex : exactIndex);
        QCOMPARE(ourDetailIndexes, expected);
        for (int i = 0; i < triggers.size(); ++i) {
            QCOMPARE(QStringLiteral("%1|%2").arg(triggers[i].detailTable,
                                                 indexOfTheBodysDelete(*app, triggers[i])),
                     expected[i]);
            QCOMPARE(secondDeleteBesideTheFirst(triggers[i]), 0);
        }
    } else {
        for (const TTriggerOnKeys &trigger : triggers) {
            const QString cannot =
                QStringLiteral("%1 用不上 %2 的索引").arg(trigger.name, trigger.detailTable);
            QVERIFY2(told.contains(cannot), qPrintable(told));
        }
    }

    // The application's own statements, in strict mode, with a key that no lossy conversion
    // keeps: as before the run.
    QCOMPARE(columnsSeen(*app), columnsBefore);
    QCOMPARE(app->exec(QStringLiteral("SET SESSION sql_mode = 'STRICT_ALL_TABLES'")), 0);
    QCOMPARE(app->exec(QStringLiteral("INSERT INTO food_m_b VALUES (NULL, 'ÿ甲', '点心')")), 0);
    QCOMPARE(app->exec(QStringLiteral(
                 "INSERT INTO food_cookbook_b VALUES (NULL, 1, 'ÿ甲', '米饭')")), 0);
    const QStringList detailsBefore = bed->rows(QStringLiteral(
        "SELECT bh, food FROM food_m_b ORDER BY id"));
    QCOMPARE(app->exec(QStringLiteral("CREATE TABLE saved_m_b AS SELECT * FROM food_m_b")), 0);
    QCOMPARE(app->exec(QStringLiteral("DELETE FROM food_m_b")), 0);
    QCOMPARE(app->exec(QStringLiteral("INSERT INTO food_m_b SELECT * FROM saved_m_b")), 0);
    QCOMPARE(bed->rows(QStringLiteral("SELECT bh, food FROM food_m_b ORDER BY id")), detailsBefore);
    QCOMPARE(app->exec(QStringLiteral("DROP TABLE saved_m_b")), 0);

    // A dump loads into another database as it is, triggers included, and they work there.
    QByteArray dump;
    VERIFY_NOTHROW(dump = bed->runClient(QStringLiteral("mariadb-dump"),
                                         {QStringLiteral("menuhall")}));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("CREATE DATABASE menuhall_reload")));
    // The triggers run there as their definer, the tool's account.
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "GRANT ALL PRIVILEGES ON menuhall_reload.* TO 'tarnwick'@'127.0.0.1'")));
    VERIFY_NOTHROW(
        bed->runClient(QStringLiteral("mariadb"), {QStringLiteral("menuhall_reload")}, dump));
    for (const QString &header : {"food_m_a", "food_cookbook_a"}) {
        VERIFY_NOTHROW(bed->exec(
            QStringLiteral("DELETE FROM menuhall_reload.%1 WHERE id = 1").arg(header)));
    }
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT bh, food FROM menuhall_reload.food_m_b ORDER BY id")),
             (QStringList{"12|晚餐", "ÿ甲|点心"}));
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT bh, food FROM menuhall_reload.food_cookbook_b ORDER BY id")),
             (QStringList{"12|青菜", "ÿ甲|米饭"}));
}

// A plain column under the name of our exact key (an interrupted earlier run, a copy of the table
// made by a program that writes generated columns as plain ones, a technician) holds whatever
// it holds: the trigger never compares with it, and a header's delete takes exactly its own
// details.
void KeysTest::aColumnOfOurNameThatIsNotOursIsNeverUsed_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("namesOurMark"); // the name our generated column would have now
    QTest::newRow("the name an earlier version used") << "menuhall_repair_exact_bh" << false;
    QTest::newRow("the name of our mark") << "menuhall_repair_bh_as_utf8mb4_general_ci" << true;
}

void KeysTest::aColumnOfOurNameThatIsNotOursIsNeverUsed()
{
    QFETCH(QString, column);
    QFETCH(bool, namesOurMark);
    const QString generalCi = "VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci NULL";
    const QString unicodeCi = "VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci NULL";
    for (const QString &statement : QStringList{
             "ALTER TABLE food_cookbook_a MODIFY BH " + generalCi,
             "ALTER TABLE food_cookbook_b MODIFY bh " + unicodeCi,
             "ALTER TABLE food_cookbook_b ADD " + column + " " + generalCi,
             "INSERT INTO food_cookbook_a (id, sid, BH, weekday) VALUES (1,1,'CB001',1),(2,1,'CB002',1)",
             // Stale: each detail names the other recipe.
             "INSERT INTO food_cookbook_b (sid, bh, food, " + column + ") VALUES"
             " (1,'CB001','番茄','CB002'),(1,'CB001','鸡蛋','CB002'),(1,'CB002','青菜','CB001')"}) {
        VERIFY_NOTHROW(bed->exec(statement));
    }

    TRecordingMessageBox messages;
    QVERIFY(pressOnce(messages));
    const QString body = bed->rows(QStringLiteral(
        "SELECT ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = "
        "'menuhall' AND TRIGGER_NAME = 'tri_food_cookbook_a_del'")).value(0);
    QVERIFY2(!body.isEmpty() && !body.contains(column),
             qPrintable(body + QStringLiteral(" / ") + messages.texts.first()));
    // The site's column is left as it was, and where it takes the name of ours, the box says so
    // in the detail.
    QCOMPARE(bed->rows(QStringLiteral("SELECT %1 FROM food_cookbook_b ORDER BY id").arg(column)),
             (QStringList{"CB002", "CB002", "CB001"}));
    if (namesOurMark && !bed->indexesExpressions() && bed->indexesInvisibleColumns()) {
        QVERIFY2(messages.details.first().contains(
                     QStringLiteral("已有名为 %1 的列或索引，但与本工具建的不同").arg(column)),
                 qPrintable(messages.details.first()));
        // Told once, with its true cause.
        QVERIFY2(!messages.details.first().contains(QStringLiteral("用不上")),
                 qPrintable(messages.details.first()));
    }

    TAppSession app(*bed, QStringLiteral("app"));
    QCOMPARE(app.exec(QStringLiteral("DELETE FROM food_cookbook_a WHERE id = 2")), 0);
    QCOMPARE(bed->rows(QStringLiteral("SELECT bh, food FROM food_cookbook_b ORDER BY id")),
             (QStringList{"CB001|番茄", "CB001|鸡蛋"}));
}

// The application's upgrades after a press widen its keys, change their collation, convert and
// rebuild its tables: each statement works, and afterwards its imports, in strict mode or not,
// and its deletes work as before, through an index, taking exactly the details of the header
// deleted; so again after the next press, which brings what the tool made up to the keys as
// they are then.
void KeysTest::marksFollowTheApplicationsUpgrades_data()
{
    QTest::addColumn<QStringList>("upgrade");
    QTest::addColumn<int>("digits"); // of the keys imported afterwards
    QTest::addColumn<bool>("strict");

    const auto keys = [](const QString &type) {
        return QStringList{
            "ALTER TABLE food_cookbook_a MODIFY BH " + type + " COLLATE utf8mb4_general_ci NULL",
            "ALTER TABLE food_m_a MODIFY BH " + type + " COLLATE utf8mb4_general_ci NULL",
            "ALTER TABLE food_cookbook_b MODIFY bh " + type + " COLLATE utf8mb4_unicode_ci NULL",
            "ALTER TABLE food_m_b MODIFY bh " + type + " COLLATE utf8mb4_unicode_ci NULL"};
    };
    const QString utf8mb4 = "VARCHAR(%1) CHARACTER SET utf8mb4";
    const QStringList headersInUnicodeCi{
        "ALTER TABLE food_cookbook_a MODIFY BH VARCHAR(32) CHARACTER SET utf8mb4 "
        "COLLATE utf8mb4_unicode_ci NULL",
        "ALTER TABLE food_m_a MODIFY BH VARCHAR(32) CHARACTER SET utf8mb4 "
        "COLLATE utf8mb4_unicode_ci NULL"};
    const QStringList headersInUnicode520Ci{
        "ALTER TABLE food_cookbook_a MODIFY BH VARCHAR(32) CHARACTER SET utf8mb4 "
        "COLLATE utf8mb4_unicode_520_ci NULL",
        "ALTER TABLE food_m_a MODIFY BH VARCHAR(32) CHARACTER SET utf8mb4 "
        "COLLATE utf8mb4_unicode_520_ci NULL"};
    const QStringList detailsConverted{
        "ALTER TABLE food_cookbook_b CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci",
        "ALTER TABLE food_m_b CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci"};
    const QStringList rebuilt{"ALTER TABLE food_cookbook_b FORCE", "ALTER TABLE food_m_b FORCE"};
    struct Case
    {
        const char *name;
        QStringList upgrade;
        int digits;
    };
    const std::vector<Case> cases{
        {"keys widened to 64", keys(utf8mb4.arg(64)), 64},
        {"keys widened to 255", keys(utf8mb4.arg(255)), 200},
        {"headers in the details' collation", headersInUnicodeCi, 32},
        // The next press marks the keys in the new terms beside the old marks.
        {"headers in a third collation", headersInUnicode520Ci, 32},
        {"details converted", detailsConverted, 32},
        {"details rebuilt", rebuilt, 32},
        {"an upgrade in five steps",
         QStringList{"ALTER TABLE food_m_b ADD COLUMN note VARCHAR(16) NULL"}
             + keys(utf8mb4.arg(255)) + QStringList{"ALTER TABLE food_m_b MODIFY bh VARCHAR(255) "
                                                   "CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL"}
             + detailsConverted + rebuilt,
         200},
    };
    for (const Case &c : cases) {
        for (const bool strict : {true, false}) {
            QTest::addRow("%s, %s", c.name, strict ? "strict" : "not strict")
                << c.upgrade << c.digits << strict;
        }
    }
}

void KeysTest::marksFollowTheApplicationsUpgrades()
{
    QFETCH(QStringList, upgrade);
    QFETCH(int, digits);
    QFETCH(bool, strict);
    const QString type = "VARCHAR(32) CHARACTER SET utf8mb4 COLLATE ";
    for (const QString &statement : QStringList{
             "ALTER TABLE food_cookbook_a MODIFY BH " + type + "utf8mb4_general_ci NULL",
             "ALTER TABLE food_m_a MODIFY BH " + type + "utf8mb4_general_ci NULL",
             "ALTER TABLE food_cookbook_b MODIFY bh " + type + "utf8mb4_unicode_ci NULL",
             "ALTER TABLE food_m_b MODIFY bh " + type + "utf8mb4_unicode_ci NULL"} + rows) {
        VERIFY_NOTHROW(bed->exec(statement));
    }
    // Other recipes' and menus' details, enough for the server to prefer an index to a scan.
    for (const TTriggerOnKeys &trigger : triggers) {
        const bool cookbook = trigger.headerTable == QLatin1String("food_cookbook_a");
        VERIFY_NOTHROW(bed->exec(QStringLiteral(
            "INSERT INTO %1 (%2bh, food) WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 "
            "FROM n WHERE i < 300) SELECT %3CONCAT('X', i), '菜' FROM n")
            .arg(trigger.detailTable, cookbook ? "sid, " : "", cookbook ? "1, " : "")));
    }
    const bool marked = bed->indexesExpressions() || bed->indexesInvisibleColumns();
    for (int press = 1; press <= 2; ++press) {
        TRecordingMessageBox messages;
        QVERIFY(pressOnce(messages));
        if (!marked)
            QSKIP("this server keeps no index on the keys as the headers compare them");
        // The second press finds everything in order, or brings what the upgrade changed up to it.
        QVERIFY2(messages.texts.first().startsWith(repaired)
                     || (press == 2 && messages.texts.first() == nothingToDo),
                 qPrintable(messages.texts.first()));
        if (press == 1) {
            for (const QString &statement : upgrade)
                VERIFY_NOTHROW(bed->exec(statement));
        }
        // After the second press only the marks the bodies use are left.
        if (press == 2) {
            for (const QString &table : detailTables) {
                const QStringList exact = bed->rows(QStringLiteral(
                    "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE "
                    "TABLE_SCHEMA = 'menuhall' AND TABLE_NAME = '%1' AND INDEX_NAME LIKE "
                    "'menuhall\\_repair\\_exact%'").arg(table));
                QVERIFY2(exact.size() <= 1, qPrintable(exact.join(QStringLiteral(", "))));
                const QStringList marks = bed->rows(QStringLiteral(
                    "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                    "'menuhall' AND TABLE_NAME = '%1' AND COLUMN_NAME LIKE 'menuhall\\_repair\\_%'")
                    .arg(table));
                QVERIFY2(marks.size() <= 1, qPrintable(marks.join(QStringLiteral(", "))));
            }
        }
        for (const TTriggerOnKeys &trigger : triggers) {
            const QString failure = importThenDelete(trigger, digits, strict);
            QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("after press %1, %2: %3")
                                                       .arg(press).arg(trigger.name, failure)));
            VERIFY_NOTHROW(bed->exec(QStringLiteral("DELETE FROM %1 WHERE id >= 100")
                                         .arg(trigger.headerTable)));
            VERIFY_NOTHROW(bed->exec(QStringLiteral("DELETE FROM %1 WHERE LENGTH(bh) = %2")
                                         .arg(trigger.detailTable).arg(digits)));
        }
    }
}

// The application converts the details into a character set that does not go into the headers'
// losslessly (gbk's user-defined characters have none in Unicode): a generated column of ours would
// now refuse such a row in strict mode. The next press makes the trigger compare without it and
// drops it; the application's rows go in, and its deletes take exactly their details.
void KeysTest::aMarkThatCannotHoldEveryKeyGoes()
{
    const QString type = "VARCHAR(32) CHARACTER SET utf8mb4 COLLATE ";
    for (const QString &statement : QStringList{
             "ALTER TABLE food_m_a MODIFY BH " + type + "utf8mb4_general_ci NULL",
             "ALTER TABLE food_m_b MODIFY bh " + type + "utf8mb4_unicode_ci NULL"} + rows) {
        VERIFY_NOTHROW(bed->exec(statement));
    }
    for (int press = 1; press <= 2; ++press) {
        TRecordingMessageBox messages;
        QVERIFY(pressOnce(messages));
        if (press == 1)
            VERIFY_NOTHROW(bed->exec(QStringLiteral("ALTER TABLE food_m_b CONVERT TO CHARACTER SET gbk")));
    }
    const QStringList marks = bed->rows(QStringLiteral(
        "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'menuhall' AND "
        "TABLE_NAME = 'food_m_b' AND COLUMN_NAME LIKE 'menuhall\\_repair\\_%'"));
    QCOMPARE(marks, QStringList());
    TAppSession app(*bed, QStringLiteral("app"));
    QCOMPARE(app.exec(QStringLiteral("SET SESSION sql_mode = 'STRICT_ALL_TABLES'")), 0);
    QCOMPARE(app.exec(QStringLiteral("INSERT INTO food_m_b (bh, food) VALUES ('12', _gbk x'AAA1'), "
                                     "(_gbk x'AAA1', '夜宵')")), 0);
    QCOMPARE(app.exec(QStringLiteral("DELETE FROM food_m_a WHERE id = 1")), 0);
    QCOMPARE(bed->rows(QStringLiteral("SELECT bh FROM food_m_b ORDER BY id")).size(), 3);
    QCOMPARE(bed->rows(QStringLiteral("SELECT COUNT(*) FROM food_m_b WHERE bh = '11'")),
             QStringList{"0"});
}

// An earlier version's mark (the key converted into a column or an expression as wide as the key
// was) under its trigger: the press makes the present mark, brings the trigger to it without a
// moment when none is there, and drops the old mark once no body uses it.
void KeysTest::anEarlierVersionsMarkIsReplaced()
{
    if (!bed->indexesExpressions() && !bed->indexesInvisibleColumns())
        QSKIP("this server keeps no index on the keys as the headers compare them");
    const QString type = "VARCHAR(32) CHARACTER SET utf8mb4 COLLATE ";
    QStringList site{"ALTER TABLE food_m_a MODIFY BH " + type + "utf8mb4_general_ci NULL",
                     "ALTER TABLE food_m_b MODIFY bh " + type + "utf8mb4_unicode_ci NULL"};
    const QString earlierBody = "CREATE TRIGGER tri_food_a_del BEFORE DELETE ON food_m_a FOR EACH ROW "
                                "BEGIN  delete from food_m_b where %1 = old.BH; END";
    if (bed->indexesExpressions()) {
        site << "ALTER TABLE food_m_b ADD INDEX menuhall_repair_exact ((bh COLLATE utf8mb4_general_ci))"
             << earlierBody.arg("(bh COLLATE utf8mb4_general_ci)");
    } else {
        site << "ALTER TABLE food_m_b ADD COLUMN menuhall_repair_exact_bh " + type
                    + "utf8mb4_general_ci AS (bh COLLATE utf8mb4_general_ci) VIRTUAL INVISIBLE"
             << "ALTER TABLE food_m_b ADD INDEX menuhall_repair_exact (menuhall_repair_exact_bh)"
             << earlierBody.arg("menuhall_repair_exact_bh");
    }
    for (const QString &statement : site + rows)
        VERIFY_NOTHROW(bed->exec(statement));

    TRecordingMessageBox messages;
    QVERIFY(pressOnce(messages));
    QVERIFY2(messages.texts.first().startsWith(repaired), qPrintable(messages.texts.first()));
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA "
                 "= 'menuhall' AND TABLE_NAME = 'food_m_b' AND INDEX_NAME LIKE 'menuhall%'")),
             QStringList{"menuhall_repair_exact_utf8mb4_general_ci"});
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                 "'menuhall' AND TABLE_NAME = 'food_m_b' AND COLUMN_NAME = 'menuhall_repair_exact_bh'")),
             QStringList());
    TAppSession app(*bed, QStringLiteral("app"));
    QCOMPARE(indexOfTheBodysDelete(app, triggers[1]), QStringLiteral("menuhall_repair_exact_utf8mb4_general_ci"));
    QCOMPARE(app.exec(QStringLiteral("DELETE FROM food_m_a WHERE id = 1")), 0);
    QCOMPARE(bed->rows(QStringLiteral("SELECT bh, food FROM food_m_b ORDER BY id")),
             QStringList{"12|晚餐"});
}

QTEST_MAIN(KeysTest)
#include "tst_keys.moc"
