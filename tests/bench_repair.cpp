// How long the repair run takes on large recipe tables, each case against its floor on the same
// server. Not a test: scripts/bench runs it on the test bed.
//
//   half      half of the headers are duplicates, no trigger or index yet
//   sparse    1 % of the headers are duplicates, no trigger or index yet
//             floor of both: a database administrator doing the same job in one go, adding the
//             same indexes online, collecting the doomed headers' primary keys with one grouping
//             (same memory allowance), keeping a copy of those headers on the disk with
//             mariadb-dump, deleting them by key; held against the whole press
//   again     duplicates came back after the repair, so our cookbook trigger is in place and
//             the details are many; floor: the same removal with no trigger on the table
//   crowded   the database also holds 10,000 other tables and 3,000 triggers on them; floor:
//             the same repair before they were added (the goal: at most about a second more)
//   oldserver 40,000 recipes, 20,000 of them with a duplicate, on a server that cannot index a
//             derived table (optimizer_switch derived_with_keys=off, as MySQL 5.5); floor: the
//             same repair with derived keys (the goal: at most 1.5 times)
//
// And what the meal-planning application sees afterwards:
//
//   deadlock  the smallest case that deadlocked with the guarded trigger and no index, tried
//             three times: session U updates header B, D deletes header A, U updates A
//   delete    one header's delete with its details, before the run (no trigger), after it, and
//             with the trigger as the meal-planning system's first fix made it (no index); then
//             a header's and a menu's delete after the run with 1,000,000 details whose keys
//             are utf8mb4_general_ci under utf8mb4_bin or latin1_bin headers, against the same
//             with matching collations (the goal: at most 2 times)
//
// And what it sees during the run:
//
//   load      four application sessions (insert, read a recipe, delete, rename) beside a press
//             on 1,000,000 headers, half of them duplicates, and then with its triggers in
//             place; references: the same load before the press with nothing beside it, and
//             beside the removal as one statement; the goal: no lock time-out or deadlock, and
//             no statement held up much more than a second
//   locking   eight sessions that lock headers before they delete them, as the application does
//             (by id, then delete it; by recipe, then delete them), delete recipes and insert
//             headers, beside a press on 50,000 and on 1,000,000 headers, half of them
//             duplicates, with the indexes already there; reference: the same load before the
//             press; the goal: no deadlock or lock time-out, and no statement held up more
//             than 0.3 s longer than the longest without the press. The application's own
//             transactions lock in both orders and deadlock among themselves now and then, so
//             the server's log of each deadlock tells whether a step of the press was in it
//   import    four sessions importing recipe templates (in one transaction: delete a recipe's
//             headers by sid and BH, then its details, insert a header and two details) and two
//             reading recipes, beside a press on 1,000,000 headers, half of them duplicates, and
//             for as long again after it; with the indexes already there and without; reference:
//             the same load before the press; the goal: no lock time-out or deadlock that the
//             press causes, and no statement held up more than about 0.7 s by it
//
// "index s" is the one-time build of the indexes that the triggers need, timed on its own
// before the rest of the press ("repair s"). For half and sparse the ratio holds both against
// the floor; for the others, the rest of the press alone.
//
//   bench_repair [CASE ...]     default: every case at every size

#include "connection.h"
#include "connectstep.h"
#include "duplicates.h"
#include "indexes.h"
#include "query.h"
#include "repairrun.h"
#include "servertraits.h"
#include "sql/sessionstatements.h"
#include "testbed.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr int runsPerSize = 3;

struct TCase
{
    const char *name;
    qint64 headers;
    qint64 duplicates; // of the headers, the ones the repair removes
    qint64 details;
    bool triggerInPlace;
    bool crowded = false;
    bool oldOptimizer = false;
};

const TCase cases[] = {
    {"half", 10000, 5000, 10000, false},
    {"half", 100000, 50000, 100000, false},
    {"half", 1000000, 500000, 1000000, false},
    {"sparse", 1000000, 10000, 1000000, false},
    {"again", 10000, 2000, 20000, true},
    {"again", 100000, 5000, 100000, true},
    {"crowded", 10000, 5000, 10000, false, true},
    {"oldserver", 60000, 20000, 60000, false, false, true},
};

constexpr int otherTables = 10000;
constexpr int otherTriggers = 3000;

// The cookbook trigger as the repair leaves it; created by the administrator for "again".
const QString cookbookTrigger = QStringLiteral(
    "CREATE TRIGGER tri_food_cookbook_a_del AFTER DELETE ON food_cookbook_a FOR EACH ROW BEGIN IF "
    "NOT (@menuhall_repair_removing_duplicates <=> CONNECTION_ID()) THEN IF NOT EXISTS (SELECT 1 "
    "FROM food_cookbook_a WHERE BH = old.BH AND sid = old.sid) THEN DELETE FROM food_cookbook_b "
    "WHERE bh = old.BH AND sid = old.sid; END IF; END IF; END");
// As the meal-planning system's first fix made it: every header's delete takes its details.
const QString firstFixCookbookTrigger = QStringLiteral(
    "CREATE TRIGGER tri_food_cookbook_a_del AFTER DELETE ON food_cookbook_a FOR EACH ROW BEGIN  "
    "delete from food_cookbook_b  where bh = old.BH and sid=old.sid ; END");
// The removal as one statement, as this program did it before it went in steps.
const QString duplicateRemovalStatement = QStringLiteral(
    "DELETE t1 FROM food_cookbook_a t1 INNER JOIN"
    " (SELECT SQL_BIG_RESULT sid, BH, MAX(weekday) AS w FROM food_cookbook_a GROUP BY sid, BH"
    " HAVING MIN(weekday) < MAX(weekday)) t2"
    " ON t1.sid = t2.sid AND t1.BH = t2.BH AND t1.weekday < t2.w");
const QString menuTrigger = QStringLiteral(
    "CREATE TRIGGER tri_food_a_del BEFORE DELETE ON food_m_a FOR EACH ROW BEGIN  delete from "
    "food_m_b where bh = old.BH; END");


// Headers of distinct recipes (sid, BH), each with weekday 2; the first `duplicates` of them
// also have a weekday-1 twin, which the repair removes. Details spread over the recipes. No
// index on sid or BH, as at the schools. bench_a keeps the headers, bench_doomed the ids to go.
void buildTables(TestBed &bed, const TCase &c)
{
    const qint64 recipes = c.headers - c.duplicates;
    bed.resetMenuhall();
    bed.exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday, name) "
        "SELECT seq MOD 50 + 1, CONCAT('CB', seq DIV 50), 2, '菜' FROM %1 numbers")
        .arg(TestBed::sequence(0, recipes - 1)));
    bed.exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday, name) "
        "SELECT seq MOD 50 + 1, CONCAT('CB', seq DIV 50), 1, '菜' FROM %1 numbers")
        .arg(TestBed::sequence(0, c.duplicates - 1)));
    bed.exec(QStringLiteral(
        "INSERT INTO food_cookbook_b (sid, bh, food) "
        "SELECT (seq MOD %1) MOD 50 + 1, CONCAT('CB', (seq MOD %1) DIV 50), '料' "
        "FROM %2 numbers")
        .arg(recipes).arg(TestBed::sequence(0, c.details - 1)));
    bed.exec(QStringLiteral("DROP TABLE IF EXISTS bench_a, bench_doomed"));
    bed.exec(QStringLiteral("CREATE TABLE bench_a LIKE food_cookbook_a"));
    bed.exec(QStringLiteral("INSERT INTO bench_a SELECT * FROM food_cookbook_a"));
    bed.exec(QStringLiteral("CREATE TABLE bench_doomed (id INT PRIMARY KEY) "
                            "SELECT id FROM food_cookbook_a WHERE weekday = 1"));
}

// Tables and triggers of other programs beside the four, as in a database that many programs
// share. MyISAM only to make them quickly; what the lookups cost is the number of tables.
void crowd(TestBed &bed)
{
    bed.exec(QStringLiteral("DROP PROCEDURE IF EXISTS bench_crowd"));
    bed.exec(QStringLiteral(
        "CREATE PROCEDURE bench_crowd(n INT) BEGIN DECLARE i INT DEFAULT 0; WHILE i < n DO "
        "SET @s = CONCAT('CREATE TABLE other_', i, ' (id INT PRIMARY KEY, v INT) ENGINE=MyISAM');"
        " PREPARE s FROM @s; EXECUTE s; DEALLOCATE PREPARE s; SET i = i + 1; END WHILE; END"));
    bed.exec(QStringLiteral("CALL bench_crowd(%1)").arg(otherTables));
    bed.exec(QStringLiteral("DROP PROCEDURE bench_crowd"));
    for (int i = 0; i < otherTriggers; ++i) {
        bed.exec(QStringLiteral("CREATE TRIGGER other_%1_del AFTER DELETE ON other_%1 FOR EACH ROW "
                                "SET @other_deleted = old.id").arg(i));
    }
}

// The indexes the repair adds, so that every run starts from the school's site.
void dropOurIndexes(TestBed &bed)
{
    for (const TWantedIndex &index : indexesTheTriggersNeed()) {
        if (!bed.rows(QStringLiteral("SELECT 1 FROM information_schema.STATISTICS WHERE "
                                     "TABLE_SCHEMA = 'menuhall' AND TABLE_NAME = '%1' AND "
                                     "INDEX_NAME = '%2'").arg(index.table, index.name))
                 .isEmpty()) {
            bed.exec(QStringLiteral("ALTER TABLE %1 DROP INDEX %2").arg(index.table, index.name));
        }
    }
}

void restoreHeaders(TestBed &bed, bool withTriggers)
{
    for (const QString &trigger : bed.menuhallTriggers()) {
        if (!trigger.startsWith(QLatin1String("other_")))
            bed.exec(QStringLiteral("DROP TRIGGER `%1`").arg(trigger));
    }
    dropOurIndexes(bed);
    bed.exec(QStringLiteral("TRUNCATE TABLE food_cookbook_a"));
    bed.exec(QStringLiteral("INSERT INTO food_cookbook_a SELECT * FROM bench_a"));
    if (withTriggers) {
        bed.exec(cookbookTrigger);
        bed.exec(menuTrigger);
    }
}

qint64 headerCount(TestBed &bed)
{
    return bed.rows(QStringLiteral("SELECT COUNT(*) FROM food_cookbook_a")).first().toLongLong();
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool isWholePress(const TCase &c)
{
    return QLatin1String(c.name) == QLatin1String("half")
        || QLatin1String(c.name) == QLatin1String("sparse");
}

// The job as a database administrator does it in one go: the same indexes, built online; the
// doomed headers' keys, collected with one grouping; a copy of those headers kept on the disk,
// as mariadb-dump writes it; deleted by key.
void addIndexesOnline(TestBed &bed)
{
    for (const TWantedIndex &index : indexesTheTriggersNeed()) {
        bed.exec(QStringLiteral("ALTER TABLE %1 ADD INDEX %2 (%3), ALGORITHM=INPLACE, LOCK=NONE")
                     .arg(index.table, index.name, index.builtColumns().join(QStringLiteral(", "))));
    }
}

void keepOnTheDisk(const QByteArray &dump)
{
    QFile file(QDir::temp().filePath(QStringLiteral("bench-removed-headers.sql")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(dump) != dump.size()
        || !file.flush() || ::fsync(file.handle()) != 0) {
        throw std::runtime_error("the floor's copy could not be written");
    }
}

void removeAsAnAdministrator(TestBed &bed)
{
    addIndexesOnline(bed);
    bed.exec(sessionSql::groupingMemoryStatement);
    bed.exec(QStringLiteral("DROP TABLE IF EXISTS bench_found"));
    // The grouping reads the headers' new index, which carries the weekday, in order.
    bed.exec(QStringLiteral(
        "CREATE TABLE bench_found (id INT PRIMARY KEY) SELECT t1.id FROM "
        "food_cookbook_a t1 INNER JOIN (SELECT sid, BH, MAX(weekday) AS w "
        "FROM food_cookbook_a GROUP BY sid, BH HAVING MIN(weekday) < MAX(weekday)) t2 "
        "ON t1.sid = t2.sid AND t1.BH = t2.BH AND t1.weekday < t2.w"));
    keepOnTheDisk(bed.runClient(
        QStringLiteral("mariadb-dump"),
        {QStringLiteral("--single-transaction"), QStringLiteral("--no-create-info"),
         QStringLiteral("--skip-triggers"), QStringLiteral("--insert-ignore"),
         QStringLiteral("--where=id IN (SELECT id FROM bench_found)"), QStringLiteral("menuhall"),
         QStringLiteral("food_cookbook_a")}));
    bed.exec(QStringLiteral("DELETE a FROM food_cookbook_a a JOIN bench_found f ON a.id = f.id"));
    bed.exec(QStringLiteral("DROP TABLE bench_found"));
}

// The floor each case is held to, on the administrator's session.
double floorFor(TestBed &bed, const TCase &c)
{
    restoreHeaders(bed, false);
    if (isWholePress(c))
        return timed([&] { removeAsAnAdministrator(bed); });
    if (c.triggerInPlace) {
        return timed([&] {
            bed.exec(sessionSql::groupingMemoryStatement);
            bed.exec(duplicateRemovalStatement);
        });
    }
    return timed([&] {
        bed.exec(QStringLiteral(
            "DELETE a FROM food_cookbook_a a JOIN bench_doomed d ON a.id = d.id"));
    });
}

struct TFigures
{
    double repair = 0;  // without the indexes
    double indexes = 0;
    double floor = 0;
    qint64 removed = 0;
};

struct TRepairTime
{
    double indexes = 0; // the first run's one-time build of the indexes the triggers need
    double rest = 0;    // the rest of the press, Enter to the box
};

// One press of the button on a fresh session; it must repair the case. The indexes it adds
// are built and timed first, on their own, so that the removal can be held to its floor.
TRepairTime timedRepair(TestBed &bed, const TCase &c, qint64 headersBefore)
{
    restoreHeaders(bed, c.triggerInPlace);
    TRecordingMessageBox messages;
    TConnection conn;
    TQuery m(&conn);
    connectOnShow(conn, bed.toolSettings(), messages);
    TRepairTime seconds;
    seconds.indexes = timed([&] {
        const TServerTraits server = readServerTraits(m);
        for (const TWantedIndex &index : indexesTheTriggersNeed()) {
            if (!addMissingIndex(m, server, index).isInOrder())
                throw std::runtime_error("an index was not added");
        }
    });
    seconds.rest = timed([&] { runRepair(conn, m, messages); });
    if (messages.texts != QStringList{repairText::repaired})
        throw std::runtime_error(("the repair said: " + messages.texts.join(" / ")).toStdString());
    if (headersBefore - headerCount(bed) != c.duplicates)
        throw std::runtime_error("the repair removed another number of rows");
    return seconds;
}

TFigures measure(TestBed &bed, const TCase &c)
{
    buildTables(bed, c);
    const qint64 before = headerCount(bed);

    std::vector<double> floors, repairs, indexes;
    const auto repair = [&] {
        const TRepairTime time = timedRepair(bed, c, before);
        repairs.push_back(time.rest);
        indexes.push_back(time.indexes);
    };
    if (c.crowded || c.oldOptimizer) {
        for (int run = 0; run < runsPerSize; ++run)
            floors.push_back(timedRepair(bed, c, before).rest);
        if (c.crowded)
            crowd(bed);
        else
            bed.exec(QStringLiteral("SET GLOBAL optimizer_switch = 'derived_with_keys=off'"));
        for (int run = 0; run < runsPerSize; ++run)
            repair();
        bed.exec(QStringLiteral("SET GLOBAL optimizer_switch = DEFAULT"));
    } else {
        for (int run = 0; run < runsPerSize; ++run) {
            floors.push_back(floorFor(bed, c));
            repair();
        }
    }
    TFigures figures;
    figures.floor = median(floors);
    figures.repair = median(repairs);
    figures.indexes = median(indexes);
    figures.removed = c.duplicates;
    bed.exec(QStringLiteral("DROP TABLE bench_a, bench_doomed"));
    return figures;
}

// Two headers of recipes that never had a duplicate (the last ones made), each with details.
QPair<QString, QString> twoRecipeHeaders(TestBed &bed)
{
    const QStringList ids = bed.rows(QStringLiteral(
        "SELECT id FROM food_cookbook_a WHERE weekday = 2 ORDER BY id DESC LIMIT 2"));
    if (ids.size() < 2)
        throw std::runtime_error("no two recipe headers to try");
    return {ids[0], ids[1]};
}

// U updates B, D deletes A half a second later, U updates A after two seconds; true when either
// got a deadlock. Both roll back, so the site stays as it was.
bool minimalCaseDeadlocks(TestBed &bed)
{
    const auto [a, b] = twoRecipeHeaders(bed);
    std::atomic<int> updateFailure{0};
    std::thread updater([&] {
        TAppSession u(bed, QStringLiteral("app-u"));
        u.exec(QStringLiteral("START TRANSACTION"));
        u.exec(QStringLiteral("UPDATE food_cookbook_a SET name = 'u' WHERE id = %1").arg(b));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        updateFailure = u.exec(
            QStringLiteral("UPDATE food_cookbook_a SET name = 'u' WHERE id = %1").arg(a));
        u.exec(QStringLiteral("ROLLBACK"));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int deleteFailure = 0;
    {
        TAppSession d(bed, QStringLiteral("app-d"));
        d.exec(QStringLiteral("START TRANSACTION"));
        deleteFailure = d.exec(QStringLiteral("DELETE FROM food_cookbook_a WHERE id = %1").arg(a));
        d.exec(QStringLiteral("ROLLBACK"));
    }
    updater.join();
    return updateFailure == 1213 || deleteFailure == 1213;
}

// The median time of one of the application's deletes with what its triggers do, undone each
// time.
double undoneDeleteSeconds(TestBed &bed, const QString &sql)
{
    TAppSession app(bed, QStringLiteral("app"));
    std::vector<double> times;
    for (int run = 0; run < 21; ++run) {
        app.exec(QStringLiteral("START TRANSACTION"));
        times.push_back(timed([&] {
            if (app.exec(sql) != 0)
                throw std::runtime_error(("the application's delete failed: " + sql).toStdString());
        }));
        app.exec(QStringLiteral("ROLLBACK"));
    }
    return median(times);
}

double headerDeleteSeconds(TestBed &bed)
{
    return undoneDeleteSeconds(bed, QStringLiteral("DELETE FROM food_cookbook_a WHERE id = %1")
                                        .arg(twoRecipeHeaders(bed).first));
}

void runRepairOnce(TestBed &bed)
{
    TRecordingMessageBox messages;
    TConnection conn;
    TQuery m(&conn);
    connectOnShow(conn, bed.toolSettings(), messages);
    runRepair(conn, m, messages);
    if (messages.texts != QStringList{repairText::repaired})
        throw std::runtime_error(("the repair said: " + messages.texts.join(" / ")).toStdString());
}


void benchDeadlocks(TestBed &bed)
{
    const TCase site{"deadlock", 40000, 10000, 40000, false};
    buildTables(bed, site);
    const auto tries = [&bed] {
        int deadlocks = 0;
        for (int attempt = 0; attempt < 3; ++attempt)
            deadlocks += minimalCaseDeadlocks(bed) ? 1 : 0;
        return deadlocks;
    };
    std::printf("\n%-44s %s\n", "deadlock: the minimal case, 40,000 headers", "deadlocks");
    std::printf("%-44s %d of 3\n", "  no trigger (before the run)", tries());
    runRepairOnce(bed);
    std::printf("%-44s %d of 3\n", "  after the run", tries());
    dropOurIndexes(bed);
    std::printf("%-44s %d of 3\n", "  after the run, its indexes dropped", tries());
    std::fflush(stdout);
}

void benchHeaderDelete(TestBed &bed)
{
    std::printf("\n%-7s %9s %10s %10s %12s %13s\n", "delete", "headers", "before ms", "after ms",
                "first fix ms", "after/before");
    for (const qint64 headers : {40000, 1000000}) {
        const TCase site{"delete", headers, headers / 4, headers, false};
        buildTables(bed, site);
        const double before = headerDeleteSeconds(bed);
        bed.exec(firstFixCookbookTrigger);
        const double firstFix = headerDeleteSeconds(bed);
        restoreHeaders(bed, false);
        runRepairOnce(bed);
        const double after = headerDeleteSeconds(bed);
        std::printf("%-7s %9lld %10.3f %10.3f %12.1f %13.2f\n", "delete",
                    static_cast<long long>(headers), before * 1000, after * 1000, firstFix * 1000,
                    after / before);
        std::fflush(stdout);
        bed.exec(QStringLiteral("DROP TABLE bench_a, bench_doomed"));
    }
}

// Menus with rows, as many rows as the recipes have details: each menu's rows spread over it.
void buildMenus(TestBed &bed, qint64 menus, qint64 rows)
{
    bed.exec(QStringLiteral("INSERT INTO food_m_a (BH, name) "
                            "SELECT CONCAT('M', seq), '菜单' FROM %1 numbers")
                 .arg(TestBed::sequence(0, menus - 1)));
    bed.exec(QStringLiteral("INSERT INTO food_m_b (bh, food) "
                            "SELECT CONCAT('M', seq MOD %1), '饭' FROM %2 numbers")
                 .arg(menus).arg(TestBed::sequence(0, rows - 1)));
}

double menuDeleteSeconds(TestBed &bed)
{
    const QString menu = bed.rows(QStringLiteral(
        "SELECT id FROM food_m_a ORDER BY id DESC LIMIT 1")).first();
    return undoneDeleteSeconds(bed, QStringLiteral("DELETE FROM food_m_a WHERE id = %1").arg(menu));
}

// The application's header and menu deletes after the run, where the detail keys compare in
// utf8mb4_general_ci under headers of another collation; held against the same deletes with
// the headers in the details' own collation.
void benchMixedCollationDeletes(TestBed &bed)
{
    constexpr qint64 headers = 100000;
    constexpr qint64 details = 1000000;
    std::printf("\n%-28s %9s %15s %12s %6s\n", "delete, mixed collations", "details",
                "header del ms", "menu del ms", "ratio");
    const struct {
        const char *name;
        QString headerKey;
    } shapes[] = {
        {"  headers as the details", "VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"},
        {"  headers utf8mb4_bin", "VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"},
        {"  headers latin1_bin", "VARCHAR(32) CHARACTER SET latin1 COLLATE latin1_bin"},
    };
    double matching = 0;
    for (const auto &shape : shapes) {
        const TCase site{"delete", headers, 0, details, false};
        buildTables(bed, site);
        buildMenus(bed, headers, details);
        for (const char *table : {"food_cookbook_b", "food_m_b"}) {
            bed.exec(QStringLiteral("ALTER TABLE %1 MODIFY bh VARCHAR(32) CHARACTER SET utf8mb4 "
                                    "COLLATE utf8mb4_general_ci NULL").arg(table));
        }
        for (const char *table : {"food_cookbook_a", "food_m_a"})
            bed.exec(QStringLiteral("ALTER TABLE %1 MODIFY BH %2 NULL").arg(table, shape.headerKey));
        runRepairOnce(bed);
        const double header = headerDeleteSeconds(bed);
        const double menu = menuDeleteSeconds(bed);
        const double slower = std::max(header, menu);
        if (matching == 0)
            matching = slower;
        std::printf("%-28s %9lld %15.3f %12.3f %6.2f\n", shape.name,
                    static_cast<long long>(details), header * 1000, menu * 1000, slower / matching);
        std::fflush(stdout);
        bed.exec(QStringLiteral("DROP TABLE bench_a, bench_doomed"));
    }
}

// What the meal-planning application saw of its statements over a stretch of time.
struct TLoadFigures
{
    std::vector<double> waits; // seconds per statement, failed ones too
    int lockTimeouts = 0;      // 1205
    int deadlocks = 0;         // 1213
    int otherFailures = 0;
};

// What one session of the application does next, numbered i: its statements, run one after
// another; a unit of more than one is a transaction, undone when one of them fails.
using TSessionWork = std::function<QStringList(std::mt19937 &random, int i)>;

// Sessions of the application, each doing its work over and over a few milliseconds apart, for as
// long as work runs beside them.
TLoadFigures underLoad(TestBed &bed, const std::vector<TSessionWork> &kinds,
                       const std::function<void()> &work)
{
    const auto pace = std::chrono::milliseconds(5);
    const int count = int(kinds.size());
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::vector<TLoadFigures> seen(count);
    std::vector<std::string> failures(count);
    std::vector<std::thread> sessions;
    for (int kind = 0; kind < count; ++kind) {
        sessions.emplace_back([&, kind] {
            try {
                TAppSession app(bed, QStringLiteral("load-%1").arg(kind));
                std::mt19937 random(kind + 1);
                ++ready;
                for (int i = 0; !stop; ++i) {
                    const QStringList unit = kinds[kind](random, i);
                    for (const QString &sql : unit) {
                        int error = 0;
                        seen[kind].waits.push_back(timed([&] { error = app.exec(sql); }));
                        if (error == 1205)
                            ++seen[kind].lockTimeouts;
                        else if (error == 1213)
                            ++seen[kind].deadlocks;
                        else if (error != 0)
                            ++seen[kind].otherFailures;
                        if (error != 0) {
                            if (unit.size() > 1)
                                app.exec(QStringLiteral("ROLLBACK"));
                            break;
                        }
                    }
                    std::this_thread::sleep_for(pace);
                }
            } catch (const std::exception &error) {
                failures[kind] = error.what();
                ++ready;
            }
        });
    }
    while (ready < count)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    try {
        work();
    } catch (...) {
        stop = true;
        for (std::thread &session : sessions)
            session.join();
        throw;
    }
    stop = true;
    for (std::thread &session : sessions)
        session.join();
    TLoadFigures all;
    for (int kind = 0; kind < count; ++kind) {
        if (!failures[kind].empty())
            throw std::runtime_error("an application session failed: " + failures[kind]);
        all.waits.insert(all.waits.end(), seen[kind].waits.begin(), seen[kind].waits.end());
        all.lockTimeouts += seen[kind].lockTimeouts;
        all.deadlocks += seen[kind].deadlocks;
        all.otherFailures += seen[kind].otherFailures;
    }
    return all;
}

// A recipe of the bench's tables, (sid, BH), at random.
QPair<int, QString> anyRecipe(std::mt19937 &random, qint64 recipes)
{
    const qint64 seq = std::uniform_int_distribution<qint64>(0, recipes - 1)(random);
    return {int(seq % 50 + 1), QStringLiteral("CB%1").arg(seq / 50)};
}

// The four sessions of the load case: one inserting recipes, one reading a recipe's headers, one
// deleting headers and one renaming them, every statement on its own as the application runs
// them.
std::vector<TSessionWork> everydayWork(TestBed &bed, qint64 recipes)
{
    const qint64 firstId = bed.rows(QStringLiteral("SELECT MIN(id) FROM food_cookbook_a"))
                               .first().toLongLong();
    const qint64 lastId = bed.rows(QStringLiteral("SELECT MAX(id) FROM food_cookbook_a"))
                              .first().toLongLong();
    const auto anyId = [firstId, lastId](std::mt19937 &random) {
        return std::uniform_int_distribution<qint64>(firstId, lastId)(random);
    };
    return {
        [](std::mt19937 &random, int i) {
            const int sid = std::uniform_int_distribution<int>(1, 50)(random);
            return QStringList{(i % 2 == 0
                                    ? QStringLiteral("INSERT INTO food_cookbook_a (sid, BH, weekday, "
                                                     "name) VALUES (%1, 'APP%2', 2, '新菜')")
                                    : QStringLiteral("INSERT INTO food_cookbook_b (sid, bh, food) "
                                                     "VALUES (%1, 'APP%2', '新料')"))
                                   .arg(sid).arg(i)};
        },
        [recipes](std::mt19937 &random, int) {
            const auto [sid, bh] = anyRecipe(random, recipes);
            return QStringList{QStringLiteral("SELECT id, weekday, name FROM food_cookbook_a WHERE "
                                              "sid = %1 AND BH = '%2'").arg(sid).arg(bh)};
        },
        [anyId](std::mt19937 &random, int) {
            return QStringList{
                QStringLiteral("DELETE FROM food_cookbook_a WHERE id = %1").arg(anyId(random))};
        },
        [anyId](std::mt19937 &random, int) {
            return QStringList{QStringLiteral("UPDATE food_cookbook_a SET name = '改名' WHERE id = %1")
                                   .arg(anyId(random))};
        },
    };
}

// Four sessions importing recipe templates, each import one transaction that replaces a recipe's
// headers and details, and two sessions reading a recipe with its details.
std::vector<TSessionWork> importWork(qint64 recipes)
{
    const TSessionWork import = [recipes](std::mt19937 &random, int) {
        const auto [sid, bh] = anyRecipe(random, recipes);
        const QString recipe = QStringLiteral("%1, '%2'").arg(sid).arg(bh);
        return QStringList{
            QStringLiteral("START TRANSACTION"),
            QStringLiteral("DELETE FROM food_cookbook_a WHERE sid = %1 AND BH = '%2'").arg(sid).arg(bh),
            QStringLiteral("DELETE FROM food_cookbook_b WHERE sid = %1 AND bh = '%2'").arg(sid).arg(bh),
            QStringLiteral("INSERT INTO food_cookbook_a (sid, BH, weekday, name) VALUES (%1, 2, "
                           "'导入')").arg(recipe),
            QStringLiteral("INSERT INTO food_cookbook_b (sid, bh, food) VALUES (%1, '米'), (%1, '面')")
                .arg(recipe),
            QStringLiteral("COMMIT"),
        };
    };
    const TSessionWork read = [recipes](std::mt19937 &random, int i) {
        const auto [sid, bh] = anyRecipe(random, recipes);
        return QStringList{(i % 2 == 0 ? QStringLiteral("SELECT id, weekday, name FROM "
                                                        "food_cookbook_a WHERE sid = %1 AND BH = '%2'")
                                       : QStringLiteral("SELECT id, food FROM food_cookbook_b "
                                                        "WHERE sid = %1 AND bh = '%2'"))
                               .arg(sid).arg(bh)};
    };
    return {import, import, import, import, read, read};
}

void printLoad(const char *what, double seconds, const TLoadFigures &load)
{
    std::vector<double> waits = load.waits;
    std::sort(waits.begin(), waits.end());
    const double p99 =
        waits.empty() ? 0 : waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
    const double longest = waits.empty() ? 0 : waits.back();
    std::printf("%-40s %7.1f %9zu %8.3f %9.3f %5d %5d %5d\n", what, seconds, waits.size(), p99,
                longest, load.lockTimeouts, load.deadlocks, load.otherFailures);
    std::fflush(stdout);
}

void printLoadHeading()
{
    std::printf("%-40s %7s %9s %8s %9s %5s %5s %5s\n", "", "s", "statements", "p99 s",
                "longest s", "1205", "1213", "other");
}

// One press on a fresh session beside the application's load: how long it took, what it said,
// and what the application saw.
// The deadlocks the server writes to its error log from now on, each with the statements of the
// transactions in it, so that a 1213 can be told as the press's or the application's own: a
// step's statements read the groups or name the backquoted key, the application's do neither.
class TDeadlockLog
{
public:
    explicit TDeadlockLog(TestBed &bed)
    {
        bed.exec(QStringLiteral("SET GLOBAL innodb_print_all_deadlocks = ON"));
        // MySQL writes them as notes, which only the most verbose log keeps; MariaDB always.
        if (!bed.rows(QStringLiteral("SHOW GLOBAL VARIABLES LIKE 'log_error_verbosity'")).isEmpty())
            bed.exec(QStringLiteral("SET GLOBAL log_error_verbosity = 3"));
        m_path = bed.rows(QStringLiteral("SELECT @@GLOBAL.log_error")).first();
        if (QFileInfo(m_path).isRelative())
            m_path = QDir(bed.rows(QStringLiteral("SELECT @@GLOBAL.datadir")).first()).filePath(m_path);
        m_from = QFileInfo(m_path).size();
    }

    // Deadlocks logged since, and of those, the ones with a step of the press in them.
    QPair<int, int> count() const
    {
        QFile log(m_path);
        if (!log.open(QIODevice::ReadOnly) || !log.seek(m_from))
            throw std::runtime_error("the server's error log could not be read");
        const QByteArray text = log.readAll();
        const QByteArray marker = "Transactions deadlock detected";
        int all = 0, withTheTool = 0;
        for (qsizetype at = text.indexOf(marker); at >= 0;) {
            const qsizetype next = text.indexOf(marker, at + marker.size());
            const QByteArray one = text.mid(at, next < 0 ? -1 : next - at);
            ++all;
            // Not the index's name, which every deadlock on its records shows.
            if (one.contains("menuhall_repair_groups") || one.contains("`id` IN ("))
                ++withTheTool;
            at = next;
        }
        return {all, withTheTool};
    }

private:
    QString m_path;
    qint64 m_from = 0;
};

void printDeadlocks(const TDeadlockLog &log)
{
    const auto [all, withTheTool] = log.count();
    std::printf("  deadlocks in the server's log: %d, with a step of the press in them: %d\n", all,
                withTheTool);
}

struct TPressUnderLoad
{
    double seconds = 0;
    QStringList told;
    TLoadFigures load;
};

TPressUnderLoad pressUnderLoad(TestBed &bed, const std::vector<TSessionWork> &kinds)
{
    TPressUnderLoad press;
    press.load = underLoad(bed, kinds, [&] {
        TRecordingMessageBox messages;
        TConnection conn;
        TQuery m(&conn);
        connectOnShow(conn, bed.toolSettings(), messages);
        press.seconds = timed([&] { runRepair(conn, m, messages); });
        press.told = messages.texts;
    });
    return press;
}

void printPress(const QString &what, const TPressUnderLoad &press)
{
    printLoad(qPrintable(what), press.seconds, press.load);
    std::printf("  the press said: %s\n", qPrintable(press.told.join(QStringLiteral(" / "))));
}

// The same load with nothing beside it, for as long as a press took.
void printLoadAlone(TestBed &bed, const std::vector<TSessionWork> &kinds, double seconds,
                    const QString &what)
{
    double alone = 0;
    const TLoadFigures quiet = underLoad(bed, kinds, [&] {
        alone = timed([&] { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); });
    });
    printLoad(qPrintable(what), alone, quiet);
}

// The application's statements while a million headers are repaired, against the same load
// with nothing else running, and during the removal as one statement (as this program did it
// before it went in steps). The server keeps its default lock wait.
void benchLoad(TestBed &bed)
{
    const TCase site{"load", 1000000, 500000, 1000000, false};
    buildTables(bed, site);
    std::printf("\nload: 4 application sessions, 1,000,000 headers of which 500,000 duplicates, "
                "innodb_lock_wait_timeout %s s\n",
                qPrintable(bed.rows(QStringLiteral("SELECT @@GLOBAL.innodb_lock_wait_timeout"))
                               .first()));
    printLoadHeading();

    const qint64 recipes = site.headers - site.duplicates;
    const TPressUnderLoad press = pressUnderLoad(bed, everydayWork(bed, recipes));
    printPress(QStringLiteral("during the press (indexes built in it)"), press);
    printLoadAlone(bed, everydayWork(bed, recipes), press.seconds,
                   QStringLiteral("after the press, its triggers in place"));
    restoreHeaders(bed, false);
    printLoadAlone(bed, everydayWork(bed, recipes), press.seconds,
                   QStringLiteral("before the press, nothing else running"));

    restoreHeaders(bed, false);
    double oneStatement = 0;
    const TLoadFigures old = underLoad(bed, everydayWork(bed, recipes), [&] {
        oneStatement = timed([&] {
            bed.exec(sessionSql::groupingMemoryStatement);
            bed.exec(duplicateRemovalStatement);
        });
    });
    printLoad("during the removal as one statement", oneStatement, old);
    bed.exec(QStringLiteral("DROP TABLE bench_a, bench_doomed"));
}

// Eight sessions of an application that locks headers before it deletes them, in both orders:
// two lock a header by id, then delete it; two lock a recipe's headers, then delete them; two
// delete recipes; two add headers to recipes, each a new duplicate.
std::vector<TSessionWork> lockingWork(TestBed &bed, qint64 recipes)
{
    const qint64 firstId = bed.rows(QStringLiteral("SELECT MIN(id) FROM food_cookbook_a"))
                               .first().toLongLong();
    const qint64 lastId = bed.rows(QStringLiteral("SELECT MAX(id) FROM food_cookbook_a"))
                              .first().toLongLong();
    // One transaction that locks the headers a condition finds, then deletes them.
    const auto lockThenDelete = [](const QString &headers) {
        return QStringList{
            QStringLiteral("START TRANSACTION"),
            QStringLiteral("SELECT id FROM food_cookbook_a WHERE %1 FOR UPDATE").arg(headers),
            QStringLiteral("DELETE FROM food_cookbook_a WHERE %1").arg(headers),
            QStringLiteral("COMMIT"),
        };
    };
    const TSessionWork byId = [firstId, lastId, lockThenDelete](std::mt19937 &random, int) {
        const qint64 id = std::uniform_int_distribution<qint64>(firstId, lastId)(random);
        return lockThenDelete(QStringLiteral("id = %1").arg(id));
    };
    const TSessionWork byRecipe = [recipes, lockThenDelete](std::mt19937 &random, int) {
        const auto [sid, bh] = anyRecipe(random, recipes);
        return lockThenDelete(QStringLiteral("sid = %1 AND BH = '%2'").arg(sid).arg(bh));
    };
    const TSessionWork deleteRecipe = [recipes](std::mt19937 &random, int) {
        const auto [sid, bh] = anyRecipe(random, recipes);
        return QStringList{QStringLiteral("DELETE FROM food_cookbook_a WHERE sid = %1 AND BH = '%2'")
                               .arg(sid).arg(bh)};
    };
    const TSessionWork insert = [recipes](std::mt19937 &random, int) {
        const auto [sid, bh] = anyRecipe(random, recipes);
        return QStringList{QStringLiteral("INSERT INTO food_cookbook_a (sid, BH, weekday, name) "
                                          "VALUES (%1, '%2', 3, '新菜')").arg(sid).arg(bh)};
    };
    return {byId, byId, byRecipe, byRecipe, deleteRecipe, deleteRecipe, insert, insert};
}

void benchLocking(TestBed &bed)
{
    std::printf("\nlocking: 8 application sessions locking headers before they delete them, "
                "half of the headers duplicates, the indexes there\n");
    printLoadHeading();
    for (const qint64 headers : {50000, 1000000}) {
        const TCase site{"locking", headers, headers / 2, headers, false};
        buildTables(bed, site);
        const qint64 recipes = site.headers - site.duplicates;
        const auto prepare = [&] {
            restoreHeaders(bed, false);
            addIndexesOnline(bed);
        };
        prepare();
        const TDeadlockLog duringThePress(bed);
        const TPressUnderLoad press = pressUnderLoad(bed, lockingWork(bed, recipes));
        printPress(QStringLiteral("%1 headers, during the press").arg(headers), press);
        printDeadlocks(duringThePress);
        prepare();
        const TDeadlockLog beforeThePress(bed);
        printLoadAlone(bed, lockingWork(bed, recipes), press.seconds,
                       QStringLiteral("%1 headers, before the press").arg(headers));
        printDeadlocks(beforeThePress);
        bed.exec(QStringLiteral("DROP TABLE bench_a, bench_doomed"));
    }
}

// Imports of recipe templates beside a press on a million headers, with the indexes already
// there and without, during the press and for as long again after it, against the same load
// before the press.
void benchImport(TestBed &bed)
{
    const TCase site{"import", 1000000, 500000, 1000000, false};
    buildTables(bed, site);
    const qint64 recipes = site.headers - site.duplicates;
    std::printf("\nimport: 4 sessions importing recipes, 2 reading, 1,000,000 headers of which "
                "500,000 duplicates\n");
    printLoadHeading();
    for (const bool indexed : {true, false}) {
        const auto prepare = [&] {
            restoreHeaders(bed, false);
            if (indexed)
                addIndexesOnline(bed);
        };
        const QString where = indexed ? QStringLiteral("indexes there") : QStringLiteral("no indexes");
        prepare();
        const TPressUnderLoad press = pressUnderLoad(bed, importWork(recipes));
        printPress(where + QStringLiteral(", during the press"), press);
        printLoadAlone(bed, importWork(recipes), press.seconds,
                       where + QStringLiteral(", after the press"));
        prepare();
        printLoadAlone(bed, importWork(recipes), press.seconds,
                       where + QStringLiteral(", before the press"));
    }
    bed.exec(QStringLiteral("DROP TABLE bench_a, bench_doomed"));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QStringList wanted;
    for (int i = 1; i < argc; ++i)
        wanted << QString::fromLocal8Bit(argv[i]);

    try {
        TestBed bed;
        bed.prepareForTool();
        std::printf("%-9s %8s %8s %8s %9s %9s %9s %7s\n", "case", "headers", "details",
                    "removed", "index s", "repair s", "floor s", "ratio");
        for (const TCase &c : cases) {
            if (!wanted.isEmpty() && !wanted.contains(QLatin1String(c.name)))
                continue;
            const TFigures f = measure(bed, c);
            const double held = isWholePress(c) ? f.indexes + f.repair : f.repair;
            std::printf("%-9s %8lld %8lld %8lld %9.3f %9.3f %9.3f %7.2f\n", c.name,
                        static_cast<long long>(c.headers), static_cast<long long>(c.details),
                        static_cast<long long>(f.removed), f.indexes, f.repair, f.floor,
                        held / f.floor);
            std::fflush(stdout);
        }
        if (wanted.isEmpty() || wanted.contains(QLatin1String("deadlock")))
            benchDeadlocks(bed);
        if (wanted.isEmpty() || wanted.contains(QLatin1String("delete"))) {
            benchHeaderDelete(bed);
            benchMixedCollationDeletes(bed);
        }
        if (wanted.isEmpty() || wanted.contains(QLatin1String("load")))
            benchLoad(bed);
        if (wanted.isEmpty() || wanted.contains(QLatin1String("locking")))
            benchLocking(bed);
        if (wanted.isEmpty() || wanted.contains(QLatin1String("import")))
            benchImport(bed);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
