// The repair run against the real server: which triggers it creates or replaces, which recipe
// rows it removes, that it never takes the details of a recipe that stays, that the
// application's own deletes work afterwards on every kind of site, and how it fails.

#include "Unit1.h"
#include "application.h"
#include "connection.h"
#include "formdriver.h"
#include "indexes.h"
#include "servertraits.h"
#include "testbed.h"
#include "triggers.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <optional>
#include <thread>

namespace {

const QString repaired = QStringLiteral("矫正成功");
const QString nothingToRepair = QStringLiteral("正常无需矫正");
const QString notConnected = QStringLiteral("数据库联接失败,请检查..");
const QString notAllDone = QStringLiteral("矫正没有全部完成：");

const QString cookbookTriggerName = QStringLiteral("tri_food_cookbook_a_del");
const QString menuTriggerName = QStringLiteral("tri_food_a_del");

// The cookbook trigger as the meal-planning system's own fix once shipped it: it takes the
// details of every header deleted, even of a duplicate whose twin stays.
const QString cascadingCookbookTrigger = QStringLiteral(
    "CREATE TRIGGER %1 AFTER DELETE ON food_cookbook_a FOR EACH ROW BEGIN  delete from "
    "food_cookbook_b  where bh = old.BH and sid=old.sid ; END");
// As the previous version of this program created it.
const QString previousCookbookTrigger = QStringLiteral(
    "CREATE TRIGGER tri_food_cookbook_a_del AFTER DELETE ON food_cookbook_a FOR EACH ROW BEGIN  "
    "delete from food_cookbook_b  where bh = old.BH and sid=old.sid and not exists (select 1 "
    "from food_cookbook_a where BH = old.BH and sid = old.sid) ; END");
// As the version before that created it: quiet in any session that set the switch.
const QString quietAnywhereCookbookTrigger = QStringLiteral(
    "CREATE TRIGGER tri_food_cookbook_a_del AFTER DELETE ON food_cookbook_a FOR EACH ROW BEGIN IF "
    "@menuhall_repair_removing_duplicates IS NULL THEN IF NOT EXISTS (SELECT 1 FROM "
    "food_cookbook_a WHERE BH = old.BH AND sid = old.sid) THEN DELETE FROM food_cookbook_b WHERE "
    "bh = old.BH AND sid = old.sid; END IF; END IF; END");
// As this program creates it now.
const QString currentCookbookTrigger = QStringLiteral(
    "CREATE TRIGGER tri_food_cookbook_a_del AFTER DELETE ON food_cookbook_a FOR EACH ROW BEGIN IF "
    "NOT (@menuhall_repair_removing_duplicates <=> CONNECTION_ID()) THEN IF NOT EXISTS (SELECT 1 "
    "FROM food_cookbook_a WHERE BH = old.BH AND sid = old.sid) THEN DELETE FROM food_cookbook_b "
    "WHERE bh = old.BH AND sid = old.sid; END IF; END IF; END");
const QString menuTriggerDefinition = QStringLiteral(
    "CREATE TRIGGER tri_food_a_del BEFORE DELETE ON food_m_a FOR EACH ROW BEGIN  delete from "
    "food_m_b where bh = old.BH; END");

// Our cookbook trigger's present form for the BEFORE timing, under its swap name.
QString spareInTheOtherTiming()
{
    const TDeleteTrigger &trigger = cookbookTrigger();
    return QStringLiteral("CREATE TRIGGER %1 BEFORE DELETE ON food_cookbook_a FOR EACH ROW ")
               .arg(trigger.swapName())
        + trigger.otherTimingBody(QStringLiteral("bh = old.BH AND sid = old.sid"),
                                  QStringLiteral("id"));
}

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

const QStringList bothTriggers{menuTriggerName, cookbookTriggerName};

// What the meal-planning application sees when it deletes after a run.
struct AppDeletes
{
    bool duplicateKeepsDetails = false; // one of two (1, A) headers goes; its twin's details stay
    bool lastTakesDetails = false;      // the last (1, A) header goes and takes its details
    bool menuTakesRows = false;         // menu M1 goes and takes its rows
};

// Why what the user was told is not one box naming every part; empty when it is.
QString untoldParts(const QStringList &told, const QStringList &parts)
{
    if (told.size() != 1)
        return QStringLiteral("%1 boxes: ").arg(told.size()) + told.join(QStringLiteral(" / "));
    QStringList missing;
    for (const QString &part : parts) {
        if (!told.first().contains(part))
            missing << part;
    }
    return missing.isEmpty() ? QString()
                             : missing.join(QStringLiteral(", ")) + " not in: " + told.first();
}

} // namespace

// How a box's case comes about, beside the site's statements.
enum class TBoxCase {
    asLoaded,       // the site alone
    rowsHeld,       // another program holds the recipe headers' rows
    accountInUse,   // another program has a session of the tool's account
    wrongPassword,  // the tool has a password the server refuses
    cutWhileWaiting // the tool's session is killed while it waits for a lock
};

// The face a clerk reads: what happened and the way forward, in plain words and a few sentences,
// each said once. The place of the password is the one name it may hold, on a line of its own.
QString faceFault(const QString &face, const QString &wayForward)
{
    if (!face.startsWith(QStringLiteral("矫正没有全部完成：")))
        return QStringLiteral("not the face of a run that fell short");
    if (!face.contains(wayForward))
        return QStringLiteral("no \"%1\"").arg(wayForward);
    QStringList lines = face.split(QLatin1Char('\n'));
    lines.removeAll(QStringLiteral("MENUHALL_DB_PASSWORD"));
    lines.removeAll(QStringLiteral("menuhall/tarnwick"));
    const QString plain = lines.join(QString());
    if (plain.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
        return QStringLiteral("a name or English");
    if (plain.size() > 120)
        return QStringLiteral("%1 characters").arg(plain.size());
    QStringList said;
    for (const QString &clause : plain.split(QRegularExpression(QStringLiteral("[：。；]")),
                                             Qt::SkipEmptyParts)) {
        if (said.contains(clause))
            return QStringLiteral("\"%1\" twice").arg(clause);
        said << clause;
    }
    return {};
}

Q_DECLARE_METATYPE(AppDeletes)
Q_DECLARE_METATYPE(TBoxCase)

class RepairTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void triggerStates_data();
    void triggerStates();
    void siteShapes_data();
    void siteShapes();
    void addsTheIndexesTheTriggersNeed_data();
    void addsTheIndexesTheTriggersNeed();
    void replacesWithoutAGap_data();
    void replacesWithoutAGap();
    void theOtherTimingsFormWorksAlone();
    void probesWithoutExplainOnOldServers_data();
    void probesWithoutExplainOnOldServers();
    void triggersTakeExactlyTheirHeadersDetails_data();
    void triggersTakeExactlyTheirHeadersDetails();
    void removesTheSameRowsAsTheSelfJoin_data();
    void removesTheSameRowsAsTheSelfJoin();
    void aLateStepStopsOnlyTheRestOfTheRemoval_data();
    void aLateStepStopsOnlyTheRestOfTheRemoval();
    void theApplicationsLockingDeletesNeverDeadlock_data();
    void theApplicationsLockingDeletesNeverDeadlock();
    void judgesEachGroupAsItIsWhenItsStepRuns_data();
    void judgesEachGroupAsItIsWhenItsStepRuns();
    void trialsLeaveNoTrace_data();
    void trialsLeaveNoTrace();
    void keepsItsOwnSqlMode_data();
    void keepsItsOwnSqlMode();
    void withoutOnlineBuildsOnlySmallTablesGetTheirIndex_data();
    void withoutOnlineBuildsOnlySmallTablesGetTheirIndex();
    void anExactIndexOnlyOnSmallTables_data();
    void anExactIndexOnlyOnSmallTables();
    void aServerWithoutItsGrantTablesGetsNoTrigger();
    void rightsThroughARoleCount_data();
    void rightsThroughARoleCount();
    void closedConnectionWarnsThenCompletes();
    void sessionLostWhileIdle_data();
    void sessionLostWhileIdle();
    void anotherSessionsLockFailsOnlyItsParts_data();
    void anotherSessionsLockFailsOnlyItsParts();
    void anotherCopyCreatesTheTriggerFirst();
    void boxesTellTheClerkWhatToDo_data();
    void boxesTellTheClerkWhatToDo();

private:
    void loadRecipes(const QString &headers);
    // The recipes with their duplicates, then the site's own statements.
    void loadSite(const QStringList &site);
    QStringList headers() { return bed->rows(QStringLiteral(
        "SELECT sid, BH, weekday FROM food_cookbook_a ORDER BY sid, BH, weekday")); }
    QStringList details() { return bed->rows(QStringLiteral(
        "SELECT sid, bh, food FROM food_cookbook_b ORDER BY sid, bh, id")); }
    QStringList menus() { return bed->rows(QStringLiteral(
        "SELECT BH FROM food_m_a ORDER BY BH")); }
    QStringList menuDetails() { return bed->rows(QStringLiteral(
        "SELECT bh, food FROM food_m_b ORDER BY bh")); }
    QStringList triggerDefinitions() { return bed->rows(QStringLiteral(
        "SELECT TRIGGER_NAME, ACTION_TIMING, EVENT_OBJECT_TABLE, ACTION_STATEMENT "
        "FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'menuhall' ORDER BY 1")); }
    bool tableExists(const QString &table);
    // The indexes the run adds, as an earlier run has left them.
    void addOurIndexes();
    // Recipes (1, R1000) to (1, R3999), each a header of weekday 2 with a duplicate of weekday 1,
    // so that a recipe of school 2 comes in a later step of the removal.
    void addRecipesBeforeLate();
    // Rows of as many menus on food_m_b, with the statistics that tell how many there are.
    void addMenuRows(int rows);
    // Deletes as the application does, as the administrator, and tells what the deletes did.
    AppDeletes deleteAsTheApplication();
    // Runs the site's statements, then settles the cookbook trigger alone as a server of this
    // version would, on the tool's own connection.
    TPartOutcome settleCookbookTrigger(const QStringList &site, const QString &version);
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
    VERIFY_NOTHROW(bed->restoreUsualServer());
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "SET GLOBAL read_only = 0, init_connect = '', autocommit = 1, sql_safe_updates = 0, "
        "sql_select_limit = DEFAULT, wait_timeout = DEFAULT, sql_mode = DEFAULT, "
        "lc_messages = DEFAULT")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("DROP DATABASE IF EXISTS menuhall_copy")));
    VERIFY_NOTHROW(bed->resetToolRights());
}

void RepairTest::loadRecipes(const QString &headers)
{
    bed->exec(QStringLiteral("INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES ") + headers);
    bed->exec(QStringLiteral("INSERT INTO food_cookbook_b (sid, bh, food) VALUES "
                             "(1,'A','番茄'),(1,'A','鸡蛋'),(1,'B','青菜'),(2,'A','鸡腿')"));
    bed->exec(QStringLiteral("INSERT INTO food_m_a (BH) VALUES ('M1'),('M2')"));
    bed->exec(QStringLiteral("INSERT INTO food_m_b (bh, food) VALUES ('M1','午餐'),('M2','晚餐')"));
}

void RepairTest::loadSite(const QStringList &site)
{
    loadRecipes(headersWithDuplicates);
    for (const QString &statement : site)
        bed->exec(statement);
}

void RepairTest::addOurIndexes()
{
    bed->exec(QStringLiteral(
        "ALTER TABLE food_cookbook_a ADD INDEX menuhall_repair_sid_bh (sid, BH, weekday)"));
    bed->exec(QStringLiteral("ALTER TABLE food_cookbook_b ADD INDEX menuhall_repair_sid_bh (sid, bh)"));
    bed->exec(QStringLiteral("ALTER TABLE food_m_b ADD INDEX menuhall_repair_bh (bh)"));
}

void RepairTest::addRecipesBeforeLate()
{
    bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday) SELECT 1, CONCAT('R', seq), w "
        "FROM %1 numbers, (SELECT 1 AS w UNION ALL SELECT 2) weekdays")
        .arg(TestBed::sequence(1000, 3999)));
}

void RepairTest::addMenuRows(int rows)
{
    bed->exec(QStringLiteral(
        "INSERT INTO food_m_b (bh, food) SELECT CONCAT('M', seq), '饭' FROM %1 numbers")
        .arg(TestBed::sequence(1, rows)));
    bed->exec(QStringLiteral("ANALYZE TABLE food_m_b"));
}

bool RepairTest::tableExists(const QString &table)
{
    return !bed->rows(QStringLiteral("SELECT 1 FROM information_schema.TABLES WHERE "
                                     "TABLE_SCHEMA = 'menuhall' AND TABLE_NAME = '%1'")
                          .arg(table))
                .isEmpty();
}

AppDeletes RepairTest::deleteAsTheApplication()
{
    const auto recipeDetails = [this] {
        return bed->rows(QStringLiteral(
            "SELECT COUNT(*) FROM food_cookbook_b WHERE sid = 1 AND bh = 'A'")).first().toInt();
    };
    AppDeletes seen;
    const bool haveDetails = tableExists(QStringLiteral("food_cookbook_b"));
    const int detailsBefore = haveDetails ? recipeDetails() : 0;
    // The switch that quiets our cookbook trigger, as another session's run would set it: it
    // quiets nothing here.
    bed->exec(QStringLiteral("SET @menuhall_repair_removing_duplicates = CONNECTION_ID() + 1"));
    const auto unset = qScopeGuard([this] {
        bed->exec(QStringLiteral("SET @menuhall_repair_removing_duplicates = NULL"));
    });
    bed->exec(QStringLiteral("DELETE FROM food_cookbook_a WHERE sid = 1 AND BH = 'A' LIMIT 1"));
    seen.duplicateKeepsDetails = haveDetails && recipeDetails() == detailsBefore;
    bed->exec(QStringLiteral("DELETE FROM food_cookbook_a WHERE sid = 1 AND BH = 'A'"));
    seen.lastTakesDetails = haveDetails && recipeDetails() == 0;

    if (tableExists(QStringLiteral("food_m_a"))) {
        bed->exec(QStringLiteral("DELETE FROM food_m_a WHERE BH = 'M1'"));
        seen.menuTakesRows = tableExists(QStringLiteral("food_m_b"))
            && bed->rows(QStringLiteral("SELECT bh FROM food_m_b WHERE bh = 'M1'")).isEmpty();
    }
    return seen;
}

TPartOutcome RepairTest::settleCookbookTrigger(const QStringList &site, const QString &version)
{
    for (const QString &statement : site)
        bed->exec(statement);
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    return form.onConnectionThread([&form, &version] {
        return settleTrigger(*form.m, cookbookTrigger(), TServerTraits::fromVersion(version));
    });
}

QStringList RepairTest::press(TForm1 &form, TRecordingMessageBox &messages)
{
    messages.clear();
    if (!pressAndWaitForTheRun(form))
        messages.texts << QStringLiteral("(the run did not end)");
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
        VERIFY_NOTHROW(bed->exec(currentCookbookTrigger));
    if (menuTriggerThere)
        VERIFY_NOTHROW(bed->exec(menuTriggerDefinition));
    if (cookbookTriggerThere && menuTriggerThere)
        VERIFY_NOTHROW(addOurIndexes());
    if (triggersInAnotherDatabase) {
        // A backup copy with the triggers, visible to the tool's account.
        VERIFY_NOTHROW(bed->exec(QStringLiteral("CREATE DATABASE menuhall_copy")));
        VERIFY_NOTHROW(bed->exec(QStringLiteral(
            "GRANT ALL PRIVILEGES ON menuhall_copy.* TO 'tarnwick'@'127.0.0.1'")));
        for (const char *table : {"food_cookbook_a", "food_cookbook_b", "food_m_a", "food_m_b"})
            VERIFY_NOTHROW(bed->exec(
                QStringLiteral("CREATE TABLE menuhall_copy.%1 LIKE menuhall.%1").arg(table)));
        VERIFY_NOTHROW(bed->exec(QStringLiteral("USE menuhall_copy")));
        VERIFY_NOTHROW(bed->exec(currentCookbookTrigger));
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
    QCOMPARE(bed->menuhallTriggers(), bothTriggers);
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
    const QStringList definitions = triggerDefinitions();
    QCOMPARE(press(form, messages), QStringList{nothingToRepair});
    QCOMPARE(triggerDefinitions(), definitions);
    QCOMPARE(headers(), duplicates ? headersAfterRepair : headersUntouchedWithoutDuplicates);
    QCOMPARE(details(), allDetails);
}

void RepairTest::siteShapes_data()
{
    QTest::addColumn<QString>("serverOptions");
    QTest::addColumn<QStringList>("site");
    QTest::addColumn<QStringList>("told");       // the message, or what it must say
    QTest::addColumn<bool>("duplicatesRemoved");
    QTest::addColumn<QStringList>("triggersAfter");
    QTest::addColumn<AppDeletes>("app");

    const auto convert = [](const QStringList &tables, const QString &charset) {
        QStringList statements;
        for (const QString &table : tables)
            statements << QStringLiteral("ALTER TABLE %1 CONVERT TO CHARACTER SET %2")
                              .arg(table, charset);
        return statements;
    };
    const QStringList headerTables{"food_cookbook_a", "food_m_a"};
    const QStringList detailTables{"food_cookbook_b", "food_m_b"};
    const QStringList allTables = headerTables + detailTables;
    QStringList myisam;
    for (const QString &table : allTables)
        myisam << QStringLiteral("ALTER TABLE %1 ENGINE=MyISAM").arg(table);
    const QString firstFixTrigger = cascadingCookbookTrigger.arg(cookbookTriggerName);
    const QString otherCascadingTrigger = cascadingCookbookTrigger.arg("other_del");
    const QString noTriggerRight = "REVOKE TRIGGER ON menuhall.* FROM 'tarnwick'@'127.0.0.1'";
    // A server that logs by default (MySQL) is the test bed's trusting the tool's account to
    // create triggers there; the others are given a binary log.
    const QString binaryLog = bed->logsBinary() ? "--log-bin-trust-function-creators=0"
                                                : "--log-bin=testbed-bin";

    const AppDeletes repairedSite{true, true, true};
    const AppDeletes noCascades{true, false, false};

    // Where the detail keys compare otherwise than the headers' and no comparison in the
    // details' terms finds all that the exact one does, the triggers still take exactly their
    // details, through an index on the keys as the exact comparison converts them: on the
    // expressions where the server indexes them, else on invisible generated columns where
    // computing them loses nothing (a lossy conversion would fail the application's inserts in
    // strict mode). Elsewhere the run says that the application's deletes cannot use the index.
    const QStringList withoutTheirIndex{
        notAllDone, "创建了触发器 tri_food_cookbook_a_del", "创建了触发器 tri_food_a_del",
        "tri_food_cookbook_a_del 用不上 food_cookbook_b 的索引", "tri_food_a_del 用不上 food_m_b 的索引"};
    const auto throughAnIndex = [&](bool conversionLosesNothing) {
        return bed->indexesExpressions()
                || (conversionLosesNothing && bed->indexesInvisibleColumns())
            ? QStringList{repaired}
            : withoutTheirIndex;
    };

    QTest::newRow("plain site") << "" << QStringList() << QStringList{repaired} << true
                                << bothTriggers << repairedSite;
    QTest::newRow("details in another collation than their headers") << ""
        << convert(detailTables, "utf8mb4 COLLATE utf8mb4_unicode_ci") << throughAnIndex(true)
        << true << bothTriggers << repairedSite;
    QTest::newRow("gbk on all four tables") << "" << convert(allTables, "gbk")
        << QStringList{repaired} << true << bothTriggers << repairedSite;
    QTest::newRow("headers in gbk, details in utf8mb4") << "" << convert(headerTables, "gbk")
        << throughAnIndex(false) << true << bothTriggers << repairedSite;
    QTest::newRow("headers in latin1, details in gbk: details compared as latin1")
        << "" << convert(headerTables, "latin1") + convert(detailTables, "gbk")
        << throughAnIndex(false) << true << bothTriggers << repairedSite;
    QTest::newRow("headers in utf8mb4, details in utf8mb3") << ""
        << convert(detailTables, "utf8mb3") << throughAnIndex(true) << true << bothTriggers
        << repairedSite;
    QTest::newRow("headers in latin1_bin, details in gbk") << ""
        << convert(headerTables, "latin1 COLLATE latin1_bin") + convert(detailTables, "gbk")
        << QStringList{repaired} << true << bothTriggers << repairedSite;
    QTest::newRow("all four MyISAM") << "" << myisam << QStringList{repaired} << true
                                     << bothTriggers << repairedSite;
    // MariaDB counts each deleted row of a partitioned table twice; nothing else can go with a
    // header there, since no foreign key reaches a partitioned table.
    QTest::newRow("headers partitioned by HASH") << ""
        << QStringList{"ALTER TABLE food_cookbook_a PARTITION BY HASH (id) PARTITIONS 4"}
        << QStringList{repaired} << true << bothTriggers << repairedSite;
    // '周二' sorts after '周三', '10' before '9': which header is the later copy is unknown.
    QTest::newRow("weekday kept as text") << ""
        << QStringList{"ALTER TABLE food_cookbook_a MODIFY weekday VARCHAR(8) NULL"}
        << QStringList{notAllDone, "创建了触发器 tri_food_cookbook_a_del", "创建了触发器 tri_food_a_del",
                       "重复的食谱记录没有删除", "weekday 列不是数字（varchar）"}
        << false << bothTriggers << repairedSite;
    // The server's text in Chinese, from the trial of the menu trigger, whose statement takes
    // bound values: shown as the server wrote it.
    QTest::newRow("a site trigger refuses menu rows' deletes in Chinese") << ""
        << QStringList{"CREATE TRIGGER menu_rows_guard BEFORE DELETE ON food_m_b FOR EACH ROW "
                       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '菜单明细不允许删除'"}
        << QStringList{notAllDone, "tri_food_a_del 没有创建", "菜单明细不允许删除"}
        << true << QStringList{"menu_rows_guard", cookbookTriggerName}
        << AppDeletes{true, true, false};
    // A weekday of another number type: the copies are judged by its value all the same.
    QTest::newRow("weekday kept as a decimal") << ""
        << QStringList{"ALTER TABLE food_cookbook_a MODIFY weekday DECIMAL(6,2) NULL"}
        << QStringList{repaired} << true << bothTriggers << repairedSite;
    QTest::newRow("weekday kept as a double") << ""
        << QStringList{"ALTER TABLE food_cookbook_a MODIFY weekday DOUBLE NULL"}
        << QStringList{repaired} << true << bothTriggers << repairedSite;
    if (bed->knowsCollation("utf8mb4_0900_ai_ci")) {
        // MySQL's own default collation on the headers, an older one or gbk on the details.
        QTest::newRow("headers utf8mb4_0900_ai_ci, details utf8mb4_general_ci") << ""
            << convert(headerTables, "utf8mb4 COLLATE utf8mb4_0900_ai_ci")
                   + convert(detailTables, "utf8mb4 COLLATE utf8mb4_general_ci")
            << throughAnIndex(true) << true << bothTriggers << repairedSite;
        QTest::newRow("headers utf8mb4_0900_ai_ci, details gbk") << ""
            << convert(headerTables, "utf8mb4 COLLATE utf8mb4_0900_ai_ci")
                   + convert(detailTables, "gbk")
            << throughAnIndex(false) << true << bothTriggers << repairedSite;
    }
    QTest::newRow("food_m_b missing") << "" << QStringList{"DROP TABLE food_m_b"}
        << QStringList{notAllDone, "删除了 1 条重复的食谱记录", "创建了触发器 tri_food_cookbook_a_del",
                       "tri_food_a_del 没有创建", "缺少所需的表", "food_m_b"}
        << true << QStringList{cookbookTriggerName} << AppDeletes{true, true, false};
    QTest::newRow("food_m_a missing") << "" << QStringList{"DROP TABLE food_m_a"}
        << QStringList{notAllDone, "删除了 1 条重复的食谱记录", "创建了触发器 tri_food_cookbook_a_del",
                       "tri_food_a_del 没有创建", "food_m_a"}
        << true << QStringList{cookbookTriggerName} << AppDeletes{true, true, false};
    QTest::newRow("food_cookbook_b missing") << "" << QStringList{"DROP TABLE food_cookbook_b"}
        << QStringList{notAllDone, "删除了 1 条重复的食谱记录", "创建了触发器 tri_food_a_del",
                       "tri_food_cookbook_a_del 没有创建", "food_cookbook_b"}
        << true << QStringList{menuTriggerName} << AppDeletes{false, false, true};
    QTest::newRow("an audit trigger under the cookbook trigger's name") << ""
        << QStringList{"CREATE TABLE cookbook_audit (id INT AUTO_INCREMENT PRIMARY KEY, "
                       "bh VARCHAR(32))",
                       "CREATE TRIGGER tri_food_cookbook_a_del AFTER DELETE ON food_cookbook_a "
                       "FOR EACH ROW INSERT INTO cookbook_audit (bh) VALUES (old.BH)"}
        << QStringList{notAllDone, "删除了 1 条重复的食谱记录", "创建了触发器 tri_food_a_del",
                       "已有名为 tri_food_cookbook_a_del 的触发器，但内容与本工具的不同"}
        << true << bothTriggers << AppDeletes{true, false, true};
    QTest::newRow("the first fix's cascading trigger") << "" << QStringList{firstFixTrigger}
        << QStringList{repaired} << true << bothTriggers << repairedSite;
    QTest::newRow("the first fix's cascading trigger, MyISAM") << ""
        << myisam + QStringList{firstFixTrigger} << QStringList{repaired} << true << bothTriggers
        << repairedSite;
    QTest::newRow("the previous version's trigger") << "" << QStringList{previousCookbookTrigger}
        << QStringList{repaired} << true << bothTriggers << repairedSite;
    QTest::newRow("the trigger that any session could quiet") << ""
        << QStringList{quietAnywhereCookbookTrigger} << QStringList{repaired} << true
        << bothTriggers << repairedSite;
    QTest::newRow("another cascading delete trigger: rolled back") << ""
        << QStringList{otherCascadingTrigger}
        << QStringList{notAllDone, "创建了触发器 tri_food_cookbook_a_del", "创建了触发器 tri_food_a_del",
                       "重复的食谱记录没有删除", "删除触发器 other_del"}
        << false << QStringList{"other_del", menuTriggerName, cookbookTriggerName}
        << AppDeletes{false, true, true};
    QTest::newRow("another cascading delete trigger, MyISAM: not tried") << ""
        << myisam + QStringList{otherCascadingTrigger}
        << QStringList{notAllDone, "创建了触发器 tri_food_cookbook_a_del", "重复的食谱记录没有删除",
                       "删除触发器 other_del"}
        << false << QStringList{"other_del", menuTriggerName, cookbookTriggerName}
        << AppDeletes{false, true, true};
    QTest::newRow("a foreign key that cascades") << ""
        << (bed->hasVariable("restrict_fk_on_non_standard_key")
                ? QStringList{"SET SESSION restrict_fk_on_non_standard_key = OFF"}
                : QStringList())
               + QStringList{"CREATE INDEX sid_bh ON food_cookbook_a (sid, BH)",
                       "ALTER TABLE food_cookbook_b ADD CONSTRAINT fk_cookbook_details FOREIGN KEY "
                       "(sid, bh) REFERENCES food_cookbook_a (sid, BH) ON DELETE CASCADE"}
        << QStringList{notAllDone, "创建了触发器 tri_food_cookbook_a_del", "重复的食谱记录没有删除",
                       "外键 fk_cookbook_details（ON DELETE CASCADE）"}
        << false << bothTriggers << AppDeletes{false, true, true};
    // A server may hide the triggers from such an account altogether, or only their bodies;
    // which, differs even between patch releases. Whatever is there is unknown, on every server.
    const QStringList notSeen{notAllDone, "看不到触发器 tri_food_cookbook_a_del 的内容",
                              "看不到触发器 tri_food_a_del 的内容", "授予 TRIGGER 权限"};
    QTest::newRow("no TRIGGER right") << "" << QStringList{noTriggerRight}
        << notSeen + QStringList{"删除了 1 条重复的食谱记录"} << true << QStringList() << noCascades;
    QTest::newRow("no TRIGGER right, our triggers there, MyISAM") << ""
        << myisam + QStringList{currentCookbookTrigger, menuTriggerDefinition, noTriggerRight}
        << notSeen + QStringList{"重复的食谱记录没有删除"} << false << bothTriggers << repairedSite;
    // The first fix's trigger, unseen, would take the details of the recipes that stay: the
    // removal's checks undo its steps where the tables roll back; elsewhere it is not tried.
    for (const bool onMyIsam : {false, true}) {
        QTest::newRow(onMyIsam ? "no TRIGGER right, the first fix's trigger there, MyISAM"
                               : "no TRIGGER right, the first fix's trigger there")
            << "" << (onMyIsam ? myisam : QStringList()) + QStringList{firstFixTrigger, noTriggerRight}
            << notSeen + QStringList{"重复的食谱记录没有删除"} << false
            << QStringList{cookbookTriggerName} << AppDeletes{false, true, false};
    }
    QTest::newRow("DELETE right on the recipe headers only") << ""
        << QStringList{"REVOKE DELETE ON menuhall.* FROM 'tarnwick'@'127.0.0.1'",
                       "GRANT DELETE ON menuhall.food_cookbook_a TO 'tarnwick'@'127.0.0.1'"}
        << QStringList{notAllDone, "删除了 1 条重复的食谱记录", "tri_food_cookbook_a_del 没有创建",
                       "tri_food_a_del 没有创建", "DELETE command denied"}
        << true << QStringList() << noCascades;
    QTest::newRow("binary logging without SUPER") << binaryLog << QStringList()
        << QStringList{notAllDone, "删除了 1 条重复的食谱记录", "tri_food_cookbook_a_del 没有创建",
                       "tri_food_a_del 没有创建", "log_bin_trust_function_creators",
                       "binary logging is enabled"}
        << true << QStringList() << noCascades;
    QTest::newRow("binary logging without SUPER, the first fix's trigger") << binaryLog
        << QStringList{firstFixTrigger}
        << QStringList{notAllDone, "tri_food_cookbook_a_del 没有更新，旧的版本保留不变",
                       "tri_food_a_del 没有创建", "重复的食谱记录没有删除",
                       "还是旧版本的触发器 tri_food_cookbook_a_del"}
        << false << QStringList{cookbookTriggerName} << AppDeletes{false, true, false};
    // Another trigger refuses to let details go: a trigger of ours would make every delete of
    // a header with details fail, so none is left behind.
    const QString refusing = QStringLiteral(
        "CREATE TRIGGER refuse_%1 BEFORE DELETE ON %1 FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'details are kept'");
    QTest::newRow("a trigger on the recipe details refuses deletes") << ""
        << QStringList{refusing.arg("food_cookbook_b")}
        << QStringList{notAllDone, "删除了 1 条重复的食谱记录", "创建了触发器 tri_food_a_del",
                       "tri_food_cookbook_a_del 没有创建（已创建又删除）", "另一个触发器拒绝了",
                       "details are kept"}
        << true << QStringList{"refuse_food_cookbook_b", menuTriggerName} << AppDeletes{true, false, true};
    QTest::newRow("a trigger on the menu rows refuses deletes") << ""
        << QStringList{refusing.arg("food_m_b")}
        << QStringList{notAllDone, "删除了 1 条重复的食谱记录", "创建了触发器 tri_food_cookbook_a_del",
                       "tri_food_a_del 没有创建（已创建又删除）", "另一个触发器拒绝了"}
        << true << QStringList{"refuse_food_m_b", cookbookTriggerName} << AppDeletes{true, true, false};
    // Ours in body, run as an account that is gone: made anew as the run's account.
    const auto asGhost = [](QString definition) {
        return definition.replace("CREATE TRIGGER", "CREATE DEFINER='ghost'@'%' TRIGGER");
    };
    QTest::newRow("the menu trigger's definer is gone") << ""
        << QStringList{asGhost(menuTriggerDefinition)} << QStringList{repaired} << true
        << bothTriggers << repairedSite;
    QTest::newRow("both triggers' definer is gone") << ""
        << QStringList{asGhost(menuTriggerDefinition), asGhost(currentCookbookTrigger)}
        << QStringList{repaired} << true << bothTriggers << repairedSite;
    // Session defaults a site's server may have changed under the tool.
    QTest::newRow("init_connect turns autocommit off") << ""
        << QStringList{"SET GLOBAL init_connect = 'SET autocommit = 0'"} << QStringList{repaired}
        << true << bothTriggers << repairedSite;
    QTest::newRow("autocommit off by default") << "" << QStringList{"SET GLOBAL autocommit = 0"}
        << QStringList{repaired} << true << bothTriggers << repairedSite;
    QTest::newRow("safe updates on by default") << ""
        << QStringList{"SET GLOBAL sql_safe_updates = 1"} << QStringList{repaired} << true
        << bothTriggers << repairedSite;
    QTest::newRow("a select limit by default") << "" << QStringList{"SET GLOBAL sql_select_limit = 1"}
        << QStringList{repaired} << true << bothTriggers << repairedSite;
    QTest::newRow("the menu trigger's body on the recipe headers") << ""
        << QStringList{QString(menuTriggerDefinition).replace("ON food_m_a", "ON food_cookbook_a")}
        << QStringList{notAllDone, "删除了 1 条重复的食谱记录", "创建了触发器 tri_food_cookbook_a_del",
                       "内容与本工具的相同，但它建在表 food_cookbook_a"}
        << true << bothTriggers << AppDeletes{true, true, false};
    // Not tried where it cannot be undone: the rows at risk are the menus that trigger takes.
    QTest::newRow("the menu trigger's body on the recipe headers, MyISAM") << ""
        << myisam + QStringList{QString(menuTriggerDefinition)
                                    .replace("ON food_m_a", "ON food_cookbook_a")}
        << QStringList{notAllDone, "连带删掉仍要保留的菜单", "创建了触发器 tri_food_cookbook_a_del",
                       "重复的食谱记录没有删除", "仍然需要的菜单（food_m_b）"}
        << false << bothTriggers << AppDeletes{true, true, false};
    QTest::newRow("binary logging of statements, functions trusted")
        << "--log-bin=testbed-bin --binlog-format=STATEMENT --log-bin-trust-function-creators=1"
        << QStringList() << QStringList{repaired} << true << bothTriggers << repairedSite;
    // Where no step can reach a bounded number of headers, or hold its groups, the duplicates
    // are left rather than removed in one long statement.
    QTest::newRow("no ALTER right: no index on the headers") << ""
        << QStringList{"REVOKE ALTER ON menuhall.* FROM 'tarnwick'@'127.0.0.1'"}
        << QStringList{notAllDone, "创建了触发器 tri_food_cookbook_a_del", "创建了触发器 tri_food_a_del",
                       "没有为 food_cookbook_a 创建索引", "重复的食谱记录没有删除",
                       "要用到 food_cookbook_a 上以 sid、BH 开头的索引", "而这个索引没能创建，原因见上"}
        << false << bothTriggers << repairedSite;
    QTest::newRow("all four MyISAM, the headers without a primary key, no ALTER right") << ""
        << myisam + QStringList{"ALTER TABLE food_cookbook_a MODIFY id INT NOT NULL, DROP PRIMARY KEY",
                                "REVOKE ALTER ON menuhall.* FROM 'tarnwick'@'127.0.0.1'"}
        << QStringList{notAllDone, "创建了触发器 tri_food_cookbook_a_del", "创建了触发器 tri_food_a_del",
                       "没有为 food_cookbook_a 创建索引", "重复的食谱记录没有删除", "既没有主键"}
        << false << bothTriggers << repairedSite;
    QTest::newRow("no right to make temporary tables") << ""
        << QStringList{"REVOKE CREATE TEMPORARY TABLES ON menuhall.* FROM 'tarnwick'@'127.0.0.1'"}
        << QStringList{notAllDone, "创建了触发器 tri_food_cookbook_a_del", "创建了触发器 tri_food_a_del",
                       "重复的食谱记录没有删除", "Access denied"}
        << false << bothTriggers << repairedSite;
    // The headers behind a view, their table with a trigger that takes every deleted header's
    // details: the run can make no trigger on a view, and leaves the duplicates.
    QTest::newRow("headers behind a view, a cascading trigger on their table") << ""
        << QStringList{"RENAME TABLE food_cookbook_a TO cookbook_rows",
                       "CREATE VIEW food_cookbook_a AS SELECT * FROM cookbook_rows",
                       QString(cascadingCookbookTrigger).arg("rows_del")
                           .replace("ON food_cookbook_a", "ON cookbook_rows")}
        << QStringList{notAllDone, "tri_food_cookbook_a_del 没有创建", "创建了触发器 tri_food_a_del",
                       "重复的食谱记录没有删除", "是视图"}
        << false << QStringList{"rows_del", menuTriggerName} << AppDeletes{false, true, true};
    QTest::newRow("read-only server") << "" << QStringList{"SET GLOBAL read_only = 1"}
        << QStringList{notAllDone, "tri_food_cookbook_a_del 没有创建", "tri_food_a_del 没有创建",
                       "重复的食谱记录没有删除", "只读", "read-only"}
        << false << QStringList() << noCascades;
}

// Each site as a school may have it: the run does what it can, says truly what it did and did
// not, and the application's own deletes work afterwards and do what the triggers are for.
void RepairTest::siteShapes()
{
    QFETCH(QString, serverOptions);
    QFETCH(QStringList, site);
    QFETCH(QStringList, told);
    QFETCH(bool, duplicatesRemoved);
    QFETCH(QStringList, triggersAfter);
    QFETCH(AppDeletes, app);

    if (!serverOptions.isEmpty()) {
        VERIFY_NOTHROW(bed->restartServer(serverOptions));
    }
    VERIFY_NOTHROW(loadSite(site));
    const bool haveDetails = tableExists(QStringLiteral("food_cookbook_b"));

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QCOMPARE(messages.texts, QStringList());

    const QStringList first = press(form, messages);
    QCOMPARE(first.size(), 1);
    if (told.size() == 1) {
        QVERIFY2(first.first() == told.first(), qPrintable(first.first()));
    } else {
        const QString untold = untoldParts(first, told);
        QVERIFY2(untold.isEmpty(), qPrintable(untold));
    }
    QCOMPARE(headers(), duplicatesRemoved ? headersAfterRepair : headersUntouchedWithDuplicates);
    if (haveDetails)
        QCOMPARE(details(), allDetails);
    QCOMPARE(bed->menuhallTriggers(), triggersAfter);

    // A second press changes nothing.
    const QStringList definitions = triggerDefinitions();
    const QStringList second = press(form, messages);
    QCOMPARE(second.size(), 1);
    if (first.first() == repaired || first.first() == nothingToRepair)
        QCOMPARE(second.first(), nothingToRepair);
    else
        QVERIFY2(second.first().contains(QStringLiteral("已完成：\n· 无")), qPrintable(second.first()));
    QCOMPARE(triggerDefinitions(), definitions);
    QCOMPARE(headers(), duplicatesRemoved ? headersAfterRepair : headersUntouchedWithDuplicates);
    if (haveDetails)
        QCOMPARE(details(), allDetails);

    // The application's own deletes still work, and do what the triggers are for.
    AppDeletes seen;
    VERIFY_NOTHROW(seen = deleteAsTheApplication());
    QCOMPARE(seen.duplicateKeepsDetails, app.duplicateKeepsDetails);
    QCOMPARE(seen.lastTakesDetails, app.lastTakesDetails);
    QCOMPARE(seen.menuTakesRows, app.menuTakesRows);
}

void RepairTest::addsTheIndexesTheTriggersNeed_data()
{
    QTest::addColumn<QStringList>("site");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QStringList>("indexesAfter"); // table|index|column|prefix

    const QStringList ours{"food_cookbook_a|menuhall_repair_sid_bh|sid|NULL",
                           "food_cookbook_a|menuhall_repair_sid_bh|BH|NULL",
                           "food_cookbook_a|menuhall_repair_sid_bh|weekday|NULL",
                           "food_cookbook_b|menuhall_repair_sid_bh|sid|NULL",
                           "food_cookbook_b|menuhall_repair_sid_bh|bh|NULL",
                           "food_m_b|menuhall_repair_bh|bh|NULL"};
    QTest::newRow("none there") << QStringList() << QStringList{repaired} << ours;
    QTest::newRow("the application's own index begins with the columns")
        << QStringList{"CREATE INDEX app_recipe ON food_cookbook_a (BH, sid, weekday)"}
        << QStringList{repaired} << ours.mid(3);
    QTest::newRow("text keys: a prefix")
        << QStringList{"ALTER TABLE food_cookbook_a MODIFY BH TEXT NULL",
                       "ALTER TABLE food_cookbook_b MODIFY bh TEXT NULL"}
        << QStringList{repaired}
        << QStringList{"food_cookbook_a|menuhall_repair_sid_bh|sid|NULL",
                       "food_cookbook_a|menuhall_repair_sid_bh|BH|64",
                       "food_cookbook_a|menuhall_repair_sid_bh|weekday|NULL",
                       "food_cookbook_b|menuhall_repair_sid_bh|sid|NULL",
                       "food_cookbook_b|menuhall_repair_sid_bh|bh|64", ours.last()};
    // MyISAM builds an index only with the table locked: quick on a small table.
    QTest::newRow("MyISAM, small tables")
        << QStringList{"ALTER TABLE food_cookbook_a ENGINE=MyISAM",
                       "ALTER TABLE food_cookbook_b ENGINE=MyISAM", "ALTER TABLE food_m_b ENGINE=MyISAM"}
        << QStringList{repaired} << ours;
    // The whole column is too long a key for a compact row; a prefix is not.
    QTest::newRow("compact rows, long utf8mb4 keys: a prefix")
        << QStringList{"ALTER TABLE food_cookbook_b ROW_FORMAT=COMPACT, MODIFY bh VARCHAR(255) NULL"}
        << QStringList{repaired}
        << QStringList{ours[0], ours[1], ours[2], ours[3],
                       // MySQL, as the session is not strict, shortens the key itself.
                       QStringLiteral("food_cookbook_b|menuhall_repair_sid_bh|bh|%1")
                           .arg(bed->isMySql() ? 191 : 64),
                       ours.last()};
    QTest::newRow("no ALTER or INDEX right")
        << QStringList{"REVOKE ALTER, INDEX ON menuhall.* FROM 'tarnwick'@'127.0.0.1'"}
        << QStringList{notAllDone, "创建了触发器 tri_food_cookbook_a_del", "创建了触发器 tri_food_a_del",
                       "没有为 food_cookbook_a 创建索引 menuhall_repair_sid_bh",
                       "没有为 food_m_b 创建索引 menuhall_repair_bh", "没有所需的权限",
                       "重复的食谱记录没有删除", "要用到 food_cookbook_a 上以 sid、BH 开头的索引",
                       "而这个索引没能创建，原因见上"}
        << QStringList();
}

void RepairTest::addsTheIndexesTheTriggersNeed()
{
    QFETCH(QStringList, site);
    QFETCH(QStringList, told);
    QFETCH(QStringList, indexesAfter);

    VERIFY_NOTHROW(loadSite(site));
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    const QStringList first = press(form, messages);
    const QString untold = untoldParts(first, told);
    QVERIFY2(untold.isEmpty(), qPrintable(untold));
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT TABLE_NAME, INDEX_NAME, COLUMN_NAME, SUB_PART FROM "
                 "information_schema.STATISTICS WHERE TABLE_SCHEMA = 'menuhall' AND "
                 "INDEX_NAME LIKE 'menuhall_repair%' ORDER BY TABLE_NAME, SEQ_IN_INDEX")),
             indexesAfter);
    QCOMPARE(bed->menuhallTriggers(), bothTriggers);
    // Without the headers' index the duplicates stay (the told parts say which row that is).
    QCOMPARE(headers(), first.first().contains(QStringLiteral("重复的食谱记录没有删除"))
                            ? headersUntouchedWithDuplicates
                            : headersAfterRepair);
    if (first.first() == repaired)
        QCOMPARE(press(form, messages), QStringList{nothingToRepair});
}

void RepairTest::replacesWithoutAGap_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("site");

    const QString firstFix = cascadingCookbookTrigger.arg(cookbookTriggerName);
    QString cutShort = currentCookbookTrigger;
    cutShort.replace("TRIGGER tri_food_cookbook_a_del", "TRIGGER tri_food_cookbook_a_del_swap");
    const struct {
        const char *server;
        QString version;
        bool twoTriggersPerEvent;
    } servers[] = {
        {"MariaDB, one statement", "10.11.6-MariaDB", true},
        {"MySQL 5.7, beside the old one", "5.7.44-log", true},
        {"MySQL 5.5, one trigger per timing", "5.5.62", false},
    };
    const QStringList myisam{"ALTER TABLE food_cookbook_a ENGINE=MyISAM",
                             "ALTER TABLE food_cookbook_b ENGINE=MyISAM"};
    for (const auto &server : servers) {
        // MariaDB's one statement is not MySQL's to run.
        if (bed->isMySql() && TServerTraits::fromVersion(server.version).mariaDb)
            continue;
        QTest::addRow("%s: the first fix's trigger", server.server)
            << server.version << QStringList{firstFix};
        if (!server.twoTriggersPerEvent) {
            QTest::addRow("%s: a swap cut short, the new form in the other timing", server.server)
                << server.version << QStringList{firstFix, spareInTheOtherTiming()};
            QTest::addRow("%s: a swap cut short, only the new form in the other timing",
                          server.server)
                << server.version << QStringList{spareInTheOtherTiming()};
            // Only the way through the other timing works without locking the tables.
            QTest::addRow("%s: the first fix's trigger, no LOCK TABLES right", server.server)
                << server.version
                << QStringList{firstFix,
                               "REVOKE LOCK TABLES ON menuhall.* FROM 'tarnwick'@'127.0.0.1'"};
            QTest::addRow("%s, MyISAM: the first fix's trigger, no LOCK TABLES right",
                          server.server)
                << server.version
                << myisam + QStringList{firstFix, "REVOKE LOCK TABLES ON menuhall.* FROM "
                                                  "'tarnwick'@'127.0.0.1'"};
            // Only where the other timing is taken, under a table lock.
            QTest::addRow("%s: the first fix's trigger, the other timing taken", server.server)
                << server.version
                << QStringList{firstFix,
                               "CREATE TRIGGER other_audit BEFORE DELETE ON food_cookbook_a "
                               "FOR EACH ROW SET @other_deleted = old.id"};
            continue;
        }
        QTest::addRow("%s: a swap cut short, the new form under its other name", server.server)
            << server.version << QStringList{cutShort};
        QTest::addRow("%s: a swap cut short, both forms there", server.server)
            << server.version << QStringList{firstFix, cutShort};
    }
}

// Each way of replacing the cookbook trigger ends with the present form under its own name and
// nothing else, also after a replacement that was cut short; the application's deletes then
// keep a duplicate's details and take the last header's.
void RepairTest::replacesWithoutAGap()
{
    QFETCH(QString, version);
    QFETCH(QStringList, site);

    VERIFY_NOTHROW(loadRecipes(headersWithoutDuplicates));
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (1,'A',3)")));
    TPartOutcome outcome;
    VERIFY_NOTHROW(outcome = settleCookbookTrigger(site, version));
    QVERIFY2(outcome.isInOrder(), qPrintable(outcome.problem + outcome.serverText));
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT TRIGGER_NAME, ACTION_STATEMENT FROM information_schema.TRIGGERS "
                 "WHERE TRIGGER_SCHEMA = 'menuhall' AND TRIGGER_NAME NOT LIKE 'other\\_%'")),
             QStringList{cookbookTriggerName + "|"
                         + currentCookbookTrigger.mid(currentCookbookTrigger.indexOf("BEGIN"))});
    const AppDeletes seen = deleteAsTheApplication();
    QVERIFY(seen.duplicateKeepsDetails);
    QVERIFY(seen.lastTakesDetails);
}

// What a swap on a server with one trigger per timing leaves if it is cut short after the
// earlier form went: the present form in the other timing, under the swap name, on its own.
void RepairTest::theOtherTimingsFormWorksAlone()
{
    VERIFY_NOTHROW(loadRecipes(headersWithoutDuplicates));
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (1,'A',3)")));
    VERIFY_NOTHROW(bed->exec(spareInTheOtherTiming()));
    const AppDeletes seen = deleteAsTheApplication();
    QVERIFY(seen.duplicateKeepsDetails);
    QVERIFY(seen.lastTakesDetails);
}

void RepairTest::probesWithoutExplainOnOldServers_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("site");
    QTest::addColumn<QString>("problem"); // empty: the trigger is made and works

    for (const char *version : {"5.5.62", "10.0.4-MariaDB"}) {
        QTest::addRow("%s: plain site", version) << version << QStringList() << QString();
        QTest::addRow("%s: details without bh", version) << version
            << QStringList{"ALTER TABLE food_cookbook_b DROP COLUMN bh"}
            << "没有创建：它要做的删除在现有的表上无法执行";
        QTest::addRow("%s: no details table", version) << version
            << QStringList{"DROP TABLE food_cookbook_b"}
            << "没有创建：它要做的删除在现有的表上无法执行";
    }
}

// Servers before MySQL 5.6.3 and MariaDB 10.0.5 explain only SELECT: the trigger's delete is
// checked by preparing it instead, which finds what is missing and runs nothing.
void RepairTest::probesWithoutExplainOnOldServers()
{
    QFETCH(QString, version);
    QFETCH(QStringList, site);
    QFETCH(QString, problem);

    VERIFY_NOTHROW(loadRecipes(headersWithoutDuplicates));
    TPartOutcome outcome;
    VERIFY_NOTHROW(outcome = settleCookbookTrigger(site, version));
    if (problem.isEmpty()) {
        QVERIFY2(outcome.isInOrder(), qPrintable(outcome.problem + outcome.serverText));
        QCOMPARE(bed->menuhallTriggers(), QStringList{cookbookTriggerName});
        QVERIFY(deleteAsTheApplication().lastTakesDetails);
    } else {
        QVERIFY2(outcome.problem.contains(problem), qPrintable(outcome.problem));
        QCOMPARE(bed->menuhallTriggers(), QStringList());
    }
}

void RepairTest::triggersTakeExactlyTheirHeadersDetails_data()
{
    QTest::addColumn<QStringList>("site");
    QTest::addColumn<QString>("appDelete");
    QTest::addColumn<QString>("detailsLeft");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("indexServed"); // whether the body's delete can go through the index

    const QString recipes = "SELECT bh, food FROM food_cookbook_b ORDER BY id";
    const QString menus = "SELECT bh, food FROM food_m_b ORDER BY id";
    const auto headerKey = [](const QString &table, const QString &type) {
        return QStringLiteral("ALTER TABLE %1 MODIFY BH %2 NULL").arg(table, type);
    };
    const auto detailKey = [](const QString &table, const QString &type) {
        return QStringLiteral("ALTER TABLE %1 MODIFY bh %2 NULL").arg(table, type);
    };
    const QString latin1Bin = "VARCHAR(32) CHARACTER SET latin1 COLLATE latin1_bin";

    // Two recipes of school 1 whose keys differ only in what the headers' type tells apart; the
    // first header goes, and only the second's detail (乙) stays. An empty type leaves a key as
    // the schema has it.
    const auto twoRecipes = [&](const char *name, const QString &headerType,
                                const QString &detailType, const QString &gone,
                                const QString &kept, bool indexServed) {
        QStringList site;
        if (!headerType.isEmpty())
            site << headerKey("food_cookbook_a", headerType);
        if (!detailType.isEmpty())
            site << detailKey("food_cookbook_b", detailType);
        site << QStringLiteral("INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (1,'%1',1),(1,'%2',1)")
                    .arg(gone, kept)
             << QStringLiteral("INSERT INTO food_cookbook_b (sid, bh, food) VALUES (1,'%1','甲'),(1,'%2','乙')")
                    .arg(gone, kept);
        QTest::newRow(name) << site << QStringLiteral("DELETE FROM food_cookbook_a WHERE BH = '%1'").arg(gone)
                            << recipes << QStringList{kept + QStringLiteral("|乙")} << indexServed;
    };
    const QString generalCi = "VARCHAR(32) COLLATE utf8mb4_general_ci";
    twoRecipes("recipes differing in case, headers latin1_bin, details utf8mb4_general_ci", latin1Bin,
               generalCi, "k1", "K1", true);
    twoRecipes("recipes differing in an accent, headers latin1_bin, details utf8mb4_general_ci",
               latin1Bin, generalCi, "café", "cafe", true);
    twoRecipes("recipes differing in case, headers utf8mb4_bin, details in the server's default",
               "VARCHAR(32) COLLATE utf8mb4_bin", {}, "k1", "K1", true);
    twoRecipes("recipes differing in case, headers latin1_bin, details gbk", latin1Bin,
               "VARCHAR(32) CHARACTER SET gbk", "k1", "K1", true);
    twoRecipes("recipes differing in a trailing space, headers without padding",
               bed->knowsCollation("utf8mb4_nopad_bin") ? "VARCHAR(32) COLLATE utf8mb4_nopad_bin"
                                                         : "VARCHAR(32) COLLATE utf8mb4_0900_bin",
               {}, "ab", "ab ", true);
    // Headers that call two keys equal which the details' collation tells apart: a server that
    // indexes expressions indexes the details' keys in the headers' terms.
    twoRecipes("recipes in gbk headers, details utf8mb4", "VARCHAR(32) CHARACTER SET gbk", {}, "甲1",
               "乙1", bed->indexesExpressions());
    QTest::newRow("recipes differing in a leading zero, detail keys numbers")
        << QStringList{"ALTER TABLE food_cookbook_b MODIFY bh INT NULL",
                       "INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (1,'01',1),(1,'1',1)",
                       "INSERT INTO food_cookbook_b (sid, bh, food) VALUES (1,1,'乙')"}
        << "DELETE FROM food_cookbook_a WHERE BH = '01'" << recipes << QStringList{"1|乙"} << true;
    // A number equals many texts ('1', '01', '1.0'): no index of the text serves that.
    QTest::newRow("recipes with number keys, detail keys text")
        << QStringList{headerKey("food_cookbook_a", "INT"),
                       "INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (1,1,1),(1,2,1)",
                       "INSERT INTO food_cookbook_b (sid, bh, food) VALUES (1,'1','甲'),(1,'01','甲'),"
                       "(1,'2','乙')"}
        << "DELETE FROM food_cookbook_a WHERE BH = 1" << recipes << QStringList{"2|乙"} << false;
    QTest::newRow("menus differing in case, headers latin1_bin, rows utf8mb4_general_ci")
        << QStringList{headerKey("food_m_a", latin1Bin),
                       detailKey("food_m_b", "VARCHAR(32) COLLATE utf8mb4_general_ci"),
                       "INSERT INTO food_m_a (BH) VALUES ('m1'),('M1')",
                       "INSERT INTO food_m_b (bh, food) VALUES ('m1','甲'),('M1','乙')"}
        << "DELETE FROM food_m_a WHERE BH = 'm1'" << menus << QStringList{"M1|乙"} << true;
    if (bed->knowsCollation("utf8mb4_0900_ai_ci")) {
        QTest::newRow("menus in MySQL's default collation, rows utf8mb4_general_ci")
            << QStringList{headerKey("food_m_a", "VARCHAR(32) COLLATE utf8mb4_0900_ai_ci"),
                           detailKey("food_m_b", "VARCHAR(32) COLLATE utf8mb4_general_ci"),
                           "INSERT INTO food_m_a (BH) VALUES ('m1'),('m2')",
                           "INSERT INTO food_m_b (bh, food) VALUES ('M1','甲'),('m2','乙')"}
            << "DELETE FROM food_m_a WHERE BH = 'm1'" << menus << QStringList{"m2|乙"} << true;
    }
}

// After the run, the application deletes one of two headers that its own table tells apart:
// exactly that header's details go, whatever the detail table's type, character set or
// collation would call equal. Where a comparison both exact and served by the details' index
// exists, the body's delete goes through the index on every key column; where none does, the
// run says so.
void RepairTest::triggersTakeExactlyTheirHeadersDetails()
{
    QFETCH(QStringList, site);
    QFETCH(QString, appDelete);
    QFETCH(QString, detailsLeft);
    QFETCH(QStringList, expected);
    QFETCH(bool, indexServed);

    for (const QString &statement : site)
        VERIFY_NOTHROW(bed->exec(statement));
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    const bool onMenus = appDelete.contains(QLatin1String("food_m_a"));
    const QString trigger = onMenus ? menuTriggerName : cookbookTriggerName;
    const QStringList told = press(form, messages);
    if (indexServed) {
        QCOMPARE(told, QStringList{repaired});
    } else {
        const QString untold = untoldParts(
            told, {notAllDone, QStringLiteral("%1 用不上 %2 的索引")
                                   .arg(trigger, onMenus ? "food_m_b" : "food_cookbook_b")});
        QVERIFY2(untold.isEmpty(), qPrintable(untold));
    }
    QCOMPARE(bed->menuhallTriggers(), bothTriggers);

    // As the meal-planning application's own account, which the tool shares.
    {
        std::optional<TAppSession> app;
        VERIFY_NOTHROW(app.emplace(*bed, QStringLiteral("app")));
        QSqlQuery query(app->database());
        if (indexServed) {
            // The body's own delete, for the header about to go, as the server would run it.
            const QString body = bed->rows(QStringLiteral(
                "SELECT ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE "
                "TRIGGER_SCHEMA = 'menuhall' AND TRIGGER_NAME = '%1'").arg(trigger)).first();
            static const QRegularExpression bodyDelete(
                QStringLiteral("DELETE FROM (\\w+) WHERE (.*?);"),
                QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch found = bodyDelete.match(body);
            QVERIFY2(found.hasMatch(), qPrintable(body));
            const QString keys = onMenus ? "BH" : "BH, sid";
            QString header = appDelete;
            header.replace(QStringLiteral("DELETE FROM"),
                           QStringLiteral("SELECT %1 INTO %2 FROM")
                               .arg(keys, onMenus ? "@old_BH" : "@old_BH, @old_sid"));
            QVERIFY2(query.exec(header + QStringLiteral(" LIMIT 1")), qPrintable(query.lastError().text()));
            QString condition = found.captured(2);
            condition.replace(QRegularExpression(QStringLiteral("\\bold\\.")), QStringLiteral("@old_"));
            // A server that explains as a tree by default (MySQL 9) is asked for the table.
            const QString bodysDelete =
                QStringLiteral("DELETE FROM %1 WHERE %2").arg(found.captured(1), condition);
            QVERIFY2(query.exec(QStringLiteral("EXPLAIN FORMAT=TRADITIONAL ") + bodysDelete)
                         || query.exec(QStringLiteral("EXPLAIN ") + bodysDelete),
                     qPrintable(query.lastError().text()));
            QVERIFY(query.next());
            const QString key = query.value(QStringLiteral("key")).toString();
            const QString plain = onMenus ? QStringLiteral("menuhall_repair_bh")
                                          : QStringLiteral("menuhall_repair_sid_bh");
            QVERIFY2(key == plain || key.startsWith(QLatin1String("menuhall_repair_exact_")),
                     qPrintable(key));
            // Past sid (an INT that may be NULL: 5 bytes), the index serves bh too.
            if (!onMenus)
                QVERIFY2(query.value(QStringLiteral("key_len")).toInt() > 5,
                         qPrintable(query.value(QStringLiteral("key_len")).toString()));
        }
        QVERIFY2(query.exec(appDelete), qPrintable(query.lastError().text()));
        QCOMPARE(query.numRowsAffected(), 1);
    }
    QCOMPARE(bed->rows(detailsLeft), expected);
}

void RepairTest::removesTheSameRowsAsTheSelfJoin_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("mayAlter");
    QTest::addColumn<QString>("columnChange"); // of the headers, as ALTER TABLE takes it
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("lookAlike"); // recipes whose keys are alike only by the collation

    struct Case
    {
        const char *name;
        QString columnChange;
        QString rows;
        int lookAlike = 0;
    };
    const QString asIs = "MODIFY weekday INT NULL";
    std::vector<Case> cases;
    cases.push_back({"weekdays 1, 3, 3", asIs, "(1,'A',1),(1,'A',3),(1,'A',3)"});
    cases.push_back({"NULL sid", asIs, "(NULL,'A',1),(NULL,'A',3),(1,'A',2)"});
    cases.push_back({"NULL BH", asIs, "(1,NULL,1),(1,NULL,3),(1,'A',2)"});
    cases.push_back({"NULL weekday", asIs, "(1,'A',NULL),(1,'A',3),(1,'A',NULL),(1,'B',NULL)"});
    // One recipe by the collation, not by the bytes: only the byte-for-byte copies go.
    cases.push_back({"BH differing in case", asIs,
                     "(1,'ab',1),(1,'AB',3),(1,'Ab',2),(1,'ab',4),(1,'cd',1),(1,'cd',2)", 1});
    // utf8mb4_general_ci pads with spaces and weighs every character beyond the BMP alike.
    const QString padding =
        "MODIFY BH VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci NULL";
    cases.push_back({"BH with a trailing space", padding, "(1,'ab',1),(1,'ab ',3),(1,'ab',2)", 1});
    cases.push_back({"BH with characters the collation weighs alike", padding,
                     "(1,'🍅01',2),(1,'🥚01',5),(1,'🥕01',1),(1,'🥕01',3)", 1});
    cases.push_back({"sid as text differing in case",
                     "MODIFY sid VARCHAR(8) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci NULL",
                     "('s',1,1),('S',1,2),('s',1,3)", 1});
    cases.push_back({"single rows", asIs, "(1,'A',1),(1,'B',1),(2,'A',1)"});
    // Weekdays that a double cannot tell apart: each compared in its own type.
    cases.push_back({"BIGINT weekdays 2^53 and 2^53 + 1", "MODIFY weekday BIGINT NULL",
                     "(1,'A',9007199254740993),(1,'A',9007199254740992),"
                     "(1,'B',-9223372036854775808),(1,'B',-9223372036854775807)"});
    cases.push_back({"BIGINT UNSIGNED weekdays at the top", "MODIFY weekday BIGINT UNSIGNED NULL",
                     "(1,'A',18446744073709551615),(1,'A',18446744073709551614)"});
    cases.push_back({"DECIMAL(25,3) weekdays at their extremes", "MODIFY weekday DECIMAL(25,3) NULL",
                     "(1,'A',-9999999999999999999999.999),(1,'A',-9999999999999999999999.998),"
                     "(1,'B',1234567890123456789012.001),(1,'B',1234567890123456789012.002),"
                     "(1,'C',-0.000),(1,'C',0.000),(1,'C',-0.001)"});

    // Many groups of many sizes, with NULLs and ties, in a fixed pseudo-random order; the larger
    // set has more groups than the removal takes in one step.
    quint32 seed = 12345;
    auto next = [&seed](quint32 range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    const auto many = [&next](int rows, quint32 sids, quint32 bhs) {
        QStringList values;
        for (int i = 0; i < rows; ++i) {
            const quint32 sid = next(sids);
            const quint32 bh = next(bhs);
            const quint32 weekday = next(8);
            values << QStringLiteral("(%1,%2,%3)")
                          .arg(sid == 0 ? QStringLiteral("NULL") : QString::number(sid))
                          .arg(bh == 0 ? QStringLiteral("NULL") : QStringLiteral("'B%1'").arg(bh))
                          .arg(weekday == 0 ? QStringLiteral("NULL") : QString::number(weekday));
        }
        return values.join(QLatin1Char(','));
    };
    cases.push_back({"many groups", asIs, many(400, 8, 12)});
    const QString severalSteps = many(12000, 40, 150);
    cases.push_back({"groups for several steps", asIs, severalSteps});
    // The steps delete by key: an unsigned one, and one of two columns, the second text.
    cases.push_back({"groups for several steps, BIGINT UNSIGNED key",
                     "MODIFY id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT", severalSteps});
    cases.push_back({"groups for several steps, key of id and a text code",
                     "ADD code VARCHAR(12) NOT NULL DEFAULT '码', DROP PRIMARY KEY,"
                     " ADD PRIMARY KEY (id, code)",
                     severalSteps});
    // A text key, which the groups cannot hold in memory.
    cases.push_back({"BH as text", "MODIFY BH TEXT NULL", many(400, 8, 12)});

    // Through the index on sid and BH that the run makes, on either engine; MyISAM (all four
    // tables) with no right to add it, by primary key.
    for (const char *engine : {"InnoDB", "MyISAM"}) {
        for (const Case &c : cases) {
            QTest::addRow("%s, %s", engine, c.name)
                << engine << true << c.columnChange << c.rows << c.lookAlike;
        }
    }
    for (const Case &c : cases) {
        QTest::addRow("MyISAM, no ALTER right, %s", c.name)
            << "MyISAM" << false << c.columnChange << c.rows << c.lookAlike;
    }
}

// The statement this program was first written with, a quadratic self-join, is the oracle, held
// to byte-for-byte copies: the import fault copies a recipe under another weekday.
void RepairTest::removesTheSameRowsAsTheSelfJoin()
{
    QFETCH(QString, engine);
    QFETCH(bool, mayAlter);
    QFETCH(QString, columnChange);
    QFETCH(QString, rows);
    QFETCH(int, lookAlike);

    for (const char *table : {"food_cookbook_a", "food_cookbook_b", "food_m_a", "food_m_b"}) {
        VERIFY_NOTHROW(bed->exec(
            QStringLiteral("ALTER TABLE %1 ENGINE=%2").arg(QLatin1String(table), engine)));
    }
    VERIFY_NOTHROW(bed->exec(QStringLiteral("ALTER TABLE food_cookbook_a ") + columnChange));
    VERIFY_NOTHROW(bed->exec(
        QStringLiteral("INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES ") + rows));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("DROP TABLE IF EXISTS oracle")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("CREATE TABLE oracle LIKE food_cookbook_a")));
    // An index changes no result, only how long the quadratic join takes on the larger sets; on
    // sid alone, as BH may be text.
    VERIFY_NOTHROW(bed->exec(QStringLiteral("ALTER TABLE oracle ADD KEY (sid)")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("INSERT INTO oracle SELECT * FROM food_cookbook_a")));
    // With the statistics of the empty table, MySQL may join without the index.
    VERIFY_NOTHROW(bed->exec(QStringLiteral("ANALYZE TABLE oracle")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "DELETE t1 FROM oracle t1 INNER JOIN oracle t2      ON t1.sid = t2.sid      AND t1.BH = "
        "t2.BH     AND t1.weekday < t2.weekday AND HEX(t1.sid) = HEX(t2.sid) "
        "AND HEX(t1.BH) = HEX(t2.BH)")));
    const QStringList expected = bed->rows(QStringLiteral("SELECT id FROM oracle ORDER BY id"));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("DROP TABLE oracle")));
    if (!mayAlter) {
        VERIFY_NOTHROW(bed->exec(
            QStringLiteral("REVOKE ALTER ON menuhall.* FROM 'tarnwick'@'127.0.0.1'")));
    }

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    const QStringList told = press(form, messages);
    QCOMPARE(told.size(), 1);
    const QString alike = QStringLiteral("%1 个食谱的几条记录编号只是写法相近").arg(lookAlike);
    QVERIFY2(lookAlike > 0 ? told.first().contains(alike) : !told.first().contains("没有删除"),
             qPrintable(told.first()));
    QCOMPARE(bed->rows(QStringLiteral("SELECT id FROM food_cookbook_a ORDER BY id")), expected);
    // Each header of the look-alike recipes that stays is named for the technician, with the
    // bytes of its BH.
    QStringList alikeHeaders;
    VERIFY_NOTHROW(alikeHeaders = bed->rows(QStringLiteral(
        "SELECT t.id, HEX(CAST(t.BH AS BINARY)) FROM food_cookbook_a t JOIN (SELECT sid, BH"
        " FROM food_cookbook_a GROUP BY sid, BH HAVING MIN(CAST(sid AS BINARY)) < MAX(CAST(sid AS BINARY))"
        " OR MIN(CAST(BH AS BINARY)) < MAX(CAST(BH AS BINARY))) g ON t.sid = g.sid AND t.BH = g.BH")));
    QCOMPARE(alikeHeaders.isEmpty(), lookAlike == 0);
    for (const QString &header : alikeHeaders) {
        const QString id = header.section(QLatin1Char('|'), 0, 0);
        const QString bytes = header.section(QLatin1Char('|'), 1, 1);
        QVERIFY2(told.first().contains(QRegularExpression(
                     QStringLiteral("十六进制 %1）、weekday [^、；\\n]*、id=%2(?!\\d)").arg(bytes, id))),
                 qPrintable(header + QStringLiteral(" not named in: ") + told.first()));
    }
}

void RepairTest::aLateStepStopsOnlyTheRestOfTheRemoval_data()
{
    QTest::addColumn<QStringList>("site");
    QTest::addColumn<bool>("lateHeaderLocked");
    QTest::addColumn<QStringList>("told");

    QTest::newRow("another trigger takes a late recipe's details")
        << QStringList{"CREATE TRIGGER other_cleanup AFTER DELETE ON food_cookbook_a FOR EACH ROW "
                       "DELETE FROM food_cookbook_b WHERE old.sid = 2 AND sid = old.sid "
                       "AND bh = old.BH"}
        << false << QStringList{"其余重复的食谱记录没有删除", "other_cleanup"};
    QTest::newRow("the application holds a late header")
        << QStringList{currentCookbookTrigger, menuTriggerDefinition} << true
        << QStringList{"1 个食谱正被配餐系统使用，它们重复的记录这次没有删除", "请稍后再点击校正"};
}

// The removal goes a bounded number of recipes at a time, each step committed on its own. A step
// that fails is undone alone: the steps before it stay done, are told, and took no details.
// Recipe (2, LATE) sorts after 3,000 others, each with a duplicate, and so comes in a later step.
void RepairTest::aLateStepStopsOnlyTheRestOfTheRemoval()
{
    QFETCH(QStringList, site);
    QFETCH(bool, lateHeaderLocked);
    QFETCH(QStringList, told);

    VERIFY_NOTHROW(addRecipesBeforeLate());
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (2,'LATE',1),(2,'LATE',2)")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_b (sid, bh, food) SELECT 1, CONCAT('R', seq), '米饭' "
        "FROM %1 numbers UNION ALL SELECT 2, 'LATE', '面条'").arg(TestBed::sequence(1000, 3999))));
    VERIFY_NOTHROW(addOurIndexes());
    for (const QString &statement : site)
        VERIFY_NOTHROW(bed->exec(statement));
    const QStringList detailsBefore = details();

    // Closed on every way out, or its locks would outlive the test.
    std::optional<TAppSession> holder;
    VERIFY_NOTHROW(holder.emplace(*bed, QStringLiteral("application")));
    QSqlQuery hold(holder->database());
    if (lateHeaderLocked) {
        QVERIFY(hold.exec(QStringLiteral("START TRANSACTION")));
        QVERIFY2(hold.exec(QStringLiteral("SELECT id FROM food_cookbook_a WHERE sid = 2 AND "
                                          "BH = 'LATE' AND weekday = 1 FOR UPDATE")),
                 qPrintable(hold.lastError().text()));
    }

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    const QStringList first = press(form, messages);
    const QString untold = untoldParts(first, told);
    QVERIFY2(untold.isEmpty(), qPrintable(untold));
    const QRegularExpressionMatch done =
        QRegularExpression(QStringLiteral("删除了 (\\d+) 条重复的食谱记录")).match(first.first());
    QVERIFY2(done.hasMatch(), qPrintable(first.first()));
    const int removed = done.captured(1).toInt();
    QVERIFY2(removed >= 1000 && removed <= 3000, qPrintable(first.first()));
    QCOMPARE(bed->rows(QStringLiteral("SELECT COUNT(*) FROM food_cookbook_a")),
             QStringList{QString::number(6002 - removed)});
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT weekday FROM food_cookbook_a WHERE BH = 'LATE' ORDER BY weekday")),
             (QStringList{"1", "2"}));
    QCOMPARE(details(), detailsBefore);

    if (lateHeaderLocked) {
        // Once the application lets go, the next press removes the rest.
        QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
        QCOMPARE(press(form, messages), QStringList{repaired});
        QCOMPARE(bed->rows(QStringLiteral("SELECT COUNT(*) FROM food_cookbook_a")),
                 QStringList{QStringLiteral("3001")});
        QCOMPARE(details(), detailsBefore);
    }
}

void RepairTest::theApplicationsLockingDeletesNeverDeadlock_data()
{
    // {low} and {greatest}: the ids of LATE's headers with weekday 1 and 2.
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("deleted");

    const QString byId = QStringLiteral("SELECT id FROM food_cookbook_a WHERE id = %1 FOR UPDATE");
    const QString both = QStringLiteral(
        "SELECT id FROM food_cookbook_a WHERE id IN ({low}, {greatest}) FOR UPDATE");
    const QString byRecipe = QStringLiteral(
        "SELECT id FROM food_cookbook_a WHERE sid = 2 AND BH = 'LATE' FOR UPDATE");
    QTest::newRow("the greatest locked by id, then deleted") << byId.arg("{greatest}") << "{greatest}";
    QTest::newRow("both locked by id, the greatest deleted") << both << "{greatest}";
    QTest::newRow("both locked by id, the other deleted") << both << "{low}";
    QTest::newRow("locked by recipe, the greatest deleted") << byRecipe << "{greatest}";
    QTest::newRow("locked by recipe, the other deleted") << byRecipe << "{low}";
}

// The application locks a recipe's headers, by id or by recipe, and deletes one of them while a
// step of the removal comes to them. Where the step waited for the header holding the index
// entry that the application's delete needs, the application's transaction was the deadlock's
// victim (1213). Recipe (2, LATE) sorts after 3,000 others, each with a duplicate.
void RepairTest::theApplicationsLockingDeletesNeverDeadlock()
{
    QFETCH(QString, lock);
    QFETCH(QString, deleted);

    VERIFY_NOTHROW(addRecipesBeforeLate());
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (2,'LATE',1),(2,'LATE',2)")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_b (sid, bh, food) VALUES (2,'LATE','面条'),(2,'LATE','鸡蛋')")));
    VERIFY_NOTHROW(addOurIndexes());
    VERIFY_NOTHROW(bed->exec(currentCookbookTrigger));
    VERIFY_NOTHROW(bed->exec(menuTriggerDefinition));
    QStringList late;
    VERIFY_NOTHROW(late = bed->rows(QStringLiteral(
        "SELECT id FROM food_cookbook_a WHERE BH = 'LATE' ORDER BY weekday")));
    QCOMPARE(late.size(), 2);
    const auto withIds = [&late](QString sql) {
        return sql.replace("{low}", late[0]).replace("{greatest}", late[1]);
    };
    const QStringList detailsBefore = details();

    TSessionThread application(*bed, QStringLiteral("application"), [&](TSessionThread &app) {
        app.run(QStringLiteral("START TRANSACTION"));
        app.run(withIds(lock));
        app.holding();
        // Long enough for the removal to come to the recipe.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        app.run(withIds(QStringLiteral("DELETE FROM food_cookbook_a WHERE id = ") + deleted));
        app.run(QStringLiteral("COMMIT"));
    });
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    const QStringList told = press(form, messages);
    const QString appFailure = application.finish();

    QVERIFY2(appFailure.isEmpty(), qPrintable(appFailure + " / " + told.join(" / ")));
    QVERIFY2(told == QStringList{repaired}, qPrintable(told.join(" / ")));
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT COUNT(*), COUNT(DISTINCT sid, BH) FROM food_cookbook_a")),
             QStringList{QStringLiteral("3001|3001")});
    QCOMPARE(bed->rows(QStringLiteral("SELECT COUNT(*) FROM food_cookbook_a WHERE BH = 'LATE'")),
             QStringList{QStringLiteral("1")});
    QCOMPARE(details(), detailsBefore);
}

void RepairTest::judgesEachGroupAsItIsWhenItsStepRuns_data()
{
    // {low} and {kept}: the ids of LATE's headers with weekday 1 and 2.
    QTest::addColumn<QStringList>("appChanges");
    QTest::addColumn<QStringList>("lateAfter");  // the recipes of school 2 afterwards, sorted

    const QStringList changes[][2] = {
        {{"the kept header deleted"}, {"DELETE FROM food_cookbook_a WHERE id = {kept}"}},
        {{"the kept header's weekday lowered"},
         {"UPDATE food_cookbook_a SET weekday = 0 WHERE id = {kept}"}},
        {{"the kept header moved to another recipe"},
         {"UPDATE food_cookbook_a SET BH = 'MOVED' WHERE id = {kept}"}},
        {{"the other header's weekday raised above it"},
         {"UPDATE food_cookbook_a SET weekday = 9 WHERE id = {low}"}},
        {{"a new greatest header"},
         {"INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (2, 'LATE', 3)"}},
        {{"a new smallest header"},
         {"INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (2, 'LATE', 0)"}},
        {{"a new duplicate of a recipe that had none"},
         {"INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (2, 'SOLO', 5)"}},
    };
    const QStringList after[] = {
        {"2|LATE|1", "2|SOLO|1"}, {"2|LATE|1", "2|SOLO|1"}, {"2|LATE|1", "2|MOVED|2", "2|SOLO|1"},
        {"2|LATE|9", "2|SOLO|1"}, {"2|LATE|3", "2|SOLO|1"}, {"2|LATE|2", "2|SOLO|1"},
        {"2|LATE|2", "2|SOLO|5"},
    };
    for (size_t i = 0; i < std::size(changes); ++i)
        QTest::newRow(qPrintable(changes[i][0].first())) << changes[i][1] << after[i];
}

// The application goes on while the removal runs. Recipe (2, LATE) sorts after 3,000 others,
// each with a duplicate, so it comes in a later step; the application holds its two headers
// when that step comes, changes them or adds one, and commits. The removal then judges the
// recipe as it is: every recipe keeps exactly one header, the greatest weekday left, and all its
// details.
void RepairTest::judgesEachGroupAsItIsWhenItsStepRuns()
{
    QFETCH(QStringList, appChanges);
    QFETCH(QStringList, lateAfter);

    VERIFY_NOTHROW(addRecipesBeforeLate());
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday) "
        "VALUES (2,'LATE',1),(2,'LATE',2),(2,'SOLO',1)")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_b (sid, bh, food) VALUES "
        "(2,'LATE','面条'),(2,'LATE','鸡蛋'),(2,'SOLO','米饭')")));
    VERIFY_NOTHROW(addOurIndexes());
    // In place before the application holds the table, which would keep the run from making it.
    VERIFY_NOTHROW(bed->exec(currentCookbookTrigger));
    VERIFY_NOTHROW(bed->exec(menuTriggerDefinition));
    QStringList late;
    VERIFY_NOTHROW(late = bed->rows(QStringLiteral(
        "SELECT id FROM food_cookbook_a WHERE BH = 'LATE' ORDER BY weekday")));
    QCOMPARE(late.size(), 2);
    const QStringList detailsBefore = details();

    // The removal meets the held recipe within its first steps, passes over it and tries it again
    // a little later, until the application has changed it.
    TSessionThread application(*bed, QStringLiteral("application"), [&](TSessionThread &app) {
        app.run(QStringLiteral("START TRANSACTION"));
        app.run(QStringLiteral("SELECT id FROM food_cookbook_a WHERE id IN (%1, %2) FOR UPDATE")
                    .arg(late[0], late[1]));
        app.holding();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        for (const QString &change : appChanges)
            app.run(QString(change).replace("{low}", late[0]).replace("{kept}", late[1]));
        app.run(QStringLiteral("COMMIT"));
    });
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    const QStringList told = press(form, messages);
    const QString appFailure = application.finish();

    QVERIFY2(appFailure.isEmpty(), qPrintable(appFailure + " / " + told.join(" / ")));
    QCOMPARE(told.size(), 1);
    QVERIFY2(!told.first().contains(QStringLiteral("重复的食谱记录没有删除")), qPrintable(told.first()));
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT sid, BH, weekday FROM food_cookbook_a WHERE sid = 2 ORDER BY BH")),
             lateAfter);
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT COUNT(*), COUNT(DISTINCT BH) FROM food_cookbook_a WHERE sid = 1")),
             QStringList{QStringLiteral("3000|3000")});
    QCOMPARE(details(), detailsBefore);
}

void RepairTest::trialsLeaveNoTrace_data()
{
    QTest::addColumn<QStringList>("site");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<bool>("duplicatesRemoved");
    QTest::addColumn<QString>("kept"); // rows that no press may change

    const auto myisamLog = [](const QString &table) {
        return QStringLiteral("CREATE TABLE %1 (id INT AUTO_INCREMENT PRIMARY KEY, bh VARCHAR(32),"
                              " note VARCHAR(32)) ENGINE=MyISAM").arg(table);
    };
    QTest::newRow("a trigger on the menus deletes from a MyISAM table")
        << QStringList{myisamLog("food_m_c"),
                       "INSERT INTO food_m_c (bh, note) VALUES ('M1','a'),('M1','b'),('M2','c')",
                       "CREATE TRIGGER site_menu_del AFTER DELETE ON food_m_a FOR EACH ROW "
                       "DELETE FROM food_m_c WHERE bh = old.BH"}
        << QStringList{notAllDone, "删除了 1 条重复的食谱记录", "创建了触发器 tri_food_cookbook_a_del",
                       "创建了触发器 tri_food_a_del", "tri_food_a_del 没有试删除",
                       "site_menu_del", "food_m_c（MyISAM）"}
        << true << "SELECT bh, note FROM food_m_c ORDER BY id";
    // The removal's steps would be undone, should other rows go with them, but not the log.
    QTest::newRow("an audit trigger on the recipe headers logs into MyISAM")
        << QStringList{myisamLog("cookbook_log"),
                       "CREATE TRIGGER site_audit AFTER DELETE ON food_cookbook_a FOR EACH ROW "
                       "INSERT INTO cookbook_log (bh) VALUES (old.BH)"}
        << QStringList{notAllDone, "创建了触发器 tri_food_a_del", "tri_food_cookbook_a_del 没有试删除",
                       "cookbook_log（MyISAM）", "重复的食谱记录没有删除"}
        << false << "SELECT COUNT(*) FROM cookbook_log";
    // MySQL keeps transactions consistent for its global transaction ids by default: there the
    // delete our trigger would make fails, and the trigger is not made.
    QTest::newRow("a trigger on the recipe details, which ours deletes from, logs into MyISAM")
        << QStringList{myisamLog("detail_log"),
                       "CREATE TRIGGER site_detail_audit AFTER DELETE ON food_cookbook_b FOR EACH ROW "
                       "INSERT INTO detail_log (bh) VALUES (old.bh)"}
        << QStringList{notAllDone, "删除了 1 条重复的食谱记录", "创建了触发器 tri_food_a_del"}
               + (bed->isMySql()
                      ? QStringList{"tri_food_cookbook_a_del 没有创建", "GTID consistency"}
                      : QStringList{"tri_food_cookbook_a_del 没有试删除", "detail_log（MyISAM）"})
        << true << "SELECT COUNT(*) FROM detail_log";
    QTest::newRow("a trigger on the menus calls a procedure")
        << QStringList{myisamLog("menu_log"),
                       "CREATE PROCEDURE log_menu(b VARCHAR(32)) "
                       "INSERT INTO menu_log (bh) VALUES (b)",
                       "CREATE TRIGGER site_menu_log AFTER DELETE ON food_m_a FOR EACH ROW "
                       "CALL log_menu(old.BH)"}
        << QStringList{notAllDone, "删除了 1 条重复的食谱记录", "tri_food_a_del 没有试删除",
                       "看不出 food_m_a 上的触发器 site_menu_log 会写入哪些表"}
        << true << "SELECT COUNT(*) FROM menu_log";
}

// A trial delete is undone, and so is a step of the removal that took other rows; where a
// trigger of the site's would write to a table that keeps its changes, neither is made, and
// the run says what was not tried.
void RepairTest::trialsLeaveNoTrace()
{
    QFETCH(QStringList, site);
    QFETCH(QStringList, told);
    QFETCH(bool, duplicatesRemoved);
    QFETCH(QString, kept);

    VERIFY_NOTHROW(loadSite(site));
    QStringList keptBefore;
    VERIFY_NOTHROW(keptBefore = bed->rows(kept));

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    const QString untold = untoldParts(press(form, messages), told);
    QVERIFY2(untold.isEmpty(), qPrintable(untold));
    press(form, messages);
    QCOMPARE(bed->rows(kept), keptBefore);
    QCOMPARE(headers(), duplicatesRemoved ? headersAfterRepair : headersUntouchedWithDuplicates);
    QCOMPARE(details(), allDetails);
    QCOMPARE(menus(), allMenus);
    QCOMPARE(menuDetails(), allMenuDetails);
}

void RepairTest::keepsItsOwnSqlMode_data()
{
    QTest::addColumn<QString>("globalMode");
    QTest::addColumn<QStringList>("site");

    if (bed->takesSqlMode("ORACLE"))
        QTest::newRow("ORACLE") << "ORACLE" << QStringList();
    QTest::newRow("ANSI, no backslash escapes") << "ANSI,NO_BACKSLASH_ESCAPES" << QStringList();
    // An old dump's zero dates, which the strict default refuses in any ALTER of the table.
    QStringList zeroDates{"SET SESSION sql_mode = ''"};
    for (const char *table : {"food_cookbook_a", "food_cookbook_b", "food_m_b"}) {
        zeroDates << QStringLiteral("ALTER TABLE %1 ADD made DATETIME NOT NULL "
                                    "DEFAULT '0000-00-00 00:00:00'").arg(table);
    }
    zeroDates << "SET SESSION sql_mode = DEFAULT";
    QTest::newRow("MySQL 5.7's default, zero-date defaults in the tables")
        << QStringLiteral("ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,"
                          "ERROR_FOR_DIVISION_BY_ZERO,%1NO_ENGINE_SUBSTITUTION")
               .arg(bed->takesSqlMode("NO_AUTO_CREATE_USER") ? "NO_AUTO_CREATE_USER," : "")
        << zeroDates;
}

// The run's statements and the triggers it creates keep a mode of the run's own, whatever the
// server's; the application's deletes then work under the server's.
void RepairTest::keepsItsOwnSqlMode()
{
    QFETCH(QString, globalMode);
    QFETCH(QStringList, site);

    VERIFY_NOTHROW(loadSite(site));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("SET GLOBAL sql_mode = '%1'").arg(globalMode)));

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QCOMPARE(press(form, messages), QStringList{repaired});
    QCOMPARE(bed->rows(QStringLiteral(
                 "SELECT TRIGGER_NAME, SQL_MODE FROM information_schema.TRIGGERS "
                 "WHERE TRIGGER_SCHEMA = 'menuhall' ORDER BY TRIGGER_NAME")),
             QStringList({menuTriggerName + "|NO_ENGINE_SUBSTITUTION",
                          cookbookTriggerName + "|NO_ENGINE_SUBSTITUTION"}));
    QCOMPARE(headers(), headersAfterRepair);
    QCOMPARE(details(), allDetails);

    QStringList sessionMode;
    VERIFY_NOTHROW(sessionMode = bed->rows(QStringLiteral("SELECT @@SESSION.sql_mode")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("SET SESSION sql_mode = @@GLOBAL.sql_mode")));
    AppDeletes seen;
    VERIFY_NOTHROW(seen = deleteAsTheApplication());
    VERIFY_NOTHROW(bed->exec(QStringLiteral("SET SESSION sql_mode = '%1'").arg(sessionMode.first())));
    QVERIFY(seen.duplicateKeepsDetails);
    QVERIFY(seen.lastTakesDetails);
    QVERIFY(seen.menuTakesRows);
}

void RepairTest::withoutOnlineBuildsOnlySmallTablesGetTheirIndex_data()
{
    QTest::addColumn<QString>("version"); // as the run reads it; empty for the server's own
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("built");

    QTest::newRow("MySQL 5.5, a small table") << "5.5.62" << "InnoDB" << 200 << true;
    QTest::newRow("MySQL 5.5, a large table") << "5.5.62" << "InnoDB" << 60000 << false;
    QTest::newRow("MyISAM, a small table") << "" << "MyISAM" << 200 << true;
    QTest::newRow("MyISAM, a large table") << "" << "MyISAM" << 60000 << false;
}

// Where the index would be built with the application's writes held, only a table whose build
// takes well under a second gets it; a larger one is told, with the statement for a quiet time.
void RepairTest::withoutOnlineBuildsOnlySmallTablesGetTheirIndex()
{
    QFETCH(QString, version);
    QFETCH(QString, engine);
    QFETCH(int, rows);
    QFETCH(bool, built);

    VERIFY_NOTHROW(bed->exec(QStringLiteral("ALTER TABLE food_m_b ENGINE=%1").arg(engine)));
    VERIFY_NOTHROW(addMenuRows(rows));

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    TServerTraits server;
    VERIFY_NOTHROW(server = form.onConnectionThread([&form] { return readServerTraits(*form.m); }));
    if (!version.isEmpty())
        server = TServerTraits::fromVersion(version);
    const TWantedIndex &menuIndex = indexesTheTriggersNeed().last();
    TPartOutcome outcome;
    VERIFY_NOTHROW(outcome = form.onConnectionThread(
                       [&] { return addMissingIndex(*form.m, server, menuIndex); }));

    const QStringList index = bed->rows(QStringLiteral(
        "SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = 'menuhall' "
        "AND TABLE_NAME = 'food_m_b' AND INDEX_NAME = 'menuhall_repair_bh'"));
    QCOMPARE(index, built ? QStringList{"bh"} : QStringList());
    QCOMPARE(outcome.isInOrder(), built);
    if (!built) {
        QVERIFY2(outcome.problem.contains(
                     QStringLiteral("ALTER TABLE food_m_b ADD INDEX menuhall_repair_bh (bh)")),
                 qPrintable(outcome.problem));
    }
}

void RepairTest::anExactIndexOnlyOnSmallTables_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("a small table") << 200;
    QTest::newRow("a large table") << 60000;
}

// A server that indexes expressions builds such an index only with the table's writes held, so
// only on a small table; one that keeps the converted keys in invisible generated columns builds
// them and their index online, on a table of any size.
void RepairTest::anExactIndexOnlyOnSmallTables()
{
    QFETCH(int, rows);
    if (!bed->indexesExpressions() && !bed->indexesInvisibleColumns())
        QSKIP("the server indexes neither expressions nor invisible generated columns");
    const bool onExpressions = bed->indexesExpressions();
    const bool built = !onExpressions || rows <= 20000;

    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "ALTER TABLE food_m_a MODIFY BH VARCHAR(32) COLLATE utf8mb4_general_ci NULL")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "ALTER TABLE food_m_b MODIFY bh VARCHAR(32) COLLATE utf8mb4_bin NULL")));
    VERIFY_NOTHROW(addMenuRows(rows));

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    TPartOutcome outcome;
    VERIFY_NOTHROW(outcome = form.onConnectionThread([&form] {
                       return addExactIndex(*form.m, readServerTraits(*form.m), menuTrigger());
                   }));
    QCOMPARE(outcome.isInOrder(), built);
    // The index holds the keys' weights in the headers' collation, and is named after it.
    const QString mark = "SUBSTR(TRIM(TRAILING 0x0020 FROM WEIGHT_STRING(CONVERT(bh USING utf8mb4) "
                         "COLLATE utf8mb4_general_ci AS CHAR(3072))), 1, 128)";
    const QStringList parts = bed->rows(QStringLiteral(
        "SELECT %1 FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = 'menuhall' AND "
        "TABLE_NAME = 'food_m_b' AND INDEX_NAME = 'menuhall_repair_exact_utf8mb4_general_ci'")
        .arg(onExpressions ? "EXPRESSION" : "COLUMN_NAME"));
    if (!built) {
        QCOMPARE(parts, QStringList());
        QVERIFY2(outcome.problem.contains(QStringLiteral(
                     "ALTER TABLE food_m_b ADD INDEX menuhall_repair_exact_utf8mb4_general_ci ((")
                     + mark + QStringLiteral("))")),
                 qPrintable(outcome.problem));
    } else if (onExpressions) {
        QCOMPARE(parts.size(), 1);
        QVERIFY2(sameExpression(parts.first(), mark), qPrintable(parts.first()));
    } else {
        QCOMPARE(parts, QStringList{"menuhall_repair_bh_as_utf8mb4_general_ci"});
    }
}

// Without its grant tables, a server takes every login as an account that does not exist once
// it starts as usual again; a trigger made now would run as that account and fail every
// application delete then. MySQL 8.0 and later take no TCP connection in that state.
void RepairTest::aServerWithoutItsGrantTablesGetsNoTrigger()
{
    if (bed->isMySql())
        QSKIP("MySQL 8.0 and later take no TCP connection without their grant tables");
    VERIFY_NOTHROW(loadRecipes(headersWithDuplicates));
    VERIFY_NOTHROW(bed->restartServer(QStringLiteral("--skip-grant-tables")));

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    const QString untold = untoldParts(
        press(form, messages),
        {notAllDone, "删除了 1 条重复的食谱记录", "tri_food_cookbook_a_del 没有创建",
         "tri_food_a_del 没有创建", "skip-grant-tables"});
    QVERIFY2(untold.isEmpty(), qPrintable(untold));
    QCOMPARE(bed->menuhallTriggers(), QStringList());
    QCOMPARE(headers(), headersAfterRepair);
    QCOMPARE(details(), allDetails);
}

void RepairTest::rightsThroughARoleCount_data()
{
    QTest::addColumn<bool>("asDefault");  // the role is the account's default
    QTest::addColumn<bool>("allOnLogin"); // the server activates every role at login (MySQL)
    QTest::newRow("a default role") << true << false;
    QTest::newRow("a role that is not the default") << false << false;
    if (bed->isMySql())
        QTest::newRow("every role active at login") << false << true;
}

// The account's rights all held through a role with ALL on the database: where the server makes
// the role active for the tool's session, the triggers are made; elsewhere the session holds no
// right, and the box says so.
void RepairTest::rightsThroughARoleCount()
{
    QFETCH(bool, asDefault);
    QFETCH(bool, allOnLogin);
    VERIFY_NOTHROW(loadRecipes(headersWithDuplicates));
    const QString account = QStringLiteral("'tarnwick'@'127.0.0.1'");
    QStringList rights{"DROP ROLE IF EXISTS school_staff", "CREATE ROLE school_staff",
                       "GRANT ALL PRIVILEGES ON menuhall.* TO school_staff",
                       "REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + account,
                       "GRANT school_staff TO " + account};
    // A default role outlives the role's drop on MariaDB: set every time.
    rights << QString(bed->isMySql() ? "SET DEFAULT ROLE %1 TO " : "SET DEFAULT ROLE %1 FOR ")
                  .arg(asDefault ? "school_staff" : "NONE") + account;
    if (allOnLogin)
        rights << "SET GLOBAL activate_all_roles_on_login = ON";
    for (const QString &statement : rights)
        VERIFY_NOTHROW(bed->exec(statement));
    const auto restore = qScopeGuard([this] {
        bed->exec(QStringLiteral("DROP ROLE IF EXISTS school_staff"));
        if (bed->isMySql())
            bed->exec(QStringLiteral("SET GLOBAL activate_all_roles_on_login = OFF"));
    });

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    const QStringList told = press(form, messages);
    if (asDefault || allOnLogin) {
        QCOMPARE(told, QStringList{repaired});
        QCOMPARE(bed->menuhallTriggers(), bothTriggers);
        QCOMPARE(headers(), headersAfterRepair);
    } else {
        // Without the role the session may not even use the database: told at the start and at
        // the press.
        QVERIFY(!told.isEmpty());
        for (const QString &text : told)
            QVERIFY2(!text.startsWith(repaired), qPrintable(text));
        QCOMPARE(bed->menuhallTriggers(), QStringList());
    }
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
    QVERIFY(isConnected(form));
    QCOMPARE(headers(), headersAfterRepair);
    QCOMPARE(details(), allDetails);
}

void RepairTest::sessionLostWhileIdle_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("server restarted") << true;
    QTest::newRow("idle session closed by the server") << false;
}

// A session that the server dropped while the window stood idle is found out before the run's
// first statement: the run warns as for any closed connection, connects again and repairs.
void RepairTest::sessionLostWhileIdle()
{
    QFETCH(bool, restart);

    VERIFY_NOTHROW(loadRecipes(headersWithDuplicates));
    if (!restart)
        VERIFY_NOTHROW(bed->exec(QStringLiteral("SET GLOBAL wait_timeout = 1")));
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QVERIFY(isConnected(form));

    if (restart) {
        VERIFY_NOTHROW(bed->stopServer());
        VERIFY_NOTHROW(bed->startServer());
    } else {
        QTest::qWait(2500);
        VERIFY_NOTHROW(bed->exec(QStringLiteral("SET GLOBAL wait_timeout = DEFAULT")));
    }

    QCOMPARE(press(form, messages), (QStringList{notConnected, repaired}));
    QVERIFY(isConnected(form));
    QCOMPARE(headers(), headersAfterRepair);
    QCOMPARE(details(), allDetails);
    QCOMPARE(bed->menuhallTriggers(), bothTriggers);
}

void RepairTest::anotherSessionsLockFailsOnlyItsParts_data()
{
    QTest::addColumn<QString>("lockingRead");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QStringList>("triggersAfter");
    QTest::addColumn<QStringList>("headersAfter");
    // Either lock holds the recipe headers' metadata, which stops the cookbook trigger; row locks
    // stop the duplicate removal too. The menu trigger is on other tables and is made.
    QTest::newRow("row locks") << "SELECT * FROM food_cookbook_a FOR UPDATE"
        << QStringList{"创建了触发器 tri_food_a_del", "tri_food_cookbook_a_del 没有创建",
                       "重复的食谱记录没有删除", "正被其他程序使用", "Lock wait timeout exceeded"}
        << QStringList{menuTriggerName} << headersUntouchedWithDuplicates;
    // The headers' index cannot be built either, and without it no step is safe beside the
    // application: the duplicates are left, and told.
    QTest::newRow("metadata lock") << "SELECT * FROM food_cookbook_a"
        << QStringList{"创建了触发器 tri_food_a_del", "tri_food_cookbook_a_del 没有创建",
                       "没有为 food_cookbook_a 创建索引", "正被其他程序使用",
                       "Lock wait timeout exceeded", "重复的食谱记录没有删除",
                       "要用到 food_cookbook_a 上以 sid、BH 开头的索引", "而这个索引没能创建，原因见上"}
        << QStringList{menuTriggerName} << headersUntouchedWithDuplicates;
}

void RepairTest::anotherSessionsLockFailsOnlyItsParts()
{
    QFETCH(QString, lockingRead);
    QFETCH(QStringList, told);
    QFETCH(QStringList, triggersAfter);
    QFETCH(QStringList, headersAfter);

    VERIFY_NOTHROW(loadRecipes(headersWithDuplicates));
    // Closed on every way out, or its locks would outlive the test.
    std::optional<TAppSession> other;
    VERIFY_NOTHROW(other.emplace(*bed, QStringLiteral("other-program")));
    QSqlQuery hold(other->database());
    QVERIFY(hold.exec(QStringLiteral("START TRANSACTION")));
    QVERIFY2(hold.exec(lockingRead), qPrintable(hold.lastError().text()));

    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QElapsedTimer clock;
    clock.start();
    const QStringList first = press(form, messages);
    const qint64 waited = clock.elapsed();

    const QString untold = untoldParts(first, told);
    QVERIFY2(untold.isEmpty(), qPrintable(untold));
    // Each locked part gives up after the 10 s lock time-out.
    QVERIFY2(waited < 45000, qPrintable(QString::number(waited)));
    QCOMPARE(bed->menuhallTriggers(), triggersAfter);
    QCOMPARE(headers(), headersAfter);
    QCOMPARE(details(), allDetails);

    // Once the other program lets go, the next run finishes the job.
    QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    QCOMPARE(press(form, messages), QStringList{repaired});
    QCOMPARE(bed->menuhallTriggers(), bothTriggers);
    QCOMPARE(headers(), headersAfterRepair);
    QCOMPARE(details(), allDetails);
}

// Two copies of the tool pressed at once: the other one creates the cookbook trigger between
// our lookup and our CREATE TRIGGER. Ours then finds it there, in our form, and calls the part
// in order. The other copy is a session in a thread of its own that holds the table until our
// CREATE TRIGGER gives up waiting, and makes the trigger in the pause before our next try.
void RepairTest::anotherCopyCreatesTheTriggerFirst()
{
    VERIFY_NOTHROW(loadRecipes(headersWithDuplicates));
    VERIFY_NOTHROW(addOurIndexes());
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();

    TSessionThread otherCopy(*bed, QStringLiteral("other-copy"), [](TSessionThread &other) {
        const auto ourCreateWaits = [&] {
            return other.number(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                               "WHERE INFO LIKE 'CREATE TRIGGER tri_food_cookbook_a_del%'"))
                > 0;
        };
        other.run(QStringLiteral("START TRANSACTION"));
        other.run(QStringLiteral("SELECT COUNT(*) FROM food_cookbook_a"));
        other.holding();
        QElapsedTimer clock;
        clock.start();
        while (!ourCreateWaits() && clock.elapsed() < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (ourCreateWaits() && clock.elapsed() < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        other.run(QStringLiteral("COMMIT"));
        other.run(currentCookbookTrigger);
    });
    const QStringList told = press(form, messages);
    const QString otherFailure = otherCopy.finish();

    QVERIFY2(otherFailure.isEmpty(), qPrintable(otherFailure));
    QCOMPARE(told, QStringList{repaired});
    QCOMPARE(bed->menuhallTriggers(), bothTriggers);
    QCOMPARE(headers(), headersAfterRepair);
    QCOMPARE(details(), allDetails);
}


void RepairTest::boxesTellTheClerkWhatToDo_data()
{
    QTest::addColumn<QStringList>("site");
    QTest::addColumn<int>("menuRows");
    QTest::addColumn<TBoxCase>("how");
    QTest::addColumn<QString>("wayForward");
    QTest::addColumn<QStringList>("detail"); // what the technician's detail must hold

    // The server's own text in Chinese where it has it, from a plain statement.
    bool chinese = false;
    VERIFY_NOTHROW(chinese = bed->writesMessagesIn(QStringLiteral("zh_CN")));
    const QStringList readOnly{"SET GLOBAL read_only = 1"};
    QTest::newRow("read-only server")
        << (chinese ? QStringList{"SET GLOBAL lc_messages = 'zh_CN'"} + readOnly : readOnly) << 0
        << TBoxCase::asLoaded << "请技术人员关闭数据库的只读设置后，再点击校正。"
        << QStringList{"tri_food_cookbook_a_del 没有创建", "tri_food_a_del 没有创建", "read_only",
                       chinese ? "read-only选项运行" : "read-only"};
    QTest::newRow("no DELETE right")
        << QStringList{"REVOKE DELETE ON menuhall.* FROM 'tarnwick'@'127.0.0.1'"} << 0
        << TBoxCase::asLoaded << "请技术人员为这个账号授予权限后，再点击校正。"
        << QStringList{"tri_food_cookbook_a_del 没有创建", "重复的食谱记录没有删除",
                       "DELETE command denied"};
    QTest::newRow("the application holds the headers") << QStringList() << 0
        << TBoxCase::rowsHeld << "请先关闭配餐系统，再点击校正。"
        << QStringList{"tri_food_cookbook_a_del 没有创建", "重复的食谱记录没有删除",
                       "Lock wait timeout exceeded"};
    QTest::newRow("a wrong password") << QStringList() << 0 << TBoxCase::wrongPassword
        << "请把环境变量\nMENUHALL_DB_PASSWORD\n改成配餐系统数据库的密码"
        << QStringList{"tarnwick", "Access denied"};
    const QString tool = QStringLiteral("ALTER USER 'tarnwick'@'127.0.0.1' ");
    QTest::newRow("an expired password") << QStringList{tool + "PASSWORD EXPIRE"} << 0
        << TBoxCase::asLoaded << "请技术人员为这个账号重新设置密码后，再点击校正。"
        << QStringList{"tarnwick 的密码已过期"};
    QTest::newRow("a locked account") << QStringList{tool + "ACCOUNT LOCK"} << 0
        << TBoxCase::asLoaded << "请技术人员为这个账号解锁后，再点击校正。"
        << QStringList{"tarnwick 被锁定了"};
    QTest::newRow("the account's connections used up")
        << QStringList{tool + "WITH MAX_USER_CONNECTIONS 1"} << 0 << TBoxCase::accountInUse
        << "请先关闭配餐系统，再点击校正。" << QStringList{"max_user_connections"};
    QTest::newRow("the connection cut during a wait") << QStringList() << 0
        << TBoxCase::cutWhileWaiting << "请确认数据库服务正在运行，再点击校正。"
        << QStringList{"修复中断"};
    QTest::newRow("a foreign key that restricts")
        << (bed->hasVariable("restrict_fk_on_non_standard_key")
                ? QStringList{"SET SESSION restrict_fk_on_non_standard_key = OFF"}
                : QStringList())
               + QStringList{"CREATE INDEX sid_bh ON food_cookbook_a (sid, BH)",
                             "ALTER TABLE food_cookbook_b ADD CONSTRAINT fk_cookbook_details "
                             "FOREIGN KEY (sid, bh) REFERENCES food_cookbook_a (sid, BH)"}
        << 0 << TBoxCase::asLoaded << "请联系技术人员，把详细信息交给他。"
        << QStringList{"外键 fk_cookbook_details 不允许删除", "重复的食谱记录没有删除",
                       "a foreign key constraint fails"};
    QTest::newRow("the headers behind a view")
        << QStringList{"RENAME TABLE food_cookbook_a TO cookbook_rows",
                       "CREATE VIEW food_cookbook_a AS SELECT * FROM cookbook_rows"}
        << 0 << TBoxCase::asLoaded << "请联系技术人员，把详细信息交给他。"
        << QStringList{"food_cookbook_a 是视图", "在视图所依据的表上删除"};
    // Linux servers tell table names apart by case, unless told otherwise.
    if (bed->rows(QStringLiteral("SELECT @@lower_case_table_names")) == QStringList{"0"}) {
        QTest::newRow("the headers' table named in capitals")
            << QStringList{"RENAME TABLE food_cookbook_a TO FOOD_COOKBOOK_A"} << 0
            << TBoxCase::asLoaded << "请联系技术人员，把详细信息交给他。"
            << QStringList{"没有表 food_cookbook_a，只有名字大小写不同的 FOOD_COOKBOOK_A",
                           "RENAME TABLE `FOOD_COOKBOOK_A` TO food_cookbook_a"};
    }
    QTest::newRow("a large MyISAM table") << QStringList{"ALTER TABLE food_m_b ENGINE=MyISAM"}
        << 60000 << TBoxCase::asLoaded << "请联系技术人员，把详细信息交给他。"
        << QStringList{"ALTER TABLE food_m_b ADD INDEX menuhall_repair_bh (bh)"};
}

// Each box's face tells the clerk what happened and what to do, with no name of a table, no
// statement and no English, each reason once; its detail holds the names and the server's text.
void RepairTest::boxesTellTheClerkWhatToDo()
{
    QFETCH(QStringList, site);
    QFETCH(int, menuRows);
    QFETCH(TBoxCase, how);
    QFETCH(QString, wayForward);
    QFETCH(QStringList, detail);

    VERIFY_NOTHROW(loadSite(site));
    if (menuRows > 0)
        VERIFY_NOTHROW(addMenuRows(menuRows));
    std::optional<TAppSession> holder;
    int holderId = 0;
    if (how != TBoxCase::asLoaded && how != TBoxCase::wrongPassword)
        VERIFY_NOTHROW(holder.emplace(*bed, QStringLiteral("other-program")));
    if (how == TBoxCase::rowsHeld || how == TBoxCase::cutWhileWaiting) {
        QSqlQuery hold(holder->database());
        QVERIFY(hold.exec(QStringLiteral("START TRANSACTION")));
        QVERIFY(hold.exec(QStringLiteral("SELECT * FROM food_cookbook_a FOR UPDATE")));
        QVERIFY(hold.exec(QStringLiteral("SELECT CONNECTION_ID()")) && hold.next());
        holderId = hold.value(0).toInt();
    }
    std::optional<TSessionThread> killer;
    if (how == TBoxCase::cutWhileWaiting) {
        // Kills the tool's session once a statement of it on the headers has waited.
        killer.emplace(*bed, QStringLiteral("killer"), [holderId](TSessionThread &session) {
            session.holding();
            const QDeadlineTimer deadline(60000);
            while (!deadline.hasExpired()) {
                const int waiting = session.number(QStringLiteral(
                    "SELECT COALESCE(MIN(ID), 0) FROM information_schema.PROCESSLIST "
                    "WHERE USER = 'tarnwick' AND ID NOT IN (CONNECTION_ID(), %1) "
                    "AND COMMAND = 'Query' AND INFO LIKE '%food_cookbook_a%'").arg(holderId));
                if (waiting > 0) {
                    session.run(QStringLiteral("KILL %1").arg(waiting));
                    return;
                }
                QThread::msleep(50);
            }
            session.fail(QStringLiteral("the tool never waited on the headers"));
        });
    }

    TConnectionSettings settings = bed->toolSettings();
    if (how == TBoxCase::wrongPassword)
        settings.password = QStringLiteral("not-the-password");
    TRecordingMessageBox messages;
    TForm1 form(messages, settings);
    form.show();
    // The run ends, and its box (the last one shown) is the one judged.
    messages.clear();
    QVERIFY(pressAndWaitForTheRun(form));
    if (killer)
        QCOMPARE(killer->finish(), QString());
    QVERIFY(!messages.faces.isEmpty() && messages.faces.size() == messages.details.size());

    const QString face = messages.faces.last();
    const QString fault = faceFault(face, wayForward);
    QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral(": ") + face));
    const QString untold = untoldParts({messages.details.last()}, detail);
    QVERIFY2(untold.isEmpty(), qPrintable(untold));
}

QTEST_MAIN(RepairTest)
#include "tst_repair.moc"
