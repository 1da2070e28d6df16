// Each site as a school may have it: the run does what it can, says truly what it did and
// did not, and the application's deletes work afterwards.

#include "repairfixture.h"

class SitesTest : public TRepairFixture
{
    Q_OBJECT

private slots:
    void siteShapes_data();
    void siteShapes();
};

void SitesTest::siteShapes_data()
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
void SitesTest::siteShapes()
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

QTEST_MAIN(SitesTest)
#include "tst_sites.moc"
