// What the person at the school is told when the run falls short or the session goes,
// against the real server.

#include "repairfixture.h"

// Drives TForm1 with a recording message box against the test bed's server and judges what the
// boxes say. Two of the tests lose the connection before the press and expect a warning followed
// by a completed repair, checked in the tables as well. The third is driven by data: each row
// gives the state of the site, what another session does meanwhile, and the words that the last
// box's face and detail must hold. In all of them the tables are loaded before the form is made,
// because the form connects with the server as it then stands.
class BoxesTest : public TRepairFixture
{
    Q_OBJECT

private slots:
    void closedConnectionWarnsThenCompletes();
    void sessionLostWhileIdle_data();
    void sessionLostWhileIdle();
    void boxesTellTheClerkWhatToDo_data();
    void boxesTellTheClerkWhatToDo();
};

// The server is down while the form is made, so the only text so far is the failed connection; the
// same window must then connect again on the press.
void BoxesTest::closedConnectionWarnsThenCompletes()
{
    VERIFY_NOTHROW(loadRecipes(headersWithDuplicates));
    VERIFY_NOTHROW(bed->stopServer());
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    QCOMPARE(messages.texts, QStringList{QStringLiteral("数据库没有连接成功.请检查系统")});

    // The press must give two texts in this order: the warning about the connection, then the
    // repair's result.
    VERIFY_NOTHROW(bed->startServer());
    QCOMPARE(press(form, messages), (QStringList{notConnected, repaired}));
    QVERIFY(isConnected(form));
    QCOMPARE(headers(), headersAfterRepair);
    QCOMPARE(details(), allDetails);
}

void BoxesTest::sessionLostWhileIdle_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("server restarted") << true;
    QTest::newRow("idle session closed by the server") << false;
}

// A session that the server dropped while the window stood idle is found out before the run's
// first statement: the run warns as for any closed connection, connects again and repairs.
void BoxesTest::sessionLostWhileIdle()
{
    QFETCH(bool, restart);

    VERIFY_NOTHROW(loadRecipes(headersWithDuplicates));
    // A session takes its wait_timeout from the global value when it connects, so this has to
    // precede the form; a session already open would keep its old limit.
    if (!restart)
        VERIFY_NOTHROW(bed->exec(QStringLiteral("SET GLOBAL wait_timeout = 1")));
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    // Without this check a form that never connected would give the same two texts later and pass.
    QVERIFY(isConnected(form));

    if (restart) {
        VERIFY_NOTHROW(bed->stopServer());
        VERIFY_NOTHROW(bed->startServer());
    } else {
        // 2.5 seconds is well past the 1-second limit, so the server has closed the idle session
        // by the time of the press.
        QTest::qWait(2500);
        // Put back before the press, so that the session the press opens does not get the 1-second
        // limit too.
        VERIFY_NOTHROW(bed->exec(QStringLiteral("SET GLOBAL wait_timeout = DEFAULT")));
    }

    QCOMPARE(press(form, messages), (QStringList{notConnected, repaired}));
    QVERIFY(isConnected(form));
    QCOMPARE(headers(), headersAfterRepair);
    QCOMPARE(details(), allDetails);
    QCOMPARE(bed->menuhallTriggers(), bothTriggers);
}

void BoxesTest::boxesTellTheClerkWhatToDo_data()
{
    QTest::addColumn<QStringList>("site");
    QTest::addColumn<int>("menuRows");
    QTest::addColumn<TBoxCase>("how");
    QTest::addColumn<QString>("wayForward");
    QTest::addColumn<QStringList>("detail"); // what the technician's detail must hold

    // The server's own text in Chinese where it has it, from a plain statement.
    bool chinese = false;
    // Decides both the site and the expected words: with Chinese messages the server is switched
    // to zh_CN and the detail must hold its Chinese wording, otherwise just "read-only".
    VERIFY_NOTHROW(chinese = bed->writesMessagesIn(QStringLiteral("zh_CN")));
    const QStringList readOnly{"SET GLOBAL read_only = 1"};
    QTest::newRow("read-only server")
        << (chinese ? QStringList{"SET GLOBAL lc_messages = 'zh_CN'"} + readOnly : readOnly) << 0
        << TBoxCase::asLoaded << "请技术人员关闭数据库的只读设置后，再点击校正。"
        << QStringList{"tri_food_cookbook_a_del 没有创建", "tri_food_a_del 没有创建", "read_only",
                       chinese ? "read-only选项运行" : "read-only"};
    // Only DELETE is taken away, so the fault shows in the run and not at the connection.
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
    // Shared start of the three account rows; the trailing space separates it from the clause each
    // one adds.
    const QString tool = QStringLiteral("ALTER USER 'tarnwick'@'127.0.0.1' ");
    QTest::newRow("an expired password") << QStringList{tool + "PASSWORD EXPIRE"} << 0
        << TBoxCase::asLoaded << "请技术人员为这个账号重新设置密码后，再点击校正。"
        << QStringList{"tarnwick 的密码已过期"};
    QTest::newRow("a locked account") << QStringList{tool + "ACCOUNT LOCK"} << 0
        << TBoxCase::asLoaded << "请技术人员为这个账号解锁后，再点击校正。"
        << QStringList{"tarnwick 被锁定了"};
    // The other program logs in with the tool's account and takes the single connection allowed,
    // so none is left for the form.
    QTest::newRow("the account's connections used up")
        << QStringList{tool + "WITH MAX_USER_CONNECTIONS 1"} << 0 << TBoxCase::accountInUse
        << "请先关闭配餐系统，再点击校正。" << QStringList{"max_user_connections"};
    QTest::newRow("the connection cut during a wait") << QStringList() << 0
        << TBoxCase::cutWhileWaiting << "请确认数据库服务正在运行，再点击校正。"
        << QStringList{"修复中断"};
    // The variable is set only where the server has it, since setting an unknown one is an error.
    // The index comes before the constraint because the referenced columns need one, and without
    // an ON DELETE clause the key refuses to delete a header that details refer to.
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
    // The rename comes first, to free the name for the view.
    QTest::newRow("the headers behind a view")
        << QStringList{"RENAME TABLE food_cookbook_a TO cookbook_rows",
                       "CREATE VIEW food_cookbook_a AS SELECT * FROM cookbook_rows"}
        << 0 << TBoxCase::asLoaded << "请联系技术人员，把详细信息交给他。"
        << QStringList{"food_cookbook_a 是视图", "在视图所依据的表上删除"};
    // Linux servers tell table names apart by case, unless told otherwise.
    if (bed->rows(QStringLiteral("SELECT @@lower_case_table_names")) == QStringList{"0"}) {
        // Added only when the setting is 0, where the two spellings are different tables.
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
void BoxesTest::boxesTellTheClerkWhatToDo()
{
    QFETCH(QStringList, site);
    QFETCH(int, menuRows);
    QFETCH(TBoxCase, how);
    QFETCH(QString, wayForward);
    QFETCH(QStringList, detail);

    // Comes before any session is opened, so that changed global settings and account limits apply
    // to both the other program and the form.
    VERIFY_NOTHROW(loadSite(site));
    if (menuRows > 0)
        VERIFY_NOTHROW(addMenuRows(menuRows));
    std::optional<TAppSession> holder;
    int holderId = 0;
    // The three remaining cases need a second session; for accountInUse its being open is enough.
    if (how != TBoxCase::asLoaded && how != TBoxCase::wrongPassword)
        VERIFY_NOTHROW(holder.emplace(*bed, QStringLiteral("other-program")));
    if (how == TBoxCase::rowsHeld || how == TBoxCase::cutWhileWaiting) {
        QSqlQuery hold(holder->database());
        QVERIFY(hold.exec(QStringLiteral("START TRANSACTION")));
        // The row locks last as long as the transaction, which is never committed here, so they
        // stay until the session goes.
        QVERIFY(hold.exec(QStringLiteral("SELECT * FROM food_cookbook_a FOR UPDATE")));
        QVERIFY(hold.exec(QStringLiteral("SELECT CONNECTION_ID()")) && hold.next());
        holderId = hold.value(0).toInt();
    }
    std::optional<TSessionThread> killer;
    if (how == TBoxCase::cutWhileWaiting) {
        // Kills the tool's session once a statement of it on the headers has waited.
        killer.emplace(*bed, QStringLiteral("killer"), [holderId](TSessionThread &session) {
            // Called at once, as this session holds no locks: the constructor waits for it, and
            // the press that the script watches for comes only afterwards.
            session.holding();
            const QDeadlineTimer deadline(60000);
            while (!deadline.hasExpired()) {
                // Gives the lowest matching session id, 0 when there is none (MIN over no rows is
                // NULL) and -1 when the statement fails, so only a positive number is a session to
                // kill. Its own session is left out because this very query names food_cookbook_a
                // under the same account, and the holder because it shares the account as well.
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
    // Waits for the script to end; an empty text means that it found and killed the session.
    if (killer)
        QCOMPARE(killer->finish(), QString());
    // The last face and the last detail are judged as one box, so the two lists must run in step.
    QVERIFY(!messages.faces.isEmpty() && messages.faces.size() == messages.details.size());

    const QString face = messages.faces.last();
    const QString fault = faceFault(face, wayForward);
    QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral(": ") + face));
    const QString untold = untoldParts({messages.details.last()}, detail);
    QVERIFY2(untold.isEmpty(), qPrintable(untold));
}

QTEST_MAIN(BoxesTest)
#include "tst_boxes.moc"
