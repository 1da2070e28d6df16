// Which recipe rows the removal takes, in steps beside the application's own locks and
// deletes, against the real server: only byte-for-byte copies, never a recipe's last header.

#include "repairfixture.h"

class RemovalTest : public TRepairFixture
{
    Q_OBJECT

private slots:
    void removesTheSameRowsAsTheSelfJoin_data();
    void removesTheSameRowsAsTheSelfJoin();
    void aLateStepStopsOnlyTheRestOfTheRemoval_data();
    void aLateStepStopsOnlyTheRestOfTheRemoval();
    void theApplicationsLockingDeletesNeverDeadlock_data();
    void theApplicationsLockingDeletesNeverDeadlock();
    void judgesEachGroupAsItIsWhenItsStepRuns_data();
    void judgesEachGroupAsItIsWhenItsStepRuns();
    void anotherSessionsLockFailsOnlyItsParts_data();
    void anotherSessionsLockFailsOnlyItsParts();
};

void RemovalTest::removesTheSameRowsAsTheSelfJoin_data()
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
void RemovalTest::removesTheSameRowsAsTheSelfJoin()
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

void RemovalTest::aLateStepStopsOnlyTheRestOfTheRemoval_data()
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
void RemovalTest::aLateStepStopsOnlyTheRestOfTheRemoval()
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

void RemovalTest::theApplicationsLockingDeletesNeverDeadlock_data()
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
void RemovalTest::theApplicationsLockingDeletesNeverDeadlock()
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

void RemovalTest::judgesEachGroupAsItIsWhenItsStepRuns_data()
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
void RemovalTest::judgesEachGroupAsItIsWhenItsStepRuns()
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

void RemovalTest::anotherSessionsLockFailsOnlyItsParts_data()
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

void RemovalTest::anotherSessionsLockFailsOnlyItsParts()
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

QTEST_MAIN(RemovalTest)
#include "tst_removal.moc"
