// Which triggers the run creates or replaces, what their trials and probes do, and the
// rights and accounts behind them, against the real server.

#include "repairfixture.h"

class TriggersTest : public TRepairFixture
{
    Q_OBJECT

private slots:
    void triggerStates_data();
    void triggerStates();
    void replacesWithoutAGap_data();
    void replacesWithoutAGap();
    void theOtherTimingsFormWorksAlone();
    void probesWithoutExplainOnOldServers_data();
    void probesWithoutExplainOnOldServers();
    void triggersTakeExactlyTheirHeadersDetails_data();
    void triggersTakeExactlyTheirHeadersDetails();
    void trialsLeaveNoTrace_data();
    void trialsLeaveNoTrace();
    void keepsItsOwnSqlMode_data();
    void keepsItsOwnSqlMode();
    void aServerWithoutItsGrantTablesGetsNoTrigger();
    void rightsThroughARoleCount_data();
    void rightsThroughARoleCount();
    void anotherCopyCreatesTheTriggerFirst();
};

void TriggersTest::triggerStates_data()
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

void TriggersTest::triggerStates()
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

void TriggersTest::replacesWithoutAGap_data()
{
    QTest::addColumn<TServerTraits>("played");
    QTest::addColumn<QStringList>("site");

    const QString firstFix = cascadingCookbookTrigger.arg(cookbookTriggerName);
    QString cutShort = currentCookbookTrigger;
    cutShort.replace("TRIGGER tri_food_cookbook_a_del", "TRIGGER tri_food_cookbook_a_del_swap");
    const struct {
        const char *server;
        TServerTraits played;
    } servers[] = {
        {"MariaDB, one statement", playedServer::mariaDb()},
        {"MySQL 5.7, beside the old one", playedServer::mysql57()},
        {"MySQL 5.5, one trigger per timing", playedServer::mysql55()},
    };
    const QStringList myisam{"ALTER TABLE food_cookbook_a ENGINE=MyISAM",
                             "ALTER TABLE food_cookbook_b ENGINE=MyISAM"};
    for (const auto &server : servers) {
        // One statement only where the server takes it.
        if (server.played.replacesTriggerInOneStatement && !bed->replacesTriggersInOneStatement())
            continue;
        QTest::addRow("%s: the first fix's trigger", server.server)
            << server.played << QStringList{firstFix};
        if (!server.played.takesSeveralTriggersPerEvent) {
            QTest::addRow("%s: a swap cut short, the new form in the other timing", server.server)
                << server.played << QStringList{firstFix, spareInTheOtherTiming()};
            QTest::addRow("%s: a swap cut short, only the new form in the other timing",
                          server.server)
                << server.played << QStringList{spareInTheOtherTiming()};
            // Only the way through the other timing works without locking the tables.
            QTest::addRow("%s: the first fix's trigger, no LOCK TABLES right", server.server)
                << server.played
                << QStringList{firstFix,
                               "REVOKE LOCK TABLES ON menuhall.* FROM 'tarnwick'@'127.0.0.1'"};
            QTest::addRow("%s, MyISAM: the first fix's trigger, no LOCK TABLES right",
                          server.server)
                << server.played
                << myisam + QStringList{firstFix, "REVOKE LOCK TABLES ON menuhall.* FROM "
                                                  "'tarnwick'@'127.0.0.1'"};
            // Only where the other timing is taken, under a table lock.
            QTest::addRow("%s: the first fix's trigger, the other timing taken", server.server)
                << server.played
                << QStringList{firstFix,
                               "CREATE TRIGGER other_audit BEFORE DELETE ON food_cookbook_a "
                               "FOR EACH ROW SET @other_deleted = old.id"};
            continue;
        }
        QTest::addRow("%s: a swap cut short, the new form under its other name", server.server)
            << server.played << QStringList{cutShort};
        QTest::addRow("%s: a swap cut short, both forms there", server.server)
            << server.played << QStringList{firstFix, cutShort};
    }
}

// Each way of replacing the cookbook trigger ends with the present form under its own name and
// nothing else, also after a replacement that was cut short; the application's deletes then
// keep a duplicate's details and take the last header's.
void TriggersTest::replacesWithoutAGap()
{
    QFETCH(TServerTraits, played);
    QFETCH(QStringList, site);

    VERIFY_NOTHROW(loadRecipes(headersWithoutDuplicates));
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (1,'A',3)")));
    TPartOutcome outcome;
    VERIFY_NOTHROW(outcome = settleCookbookTrigger(site, played));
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
void TriggersTest::theOtherTimingsFormWorksAlone()
{
    VERIFY_NOTHROW(loadRecipes(headersWithoutDuplicates));
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (1,'A',3)")));
    VERIFY_NOTHROW(bed->exec(spareInTheOtherTiming()));
    const AppDeletes seen = deleteAsTheApplication();
    QVERIFY(seen.duplicateKeepsDetails);
    QVERIFY(seen.lastTakesDetails);
}

void TriggersTest::probesWithoutExplainOnOldServers_data()
{
    QTest::addColumn<TServerTraits>("played");
    QTest::addColumn<QStringList>("site");
    QTest::addColumn<QString>("problem"); // empty: the trigger is made and works

    for (const auto &[server, played] : {std::pair{"MySQL 5.5", playedServer::mysql55()},
                                         std::pair{"MariaDB 10.0.4", playedServer::mariaDb100()}}) {
        QTest::addRow("%s: plain site", server) << played << QStringList() << QString();
        QTest::addRow("%s: details without bh", server) << played
            << QStringList{"ALTER TABLE food_cookbook_b DROP COLUMN bh"}
            << "没有创建：它要做的删除在现有的表上无法执行";
        QTest::addRow("%s: no details table", server) << played
            << QStringList{"DROP TABLE food_cookbook_b"}
            << "没有创建：它要做的删除在现有的表上无法执行";
    }
}

// Servers before MySQL 5.6.3 and MariaDB 10.0.5 explain only SELECT: the trigger's delete is
// checked by preparing it instead, which finds what is missing and runs nothing.
void TriggersTest::probesWithoutExplainOnOldServers()
{
    QFETCH(TServerTraits, played);
    QFETCH(QStringList, site);
    QFETCH(QString, problem);

    VERIFY_NOTHROW(loadRecipes(headersWithoutDuplicates));
    TPartOutcome outcome;
    VERIFY_NOTHROW(outcome = settleCookbookTrigger(site, played));
    if (problem.isEmpty()) {
        QVERIFY2(outcome.isInOrder(), qPrintable(outcome.problem + outcome.serverText));
        QCOMPARE(bed->menuhallTriggers(), QStringList{cookbookTriggerName});
        QVERIFY(deleteAsTheApplication().lastTakesDetails);
    } else {
        QVERIFY2(outcome.problem.contains(problem), qPrintable(outcome.problem));
        QCOMPARE(bed->menuhallTriggers(), QStringList());
    }
}

void TriggersTest::triggersTakeExactlyTheirHeadersDetails_data()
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
void TriggersTest::triggersTakeExactlyTheirHeadersDetails()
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

void TriggersTest::trialsLeaveNoTrace_data()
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
void TriggersTest::trialsLeaveNoTrace()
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

void TriggersTest::keepsItsOwnSqlMode_data()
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
void TriggersTest::keepsItsOwnSqlMode()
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

// Without its grant tables, a server takes every login as an account that does not exist once
// it starts as usual again; a trigger made now would run as that account and fail every
// application delete then. MySQL 8.0 and later take no TCP connection in that state.
void TriggersTest::aServerWithoutItsGrantTablesGetsNoTrigger()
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

void TriggersTest::rightsThroughARoleCount_data()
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
void TriggersTest::rightsThroughARoleCount()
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

// Two copies of the tool pressed at once: the other one creates the cookbook trigger between
// our lookup and our CREATE TRIGGER. Ours then finds it there, in our form, and calls the part
// in order. The other copy is a session in a thread of its own that holds the table until our
// CREATE TRIGGER gives up waiting, and makes the trigger in the pause before our next try.
void TriggersTest::anotherCopyCreatesTheTriggerFirst()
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

QTEST_MAIN(TriggersTest)
#include "tst_triggers.moc"
