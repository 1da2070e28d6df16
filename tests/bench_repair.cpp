// How long the repair run takes on large recipe tables, each case against its floor on the same
// server. Not a test: scripts/bench runs it on the test bed.
//
//   half      half of the headers are duplicates, no trigger yet; floor: deleting the same rows
//             by primary key
//   sparse    1 % of the headers are duplicates; floor: finding the same rows with one grouping
//             (same memory allowance) plus deleting them by primary key
//   again     duplicates came back after the repair, so our cookbook trigger is in place and
//             the details are many; floor: the same removal with no trigger on the table
//   crowded   the database also holds 10,000 other tables and 3,000 triggers on them; floor:
//             the same repair before they were added (the goal: at most about a second more)
//
//   bench_repair [CASE ...]     default: every case at every size

#include "connection.h"
#include "connectstep.h"
#include "duplicates.h"
#include "provider.h"
#include "query.h"
#include "repairrun.h"
#include "testbed.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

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
};

const TCase cases[] = {
    {"half", 10000, 5000, 10000, false},
    {"half", 100000, 50000, 100000, false},
    {"half", 1000000, 500000, 1000000, false},
    {"sparse", 1000000, 10000, 1000000, false},
    {"again", 10000, 2000, 20000, true},
    {"again", 100000, 5000, 100000, true},
    {"crowded", 10000, 5000, 10000, false, true},
};

constexpr int otherTables = 10000;
constexpr int otherTriggers = 3000;

// The cookbook trigger as the repair leaves it; created by the administrator for "again".
const QString cookbookTrigger = QStringLiteral(
    "CREATE TRIGGER tri_food_cookbook_a_del AFTER DELETE ON food_cookbook_a FOR EACH ROW BEGIN IF "
    "@menuhall_repair_removing_duplicates IS NULL THEN IF NOT EXISTS (SELECT 1 FROM "
    "food_cookbook_a WHERE BH = old.BH AND sid = old.sid) THEN DELETE FROM food_cookbook_b WHERE "
    "bh = old.BH AND sid = old.sid; END IF; END IF; END");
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
        "SELECT seq MOD 50 + 1, CONCAT('CB', seq DIV 50), 2, '菜' FROM seq_0_to_%1")
        .arg(recipes - 1));
    bed.exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday, name) "
        "SELECT seq MOD 50 + 1, CONCAT('CB', seq DIV 50), 1, '菜' FROM seq_0_to_%1")
        .arg(c.duplicates - 1));
    bed.exec(QStringLiteral(
        "INSERT INTO food_cookbook_b (sid, bh, food) "
        "SELECT (seq MOD %1) MOD 50 + 1, CONCAT('CB', (seq MOD %1) DIV 50), '料' "
        "FROM seq_0_to_%2")
        .arg(recipes).arg(c.details - 1));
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

void restoreHeaders(TestBed &bed, bool withTriggers)
{
    for (const QString &trigger : bed.menuhallTriggers()) {
        if (!trigger.startsWith(QLatin1String("other_")))
            bed.exec(QStringLiteral("DROP TRIGGER `%1`").arg(trigger));
    }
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

// The floor each case is held to, on the administrator's session.
double floorFor(TestBed &bed, const TCase &c)
{
    restoreHeaders(bed, false);
    if (QLatin1String(c.name) == QLatin1String("sparse")) {
        return timed([&] {
            bed.exec(roomForGroups);
            bed.exec(QStringLiteral("DROP TEMPORARY TABLE IF EXISTS found"));
            bed.exec(QStringLiteral(
                "CREATE TEMPORARY TABLE found (id INT PRIMARY KEY) SELECT t1.id FROM "
                "food_cookbook_a t1 INNER JOIN (SELECT SQL_BIG_RESULT sid, BH, MAX(weekday) AS w "
                "FROM food_cookbook_a GROUP BY sid, BH HAVING MIN(weekday) < MAX(weekday)) t2 "
                "ON t1.sid = t2.sid AND t1.BH = t2.BH AND t1.weekday < t2.w"));
            bed.exec(QStringLiteral("DELETE a FROM food_cookbook_a a JOIN found f ON a.id = f.id"));
        });
    }
    if (c.triggerInPlace) {
        return timed([&] {
            bed.exec(roomForGroups);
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
    double repair = 0;
    double floor = 0;
    qint64 removed = 0;
};

// One press of the button on a fresh session, Enter to the box; it must repair the case.
double timedRepair(TestBed &bed, const TCase &c, qint64 headersBefore)
{
    restoreHeaders(bed, c.triggerInPlace);
    TRecordingMessageBox messages;
    TConnection conn;
    TQuery m(&conn);
    connectOnShow(conn, bed.toolSettings(), messages);
    const double seconds = timed([&] { runRepair(conn, m, messages); });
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

    std::vector<double> floors, repairs;
    if (c.crowded) {
        for (int run = 0; run < runsPerSize; ++run)
            floors.push_back(timedRepair(bed, c, before));
        crowd(bed);
        for (int run = 0; run < runsPerSize; ++run)
            repairs.push_back(timedRepair(bed, c, before));
    } else {
        for (int run = 0; run < runsPerSize; ++run) {
            floors.push_back(floorFor(bed, c));
            repairs.push_back(timedRepair(bed, c, before));
        }
    }
    TFigures figures;
    figures.floor = median(floors);
    figures.repair = median(repairs);
    figures.removed = c.duplicates;
    bed.exec(QStringLiteral("DROP TABLE bench_a, bench_doomed"));
    return figures;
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
        TMySQLProvider provider;
        std::printf("%-7s %9s %9s %9s %10s %9s %7s\n", "case", "headers", "details", "removed",
                    "repair s", "floor s", "ratio");
        for (const TCase &c : cases) {
            if (!wanted.isEmpty() && !wanted.contains(QLatin1String(c.name)))
                continue;
            const TFigures f = measure(bed, c);
            std::printf("%-7s %9lld %9lld %9lld %10.3f %9.3f %7.2f\n", c.name,
                        static_cast<long long>(c.headers), static_cast<long long>(c.details),
                        static_cast<long long>(f.removed), f.repair, f.floor, f.repair / f.floor);
            std::fflush(stdout);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
