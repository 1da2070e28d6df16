// How long the repair run takes on large recipe tables, against the floor of deleting the same
// rows by primary key on the same server. Not a test: scripts/bench runs it on the test bed.
//
//   bench_repair [ROWS ...]     default 10000 100000 1000000

#include "connection.h"
#include "provider.h"
#include "connectstep.h"
#include "query.h"
#include "repairrun.h"
#include "testbed.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int runsPerSize = 3;
constexpr qint64 literalStatementUpTo = 10000;

// Half of the headers are duplicates: every recipe key (sid, BH) has a weekday-1 and a weekday-2
// header next to each other, and two detail rows. No index on sid or BH, as at the schools.
void buildTables(TestBed &bed, qint64 rows)
{
    const qint64 keys = rows / 2;
    bed.resetMenuhall();
    bed.exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday, name) "
        "SELECT (seq DIV 2) MOD 50 + 1, CONCAT('CB', (seq DIV 2) DIV 50), 1 + seq MOD 2, '菜' "
        "FROM seq_0_to_%1")
        .arg(rows - 1));
    bed.exec(QStringLiteral(
        "INSERT INTO food_cookbook_b (sid, bh, food) "
        "SELECT (seq MOD %1) MOD 50 + 1, CONCAT('CB', (seq MOD %1) DIV 50), '料' "
        "FROM seq_0_to_%2")
        .arg(keys).arg(2 * keys - 1));
    bed.exec(QStringLiteral("DROP TABLE IF EXISTS bench_a, bench_doomed"));
    bed.exec(QStringLiteral("CREATE TABLE bench_a LIKE food_cookbook_a"));
    bed.exec(QStringLiteral("INSERT INTO bench_a SELECT * FROM food_cookbook_a"));
    bed.exec(QStringLiteral("CREATE TABLE bench_doomed (id INT PRIMARY KEY) "
                            "SELECT id FROM food_cookbook_a WHERE weekday = 1"));
}

void restoreHeaders(TestBed &bed)
{
    for (const QString &trigger : bed.menuhallTriggers())
        bed.exec(QStringLiteral("DROP TRIGGER `%1`").arg(trigger));
    bed.exec(QStringLiteral("TRUNCATE TABLE food_cookbook_a"));
    bed.exec(QStringLiteral("INSERT INTO food_cookbook_a SELECT * FROM bench_a"));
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

struct TFigures
{
    double repair = 0;
    double floor = 0;
    double literal = -1;
    qint64 removed = 0;
};

TFigures measure(TestBed &bed, qint64 rows)
{
    buildTables(bed, rows);
    const qint64 before = headerCount(bed);

    std::vector<double> floors, repairs;
    TFigures figures;
    for (int run = 0; run < runsPerSize; ++run) {
        restoreHeaders(bed);
        floors.push_back(timed([&] {
            bed.exec(QStringLiteral("DELETE a FROM food_cookbook_a a "
                                    "JOIN bench_doomed d ON a.id = d.id"));
        }));

        restoreHeaders(bed);
        TRecordingMessageBox messages;
        TConnection conn;
        TQuery m(&conn);
        connectOnShow(conn, bed.toolSettings(), messages);
        repairs.push_back(timed([&] { runRepair(conn, m, messages); }));
        if (messages.texts != QStringList{repairText::repaired})
            throw std::runtime_error(("the repair said: " + messages.texts.join(" / ")).toStdString());
        figures.removed = before - headerCount(bed);
    }
    figures.floor = median(floors);
    figures.repair = median(repairs);

    if (rows <= literalStatementUpTo) {
        restoreHeaders(bed);
        figures.literal = timed([&] {
            bed.exec(QStringLiteral(
                "DELETE t1 FROM food_cookbook_a t1 INNER JOIN food_cookbook_a t2      ON t1.sid "
                "= t2.sid      AND t1.BH = t2.BH     AND t1.weekday < t2.weekday"));
        });
    }
    bed.exec(QStringLiteral("DROP TABLE bench_a, bench_doomed"));
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    std::vector<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toLongLong());
    if (sizes.empty())
        sizes = {10000, 100000, 1000000};

    try {
        TestBed bed;
        bed.prepareForTool();
        TMySQLProvider provider;
        std::printf("%10s %12s %10s %10s %8s %14s\n", "rows", "removed", "repair s", "floor s",
                    "ratio", "self-join s");
        for (const qint64 rows : sizes) {
            const TFigures f = measure(bed, rows);
            std::printf("%10lld %12lld %10.3f %10.3f %8.2f %14s\n", static_cast<long long>(rows),
                        static_cast<long long>(f.removed), f.repair, f.floor, f.repair / f.floor,
                        f.literal < 0 ? "-" : qPrintable(QString::number(f.literal, 'f', 3)));
            std::fflush(stdout);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
