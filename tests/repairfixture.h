#pragma once

// What the server tests of the repair run share: the site they load, what they read back, a
// press of the button as the user makes it, and the texts the run must show.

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

inline const QString repaired = QStringLiteral("矫正成功");
inline const QString nothingToRepair = QStringLiteral("正常无需矫正");
inline const QString notConnected = QStringLiteral("数据库联接失败,请检查..");
inline const QString notAllDone = QStringLiteral("矫正没有全部完成：");

inline const QString cookbookTriggerName = QStringLiteral("tri_food_cookbook_a_del");
inline const QString menuTriggerName = QStringLiteral("tri_food_a_del");

// The cookbook trigger as the meal-planning system's own fix once shipped it: it takes the
// details of every header deleted, even of a duplicate whose twin stays.
inline const QString cascadingCookbookTrigger = QStringLiteral(
    "CREATE TRIGGER %1 AFTER DELETE ON food_cookbook_a FOR EACH ROW BEGIN  delete from "
    "food_cookbook_b  where bh = old.BH and sid=old.sid ; END");
// As the previous version of this program created it.
inline const QString previousCookbookTrigger = QStringLiteral(
    "CREATE TRIGGER tri_food_cookbook_a_del AFTER DELETE ON food_cookbook_a FOR EACH ROW BEGIN  "
    "delete from food_cookbook_b  where bh = old.BH and sid=old.sid and not exists (select 1 "
    "from food_cookbook_a where BH = old.BH and sid = old.sid) ; END");
// As the version before that created it: quiet in any session that set the switch.
inline const QString quietAnywhereCookbookTrigger = QStringLiteral(
    "CREATE TRIGGER tri_food_cookbook_a_del AFTER DELETE ON food_cookbook_a FOR EACH ROW BEGIN IF "
    "@menuhall_repair_removing_duplicates IS NULL THEN IF NOT EXISTS (SELECT 1 FROM "
    "food_cookbook_a WHERE BH = old.BH AND sid = old.sid) THEN DELETE FROM food_cookbook_b WHERE "
    "bh = old.BH AND sid = old.sid; END IF; END IF; END");
// As this program creates it now.
inline const QString currentCookbookTrigger = QStringLiteral(
    "CREATE TRIGGER tri_food_cookbook_a_del AFTER DELETE ON food_cookbook_a FOR EACH ROW BEGIN IF "
    "NOT (@menuhall_repair_removing_duplicates <=> CONNECTION_ID()) THEN IF NOT EXISTS (SELECT 1 "
    "FROM food_cookbook_a WHERE BH = old.BH AND sid = old.sid) THEN DELETE FROM food_cookbook_b "
    "WHERE bh = old.BH AND sid = old.sid; END IF; END IF; END");
inline const QString menuTriggerDefinition = QStringLiteral(
    "CREATE TRIGGER tri_food_a_del BEFORE DELETE ON food_m_a FOR EACH ROW BEGIN  delete from "
    "food_m_b where bh = old.BH; END");

// Our cookbook trigger's present form for the BEFORE timing, under its swap name.
inline QString spareInTheOtherTiming()
{
    const TDeleteTrigger &trigger = cookbookTrigger();
    return QStringLiteral("CREATE TRIGGER %1 BEFORE DELETE ON food_cookbook_a FOR EACH ROW ")
               .arg(trigger.swapName())
        + trigger.otherTimingBody(QStringLiteral("bh = old.BH AND sid = old.sid"),
                                  QStringLiteral("id"));
}

// Three recipes of school 1 and one of school 2; recipe (1, A) was imported three times.
inline const QString headersWithDuplicates =
    QStringLiteral("(1,'A',1),(1,'A',3),(1,'A',3),(1,'B',2),(2,'A',5)");
inline const QString headersWithoutDuplicates = QStringLiteral("(1,'A',3),(1,'B',2),(2,'A',5)");
inline const QStringList headersAfterRepair{"1|A|3", "1|A|3", "1|B|2", "2|A|5"};
inline const QStringList headersUntouchedWithoutDuplicates{"1|A|3", "1|B|2", "2|A|5"};
inline const QStringList headersUntouchedWithDuplicates{"1|A|1", "1|A|3", "1|A|3", "1|B|2", "2|A|5"};
inline const QStringList allDetails{"1|A|番茄", "1|A|鸡蛋", "1|B|青菜", "2|A|鸡腿"};
inline const QStringList allMenus{"M1", "M2"};
inline const QStringList allMenuDetails{"M1|午餐", "M2|晚餐"};

inline const QStringList bothTriggers{menuTriggerName, cookbookTriggerName};

// What the meal-planning application sees when it deletes after a run.
struct AppDeletes
{
    bool duplicateKeepsDetails = false; // one of two (1, A) headers goes; its twin's details stay
    bool lastTakesDetails = false;      // the last (1, A) header goes and takes its details
    bool menuTakesRows = false;         // menu M1 goes and takes its rows
};

// Why what the user was told is not one box naming every part; empty when it is.
inline QString untoldParts(const QStringList &told, const QStringList &parts)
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
inline QString faceFault(const QString &face, const QString &wayForward)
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

// What older servers can do, for the tests that play one on the test bed's server.
namespace playedServer {
// One trigger per timing, no EXPLAIN of a DELETE, no index built online.
inline TServerTraits mysql55() { return {}; }
// MariaDB 10.0.4: as MySQL 5.5, with indexes built online.
inline TServerTraits mariaDb100()
{
    TServerTraits traits;
    traits.buildsIndexesOnline = true;
    return traits;
}
// Several triggers per event, EXPLAIN of a DELETE, indexes built online.
inline TServerTraits mysql57()
{
    TServerTraits traits;
    traits.takesSeveralTriggersPerEvent = true;
    traits.explainsDeletes = true;
    traits.buildsIndexesOnline = true;
    return traits;
}
// All that, with CREATE OR REPLACE TRIGGER and invisible generated columns.
inline TServerTraits mariaDb()
{
    TServerTraits traits = mysql57();
    traits.replacesTriggerInOneStatement = true;
    traits.indexesInvisibleColumns = true;
    return traits;
}
} // namespace playedServer

Q_DECLARE_METATYPE(AppDeletes)
Q_DECLARE_METATYPE(TBoxCase)
Q_DECLARE_METATYPE(TServerTraits)

class TRepairFixture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

protected:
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
    // Runs the site's statements, then settles the cookbook trigger alone as a server that can do
    // what played says would, on the tool's own connection.
    TPartOutcome settleCookbookTrigger(const QStringList &site, const TServerTraits &played);
    // Clicks the button once and returns what the user was told.
    QStringList press(TForm1 &form, TRecordingMessageBox &messages);

    std::unique_ptr<TestBed> bed;
};
