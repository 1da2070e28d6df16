/*
 * Sets up the site for each server test and puts the server back afterwards. One TestBed serves
 * the whole test class: initTestCase checks that it leads to the right server, init rebuilds
 * menuhall from the schema, and cleanup undoes what outlives that database. The loaders and
 * read-backs work as the administrator, while press and settleCookbookTrigger go through a real
 * TForm1 on the tool's own connection.
 */
#include "repairfixture.h"

void TRepairFixture::initTestCase()
{
    setApplicationTitle(QStringLiteral("数据修复工具"));
    VERIFY_NOTHROW(bed = std::make_unique<TestBed>());
    // Throws unless the port leads to the test bed's own server, so it has to come before init,
    // which drops menuhall.
    VERIFY_NOTHROW(bed->prepareForTool());
}

void TRepairFixture::init()
{
    VERIFY_NOTHROW(bed->startServer());
    VERIFY_NOTHROW(bed->resetMenuhall());
}

void TRepairFixture::cleanup()
{
    // The server comes first: a test may have stopped it, and the statements below need it
    // running.
    VERIFY_NOTHROW(bed->restoreUsualServer());
    // Global variables outlive the session that set them, and restoreUsualServer restarts the
    // server only after unusual options.
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "SET GLOBAL read_only = 0, init_connect = '', autocommit = 1, sql_safe_updates = 0, "
        "sql_select_limit = DEFAULT, wait_timeout = DEFAULT, sql_mode = DEFAULT, "
        "lc_messages = DEFAULT")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("DROP DATABASE IF EXISTS menuhall_copy")));
    // Rights belong to the account, not to menuhall, so rebuilding the database would not bring
    // them back.
    VERIFY_NOTHROW(bed->resetToolRights());
}

void TRepairFixture::loadRecipes(const QString &headers)
{
    // The argument is spliced in as VALUES tuples, such as (1,'A',1),(1,'A',3); the details below
    // are the same whatever the headers.
    bed->exec(QStringLiteral("INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES ") + headers);
    bed->exec(QStringLiteral("INSERT INTO food_cookbook_b (sid, bh, food) VALUES "
                             "(1,'A','番茄'),(1,'A','鸡蛋'),(1,'B','青菜'),(2,'A','鸡腿')"));
    bed->exec(QStringLiteral("INSERT INTO food_m_a (BH) VALUES ('M1'),('M2')"));
    bed->exec(QStringLiteral("INSERT INTO food_m_b (bh, food) VALUES ('M1','午餐'),('M2','晚餐')"));
}

void TRepairFixture::loadSite(const QStringList &site)
{
    loadRecipes(headersWithDuplicates);
    for (const QString &statement : site)
        bed->exec(statement);
}

void TRepairFixture::addOurIndexes()
{
    bed->exec(QStringLiteral(
        "ALTER TABLE food_cookbook_a ADD INDEX menuhall_repair_sid_bh (sid, BH, weekday)"));
    bed->exec(QStringLiteral("ALTER TABLE food_cookbook_b ADD INDEX menuhall_repair_sid_bh (sid, bh)"));
    bed->exec(QStringLiteral("ALTER TABLE food_m_b ADD INDEX menuhall_repair_bh (bh)"));
}

void TRepairFixture::addRecipesBeforeLate()
{
    // 3000 numbers times two weekdays make 6000 headers.
    bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday) SELECT 1, CONCAT('R', seq), w "
        "FROM %1 numbers, (SELECT 1 AS w UNION ALL SELECT 2) weekdays")
        .arg(TestBed::sequence(1000, 3999)));
}

void TRepairFixture::addMenuRows(int rows)
{
    bed->exec(QStringLiteral(
        "INSERT INTO food_m_b (bh, food) SELECT CONCAT('M', seq), '饭' FROM %1 numbers")
        .arg(TestBed::sequence(1, rows)));
    bed->exec(QStringLiteral("ANALYZE TABLE food_m_b"));
}

bool TRepairFixture::tableExists(const QString &table)
{
    return !bed->rows(QStringLiteral("SELECT 1 FROM information_schema.TABLES WHERE "
                                     "TABLE_SCHEMA = 'menuhall' AND TABLE_NAME = '%1'")
                          .arg(table))
                .isEmpty();
}

AppDeletes TRepairFixture::deleteAsTheApplication()
{
    const auto recipeDetails = [this] {
        return bed->rows(QStringLiteral(
            "SELECT COUNT(*) FROM food_cookbook_b WHERE sid = 1 AND bh = 'A'")).first().toInt();
    };
    AppDeletes seen;
    // A site may lack the table, and counting in it would then throw.
    const bool haveDetails = tableExists(QStringLiteral("food_cookbook_b"));
    const int detailsBefore = haveDetails ? recipeDetails() : 0;
    // The switch that quiets our cookbook trigger, as another session's run would set it: it
    // quiets nothing here.
    bed->exec(QStringLiteral("SET @menuhall_repair_removing_duplicates = CONNECTION_ID() + 1"));
    // The administrator's session outlives this call, and its user variables with it.
    const auto unset = qScopeGuard([this] {
        bed->exec(QStringLiteral("SET @menuhall_repair_removing_duplicates = NULL"));
    });
    // Of two (1, A) headers one stays, so both loaded details must still be there.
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

TPartOutcome TRepairFixture::settleCookbookTrigger(const QStringList &site,
                                                   const TServerTraits &played)
{
    for (const QString &statement : site)
        bed->exec(statement);
    TRecordingMessageBox messages;
    TForm1 form(messages, bed->toolSettings());
    form.show();
    // Qt lets a database connection be used only from the thread that created it.
    return form.onConnectionThread(
        [&form, &played] { return settleTrigger(*form.m, cookbookTrigger(), played); });
}

QStringList TRepairFixture::press(TForm1 &form, TRecordingMessageBox &messages)
{
    messages.clear();
    // A run that never ends adds a line of its own, so a comparison with the expected texts fails.
    if (!pressAndWaitForTheRun(form))
        messages.texts << QStringLiteral("(the run did not end)");
    return messages.texts;
}
