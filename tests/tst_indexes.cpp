// The indexes the run adds for the triggers and the removal, and where it leaves one for a
// quiet time, against the real server.

#include "repairfixture.h"

class IndexesTest : public TRepairFixture
{
    Q_OBJECT

private slots:
    void addsTheIndexesTheTriggersNeed_data();
    void addsTheIndexesTheTriggersNeed();
    void withoutOnlineBuildsOnlySmallTablesGetTheirIndex_data();
    void withoutOnlineBuildsOnlySmallTablesGetTheirIndex();
    void anExactIndexOnlyOnSmallTables_data();
    void anExactIndexOnlyOnSmallTables();
    void theServersTraitsAreWhatItTakes();
};

void IndexesTest::addsTheIndexesTheTriggersNeed_data()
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

void IndexesTest::addsTheIndexesTheTriggersNeed()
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

void IndexesTest::withoutOnlineBuildsOnlySmallTablesGetTheirIndex_data()
{
    QTest::addColumn<bool>("asMySql55"); // what MySQL 5.5 can do; else what the server can
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("built");

    QTest::newRow("MySQL 5.5, a small table") << true << "InnoDB" << 200 << true;
    QTest::newRow("MySQL 5.5, a large table") << true << "InnoDB" << 60000 << false;
    QTest::newRow("MyISAM, a small table") << false << "MyISAM" << 200 << true;
    QTest::newRow("MyISAM, a large table") << false << "MyISAM" << 60000 << false;
}

// Where the index would be built with the application's writes held, only a table whose build
// takes well under a second gets it; a larger one is told, with the statement for a quiet time.
void IndexesTest::withoutOnlineBuildsOnlySmallTablesGetTheirIndex()
{
    QFETCH(bool, asMySql55);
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
    if (asMySql55)
        server = playedServer::mysql55();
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

void IndexesTest::anExactIndexOnlyOnSmallTables_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("a small table") << 200;
    QTest::newRow("a large table") << 60000;
}

// A server that indexes expressions builds such an index only with the table's writes held, so
// only on a small table; one that keeps the converted keys in invisible generated columns builds
// them and their index online, on a table of any size.
void IndexesTest::anExactIndexOnlyOnSmallTables()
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


// What the run finds the server can do, asked of the tool's own session, against what the test
// bed finds by making tables and triggers of its own. Every server of the test bed is new enough
// for the rest, and nothing of the asking is left behind.
void IndexesTest::theServersTraitsAreWhatItTakes()
{
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    const QStringList before = bed->rows(QStringLiteral(
        "SELECT COUNT(*) FROM information_schema.TRIGGERS"));
    TServerTraits server;
    VERIFY_NOTHROW(server = form.onConnectionThread([&form] { return readServerTraits(*form.m); }));
    QCOMPARE(server.indexesExpressions, bed->indexesExpressions());
    QCOMPARE(server.indexesInvisibleColumns, bed->indexesInvisibleColumns());
    QCOMPARE(server.replacesTriggerInOneStatement, bed->replacesTriggersInOneStatement());
    QVERIFY(server.takesSeveralTriggersPerEvent);
    QVERIFY(server.explainsDeletes);
    QVERIFY(server.buildsIndexesOnline);
    QVERIFY(!server.withoutGrantTables);
    QCOMPARE(bed->rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS")), before);
}

QTEST_MAIN(IndexesTest)
#include "tst_indexes.moc"
