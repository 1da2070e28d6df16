// What the clerk reads, without a server: for every failure the run names, the face says what
// happened and ends in the one thing to do, after the line on the copy of removed headers, and
// names no table; the technician's detail has the rest. And why a rolled-back delete would not
// be undone whole, worded from the reach of the triggers.

#include "databaseerror.h"
#include "outcome.h"
#include "texts/triggertexts.h"
#include "triggerreach.h"

#include <QtTest>

// Builds failures and trigger reaches by hand and compares the strings that outcomeMessage and
// triggerText::whyNotUndoneWhole return for them, so no database is opened. Qt Test runs each
// _data slot before its namesake, then calls the namesake once per row, where QFETCH reads the
// columns by name and exact type. One TRunMessage carries both texts under test: a short face,
// split here at its newlines, and a longer detail. The reach tests pass a whole TTriggerReach as a
// column, which needs this metatype declaration ahead of its use.
Q_DECLARE_METATYPE(TTriggerReach)

class OutcomeTest : public QObject
{
    Q_OBJECT

private slots:
    void theWayForwardIsTheFacesLastLine_data();
    void theWayForwardIsTheFacesLastLine();
    void aRepairWithACopyEndsInTheCopysLine();
    void whyARollbackWouldNotBeWhole_data();
    void whyARollbackWouldNotBeWhole();
};

namespace {

// The full path may appear only at the end of the detail; the face gets the shorter folder, set
// apart in copyFolder.
const QString copyPath = QStringLiteral("/home/clerk/.local/share/数据修复工具/删除的重复食谱记录-2027-01-03-101010.sql");

} // namespace

void OutcomeTest::theWayForwardIsTheFacesLastLine_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("serverText");
    QTest::addColumn<bool>("withCopy");
    // Every number the run tells apart, and one it does not.
    const QList<int> codes{0,    1044, 1142, 1143, 1227, 1419, 1205, 1213, 2006, 2013, 2002,
                           2003, 2005, 1045, 1862, 1820, 3118, 4151, 1040, 1203, 1049, 1146,
                           1054, 3159, 2061, 2059, 1251, 2026, 1290, 1836, 1449, 1644, 1267,
                           1451, 1347, 3572, 1062};
    for (const int code : codes) {
        for (const bool withCopy : {false, true}) {
            // The text names a table on purpose: the run test looks for food_cookbook in the face,
            // so a server message passed through to the clerk fails there.
            QTest::addRow("%d%s", code, withCopy ? ", headers removed and kept" : "")
                << code << QStringLiteral("Table 'menuhall.food_cookbook_a' says no") << withCopy;
        }
    }
    // 1226 comes twice with different resources, so these two errors differ in their text alone,
    // not in their code.
    QTest::newRow("the account's limit on connections")
        << 1226 << QStringLiteral("User 'tarnwick' has exceeded the 'max_user_connections' resource")
        << true;
    QTest::newRow("the account's hourly limit")
        << 1226 << QStringLiteral("User 'tarnwick' has exceeded the 'max_questions' resource") << true;
}

void OutcomeTest::theWayForwardIsTheFacesLastLine()
{
    QFETCH(int, code);
    QFETCH(QString, serverText);
    QFETCH(bool, withCopy);
    const TDatabaseError error(serverText, code);
    TPartOutcome part = failedPart(QStringLiteral("其余重复的食谱记录没有删除"), error);
    if (withCopy) {
        part.done = QStringLiteral("删除了 3 条重复的食谱记录");
        part.copyPath = copyPath;
        part.copyFolder = QStringLiteral("~/.local/share/数据修复工具");
    }
    // One finished part and one failed part make a mixed run, which is why the face must open with
    // notAllDone.
    const TRunMessage message = outcomeMessage({TPartOutcome::changed(QStringLiteral("创建了触发器 tri_food_a_del")), part});

    const QStringList face = message.text.split(QLatin1Char('\n'));
    const QString toDo = adviceFor(error).toDo;
    // Without this check an empty advice would equal the empty last line of a face ending in a
    // newline.
    QVERIFY(!toDo.isEmpty());
    QVERIFY2(face.first().startsWith(repairText::notAllDone), qPrintable(message.text));
    QCOMPARE(face.last(), toDo);
    // Opening line, copy line if there is one, advice: the count also holds each of them to a
    // single line.
    QCOMPARE(face.size(), withCopy ? 3 : 2);
    if (withCopy)
        QCOMPARE(face.at(1), repairText::copyKept.arg(QStringLiteral("~/.local/share/数据修复工具")));
    QVERIFY2(!message.text.contains(QStringLiteral("food_cookbook")), qPrintable(message.text));
    QVERIFY2(message.detail.contains(QStringLiteral("其余重复的食谱记录没有删除")), qPrintable(message.detail));
    // Code 0 is left out: for it the detail need not quote the server's text.
    if (code != 0)
        QVERIFY2(message.detail.contains(serverText), qPrintable(message.detail));
    // Compared with the flag, this works both ways: a run without a copy must not end in the
    // copy's path.
    QCOMPARE(message.detail.endsWith(repairText::copyKeptIn + copyPath), withCopy);
}

void OutcomeTest::aRepairWithACopyEndsInTheCopysLine()
{
    TPartOutcome removal = TPartOutcome::changed(QStringLiteral("删除了 3 条重复的食谱记录"));
    removal.copyPath = copyPath;
    removal.copyFolder = QStringLiteral("~/.local/share/数据修复工具");
    const TRunMessage message = outcomeMessage({removal});
    const QStringList face = message.text.split(QLatin1Char('\n'));
    QCOMPARE(face.size(), 2);
    QCOMPARE(face.first(), repairText::repaired);
    // Takes the wording before the first placeholder, so the folder filled in after it is not
    // compared here.
    QVERIFY2(face.last().startsWith(repairText::copyKept.section(QLatin1Char('%'), 0, 0)),
             qPrintable(message.text));
    QCOMPARE(message.detail, repairText::copyKeptIn + copyPath);
}

void OutcomeTest::whyARollbackWouldNotBeWhole_data()
{
    QTest::addColumn<TTriggerReach>("reach");
    QTest::addColumn<QString>("why");
    using TOf = TTriggerReach::TOfTable;
    TTriggerReach engines;
    engines.writers = {"site_menu_del", "site_log"};
    // The second member is the engine here, but the trigger's name in unreadable.
    engines.cannotRollBack = {TOf{"food_m_c", "MyISAM"}, TOf{"audit", "ARIA"}};
    QTest::newRow("tables that keep their changes")
        << engines
        << "触发器 site_menu_del、site_log 会写入不能撤销修改的表 food_m_c（MyISAM）、audit（ARIA）";
    TTriggerReach unreadable;
    // far_table has no trigger name, so its phrase ends at 触发器 with nothing after it.
    unreadable.unreadable = {TOf{"food_m_a", "site_menu_log"}, TOf{"far_table", {}}};
    QTest::newRow("bodies that cannot be read, and a table past those followed")
        << unreadable << "看不出 food_m_a 上的触发器 site_menu_log、far_table 上的触发器 会写入哪些表";
    // Keeps the writers and tables of the first row, so the expected text is both reasons joined
    // by one comma, engines first.
    TTriggerReach both = engines;
    both.unreadable = {TOf{"food_m_a", "site_menu_log"}};
    QTest::newRow("both")
        << both
        << "触发器 site_menu_del、site_log 会写入不能撤销修改的表 food_m_c（MyISAM）、audit（ARIA），"
           "看不出 food_m_a 上的触发器 site_menu_log 会写入哪些表";
}

void OutcomeTest::whyARollbackWouldNotBeWhole()
{
    QFETCH(TTriggerReach, reach);
    QFETCH(QString, why);
    QVERIFY(!reach.undoneWhole());
    QCOMPARE(triggerText::whyNotUndoneWhole(reach), why);
}

QTEST_GUILESS_MAIN(OutcomeTest)
#include "tst_outcome.moc"
