// The copy of the headers the removal deletes: it loads back as it was, byte for byte, once or
// twice; a press killed at any moment has every deleted header in it; nothing is written where
// nothing goes; and where it cannot be written, nothing is removed.

#include "Unit1.h"
#include "application.h"
#include "formdriver.h"
#include "removalcopy.h"
#include "testbed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <unistd.h>

namespace {

// The whole text of the only box a successful press shows. It is compared with the complete list
// of recorded texts, so a second box fails the test as well.
const QString repaired = QStringLiteral("矫正成功");

// Recipes R1..Rn of sid 1, each with a header of weekday 1 and its copy of weekday 4, named by
// the expression given.
QString recipesWithACopyEach(int recipes, const QString &name)
{
    return QStringLiteral("INSERT INTO food_cookbook_a (sid, BH, weekday, name)"
                          " SELECT 1, CONCAT('R', seq), 1 + w.d, %1 FROM %2 numbers"
                          " CROSS JOIN (SELECT 0 AS d UNION ALL SELECT 3) w")
        .arg(name, TestBed::sequence(1, recipes));
}

// Six headers in three groups of sid and BH: (1,A) twice, (1,B) once and (2,A) three times, so
// there are duplicates to remove and one single header to keep. The names carry quotes, a
// backslash and NULL, which the copy has to escape correctly to bring back.
const QString plainHeaders = QStringLiteral(
    "INSERT INTO food_cookbook_a (sid, BH, weekday, name) VALUES"
    " (1,'A',1,'番茄炒蛋'),(1,'A',3,'番茄炒蛋'),(1,'B',2,'O''Brien''s \\\\ 汤'),"
    " (2,'A',1,NULL),(2,'A',2,NULL),(2,'A',5,NULL)");

} // namespace

class CopyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void copyPutsTheHeadersBack_data();
    void copyPutsTheHeadersBack();
    void replacedTriggersHeadTheCopy();
    void nothingIsWrittenWhereNothingGoes();
    void aCopyThatCannotBeKeptStopsTheRemoval_data();
    void aCopyThatCannotBeKeptStopsTheRemoval();
    void anUndoneStepLeavesNoCopy();
    void aSecondLoadAddsNothingWithoutAKey();
    void aFullDiskLosesNothing();
    void aKilledPressLosesNoHeader_data();
    void aKilledPressLosesNoHeader();

private:
    // One press of the window's button on the test bed, as the clerk makes it.
    bool press(TRecordingMessageBox &messages);
    // Every header's every column, as bytes, in the order of their ids.
    QStringList tableBytes();
    void loadCopy(const QString &path);
    QStringList copies() const;
    // Waits until no session of the tool is left on the server: a killed one's transaction is
    // undone by then.
    bool toolSessionsGone();

    // Held by pointer because construction can throw, which initTestCase() turns into a test
    // failure.
    std::unique_ptr<TestBed> bed;
    // The path the program itself uses for its copies. During one test a plain file stands there
    // instead of a folder.
    QString folder;
};

void CopyTest::initTestCase()
{
    setApplicationTitle(QStringLiteral("数据修复工具"));
    VERIFY_NOTHROW(bed = std::make_unique<TestBed>());
    VERIFY_NOTHROW(bed->prepareForTool());
    folder = removalCopyFolder();
}

void CopyTest::init()
{
    VERIFY_NOTHROW(bed->resetMenuhall());
    // The path may hold a plain file or a folder left by an earlier test. QFile::remove deals only
    // with the first and removeRecursively only with the second, so both are called and their
    // results ignored.
    QFile::remove(folder);
    QDir(folder).removeRecursively();
}

void CopyTest::cleanup()
{
    QFile::remove(folder);
    VERIFY_NOTHROW(bed->resetToolRights());
}

bool CopyTest::press(TRecordingMessageBox &messages)
{
    TForm1 form(messages, bed->toolSettings());
    form.show();
    return pressAndWaitForTheRun(form);
}

QStringList CopyTest::tableBytes()
{
    QStringList columns;
    for (const QString &column : bed->rows(QStringLiteral(
             "SELECT CONCAT(COLUMN_NAME, '|', DATA_TYPE) FROM information_schema.COLUMNS"
             " WHERE TABLE_SCHEMA = 'menuhall' AND TABLE_NAME = 'food_cookbook_a'"
             " ORDER BY ORDINAL_POSITION"))) {
        const QString name = column.section(QLatin1Char('|'), 0, 0);
        columns << QStringLiteral("IFNULL(HEX(CAST(`%1` AS BINARY)), 'NULL')").arg(name);
        // The server's text of a FLOAT has 6 digits; as a double, with its sign kept, the value
        // shows whole.
        if (column.endsWith(QLatin1String("|float")) || column.endsWith(QLatin1String("|double")))
            columns << QStringLiteral("IFNULL(`%1` * 1e0, 'NULL')").arg(name);
    }
    return bed->rows(QStringLiteral("SELECT CONCAT_WS('|', %1) FROM food_cookbook_a ORDER BY id")
                         .arg(columns.join(QStringLiteral(", "))));
}

void CopyTest::loadCopy(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the copy cannot be read: " + path.toStdString());
    bed->runClient(bed->ownClient(), {QStringLiteral("menuhall")}, file.readAll());
}

QStringList CopyTest::copies() const
{
    QStringList paths;
    // A folder that does not exist lists no entries, so it gives the same empty result as a folder
    // without copies.
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.sql")}, QDir::Files))
        paths << QDir(folder).filePath(name);
    return paths;
}

bool CopyTest::toolSessionsGone()
{
    QElapsedTimer clock;
    clock.start();
    // Asks every 50 ms and gives up with false after about 30 seconds. It counts every session of
    // the account, so a connected form in this process would keep it from succeeding.
    while (clock.elapsed() < 30000) {
        if (bed->rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                                     " WHERE USER = 'tarnwick'")) == QStringList{"0"}) {
            return true;
        }
        QTest::qWait(50);
    }
    return false;
}

void CopyTest::copyPutsTheHeadersBack_data()
{
    QTest::addColumn<QStringList>("site");
    QTest::addColumn<QString>("headers");
    QTest::addColumn<QString>("fileCharset");

    QTest::newRow("Chinese names") << QStringList() << plainHeaders << "utf8mb4";
    QTest::newRow("MyISAM tables")
        << QStringList{"ALTER TABLE food_cookbook_a ENGINE=MyISAM",
                       "ALTER TABLE food_cookbook_b ENGINE=MyISAM", "ALTER TABLE food_m_a ENGINE=MyISAM",
                       "ALTER TABLE food_m_b ENGINE=MyISAM"}
        << plainHeaders << "utf8mb4";
    QTest::newRow("gbk headers")
        << QStringList{"ALTER TABLE food_cookbook_a CONVERT TO CHARACTER SET gbk",
                       "ALTER TABLE food_cookbook_b CONVERT TO CHARACTER SET gbk"} << plainHeaders
        << "gbk";
    // Text with the characters a literal must get right, bytes, a column in another character
    // set, numbers and times, and a column the server computes, which an INSERT may not name.
    QTest::newRow("every kind of column")
        << QStringList{"ALTER TABLE food_cookbook_a ADD note TEXT, ADD price DECIMAL(10,2),"
                       " ADD made DATETIME(3), ADD stamp TIMESTAMP NULL DEFAULT NULL,"
                       " ADD pic BLOB, ADD kind ENUM('早餐','午餐'),"
                       " ADD latin VARCHAR(10) CHARACTER SET latin1, ADD g INT AS (sid + 1) VIRTUAL"}
        << QStringLiteral(
               "INSERT INTO food_cookbook_a (sid, BH, weekday, name, note, price, made, stamp, pic,"
               " kind, latin) VALUES"
               " (1,'A',1,'🍅',CONCAT('a', CHAR(10), 'b\\\\c''d', CHAR(13), CHAR(0)),12.50,"
               "  '2026-01-02 03:04:05.678','2026-03-29 01:30:00',X'00FF275C0A','早餐','café'),"
               " (1,'A',4,'🍅',NULL,0.01,NULL,NULL,X'',NULL,''),"
               " (2,'B',2,'汤','',99999999.99,'1999-12-31 23:59:59.999','2026-10-25 02:30:00',"
               "  NULL,'午餐',NULL),"
               " (2,'B',6,'汤','',1,NULL,NULL,NULL,'午餐',NULL)")
        << "utf8mb4";
    // Values whose text is longer than the server's own rendering of the column, or shorter
    // than their bits: each comes back bit for bit.
    QTest::newRow("FLOAT and DOUBLE extremes")
        << QStringList{"ALTER TABLE food_cookbook_a ADD f FLOAT, ADD d DOUBLE"}
        << QStringLiteral(
               "INSERT INTO food_cookbook_a (sid, BH, weekday, f, d) VALUES"
               " (1,'A',1,16777217,1e-5/3),(1,'A',2,3.402823e38,-2.2250738585072014e-308),"
               " (1,'A',3,1.1754944e-38,1.7976931348623157e308),"
               " (1,'A',4,0.1234567,-1.7976931348623157e308),(1,'A',5,-0.1234567,4.9e-324),"
               " (1,'A',6,-0e0,-0e0),(1,'A',7,1,1)")
        << "utf8mb4";
    // A 1 MB picture in each header: together the removed ones are more than a server at its
    // defaults takes in one statement (MariaDB's packet is 16 MB).
    QTest::newRow("1 MB pictures")
        << QStringList{"ALTER TABLE food_cookbook_a ADD pic LONGBLOB"}
        << QStringLiteral("INSERT INTO food_cookbook_a (sid, BH, weekday, name, pic)"
                          " SELECT 1, CONCAT('R', seq), w.d, '菜',"
                          " REPEAT(LPAD(CONCAT(seq, '/', w.d, CHAR(0)), 16, CHAR(255)), 65536) FROM %1 numbers"
                          " CROSS JOIN (SELECT 1 AS d UNION ALL SELECT 2) w")
               .arg(TestBed::sequence(1, 12))
        << "utf8mb4";
}

// After a press, loading the copy gives back exactly the table as it was, and loading it again
// changes nothing.
void CopyTest::copyPutsTheHeadersBack()
{
    QFETCH(QStringList, site);
    QFETCH(QString, headers);
    QFETCH(QString, fileCharset);
    for (const QString &statement : site)
        VERIFY_NOTHROW(bed->exec(statement));
    VERIFY_NOTHROW(bed->exec(headers));
    QStringList before;
    VERIFY_NOTHROW(before = tableBytes());

    TRecordingMessageBox messages;
    QVERIFY(press(messages));
    QVERIFY2(messages.texts == QStringList{repaired}, qPrintable(messages.texts.join('\n')));
    QCOMPARE(messages.copyNotes.size(), 1);
    const QString path = QDir::fromNativeSeparators(messages.copyNotes.first().mid(copyNoteStart.size()));
    QCOMPARE(copies(), QStringList{path});
    QStringList after;
    VERIFY_NOTHROW(after = tableBytes());
    QVERIFY2(after.size() < before.size(), "the press should have removed headers");

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray copy = file.readAll();
    QVERIFY2(copy.contains("SET NAMES " + fileCharset.toLatin1() + ";"), copy.constData());
    QVERIFY(!copy.contains(bed->toolPassword().toUtf8()));

    VERIFY_NOTHROW(loadCopy(path));
    QCOMPARE(tableBytes(), before);
    VERIFY_NOTHROW(loadCopy(path));
    QCOMPARE(tableBytes(), before);
}

// The run replaces the first fix's cookbook trigger, which took the details of the recipes that
// stay: its definition heads the copy, as comments, so that loading the file runs none of it.
void CopyTest::replacedTriggersHeadTheCopy()
{
    const QString firstFixBody = QStringLiteral(
        "BEGIN  delete from food_cookbook_b  where bh = old.BH and sid=old.sid ; END");
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "CREATE TRIGGER tri_food_cookbook_a_del AFTER DELETE ON food_cookbook_a FOR EACH ROW ")
        + firstFixBody));
    VERIFY_NOTHROW(bed->exec(plainHeaders));
    TRecordingMessageBox messages;
    QVERIFY(press(messages));
    QCOMPARE(messages.copyNotes.size(), 1);
    QFile file(QDir::fromNativeSeparators(messages.copyNotes.first().mid(copyNoteStart.size())));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString copy = QString::fromUtf8(file.readAll());
    const qsizetype replaced = copy.indexOf(QStringLiteral("-- tri_food_cookbook_a_del：AFTER DELETE ON food_cookbook_a"));
    QVERIFY2(replaced > 0 && copy.indexOf(QStringLiteral("--   ") + firstFixBody) > replaced
                 && copy.indexOf(QStringLiteral("INSERT IGNORE")) > replaced,
             qPrintable(copy.left(1500)));
    QVERIFY(!copy.contains(QStringLiteral("tri_food_a_del")));
}

void CopyTest::nothingIsWrittenWhereNothingGoes()
{
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (sid, BH, weekday) VALUES (1,'A',1),(1,'B',2),(1,'b',3)")));
    TRecordingMessageBox messages;
    QVERIFY(press(messages));
    QVERIFY(messages.copyNotes.isEmpty());
    QCOMPARE(copies(), QStringList());
}

void CopyTest::aCopyThatCannotBeKeptStopsTheRemoval_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("face"); // what the clerk is told
    QTest::addColumn<QString>("detail"); // and the technician
    QTest::newRow("a file where the folder goes") << "file in the way"
        << "保存它的文件夹不能使用" << "重复的食谱记录没有删除：删除之前要先把它们另存一份，但是没能保存";
    // Not told as a full disk: freeing space would change nothing.
    QTest::newRow("no home folder") << "no HOME" << "找不到保存它的用户文件夹" << "主文件夹";
    // A copy of only the columns the account may read would not put the headers back whole.
    QTest::newRow("columns the account may not read") << "column grants"
        << "不能读取它们的全部内容" << "food_cookbook_a 表全部列的 SELECT 权限";
}

// Where the copy cannot be kept whole, nothing is removed, and the box says why and what to do.
void CopyTest::aCopyThatCannotBeKeptStopsTheRemoval()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, face);
    QFETCH(QString, detail);
    VERIFY_NOTHROW(bed->exec(plainHeaders));
    QStringList before;
    VERIFY_NOTHROW(before = tableBytes());
    const QByteArray home = qgetenv("HOME");
    const auto homeBack = qScopeGuard([&] { qputenv("HOME", home); });
    if (obstacle == QLatin1String("file in the way")) {
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
        QFile inTheWay(folder);
        QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    } else if (obstacle == QLatin1String("no HOME")) {
        qunsetenv("HOME");
    } else {
        const QString account = QStringLiteral(" TO 'tarnwick'@'127.0.0.1'");
        VERIFY_NOTHROW(bed->exec(QStringLiteral("REVOKE ALL PRIVILEGES ON menuhall.* FROM 'tarnwick'@'127.0.0.1'")));
        VERIFY_NOTHROW(bed->exec(QStringLiteral("GRANT CREATE TEMPORARY TABLES, LOCK TABLES ON menuhall.*") + account));
        for (const char *table : {"food_cookbook_b", "food_m_a", "food_m_b"})
            VERIFY_NOTHROW(bed->exec(QStringLiteral("GRANT ALL PRIVILEGES ON menuhall.%1").arg(table) + account));
        VERIFY_NOTHROW(bed->exec(QStringLiteral(
            "GRANT INSERT, UPDATE, DELETE, ALTER, INDEX, TRIGGER, SELECT (id, sid, BH, weekday)"
            " ON menuhall.food_cookbook_a") + account));
    }

    TRecordingMessageBox messages;
    QVERIFY(press(messages));
    QCOMPARE(messages.texts.size(), 1);
    QVERIFY2(messages.faces.first().contains(face), qPrintable(messages.texts.first()));
    QVERIFY2(!messages.faces.first().contains(QStringLiteral("磁盘空间")), qPrintable(messages.texts.first()));
    QVERIFY2(messages.details.first().contains(detail), qPrintable(messages.texts.first()));
    if (obstacle == QLatin1String("file in the way"))
        QVERIFY2(messages.details.first().contains(QDir::toNativeSeparators(folder)), qPrintable(messages.texts.first()));
    QVERIFY(messages.copyNotes.isEmpty());
    QCOMPARE(tableBytes(), before);
}

// A step undone because other rows went with its headers (another program's trigger takes the
// menu rows of a header's code) removed nothing: no file is left, and no copy is spoken of.
void CopyTest::anUndoneStepLeavesNoCopy()
{
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "CREATE TRIGGER tri_food_a_del AFTER DELETE ON food_cookbook_a FOR EACH ROW"
        " DELETE FROM food_m_b WHERE bh = old.BH")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral("INSERT INTO food_m_b (bh) VALUES ('A'), ('B')")));
    VERIFY_NOTHROW(bed->exec(plainHeaders));
    QStringList before;
    VERIFY_NOTHROW(before = tableBytes());

    TRecordingMessageBox messages;
    QVERIFY(press(messages));
    QCOMPARE(messages.texts.size(), 1);
    QVERIFY2(messages.faces.first().contains(QStringLiteral("没有删除")), qPrintable(messages.texts.first()));
    QVERIFY2(!messages.texts.first().contains(QStringLiteral("另存")), qPrintable(messages.texts.first()));
    QVERIFY(messages.copyNotes.isEmpty());
    QCOMPARE(copies(), QStringList());
    QCOMPARE(tableBytes(), before);
    QCOMPARE(bed->rows(QStringLiteral("SELECT COUNT(*) FROM food_m_b")), QStringList{"2"});
}

// Without a primary or unique key INSERT IGNORE would add every row again: the file's guard stops
// a second load before it inserts anything.
void CopyTest::aSecondLoadAddsNothingWithoutAKey()
{
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "ALTER TABLE food_cookbook_a MODIFY id INT NOT NULL, DROP PRIMARY KEY")));
    VERIFY_NOTHROW(bed->exec(QStringLiteral(
        "INSERT INTO food_cookbook_a (id, sid, BH, weekday, name) VALUES"
        " (1,1,'A',1,'番茄炒蛋'),(1,1,'A',2,'番茄炒蛋'),(2,1,'A',3,'番茄炒蛋'),"
        " (3,2,'汤',1,NULL),(4,2,'汤',2,'O''Brien')")));
    QStringList before;
    VERIFY_NOTHROW(before = tableBytes());
    before.sort();

    TRecordingMessageBox messages;
    QVERIFY(press(messages));
    QVERIFY2(messages.texts == QStringList{repaired}, qPrintable(messages.texts.join('\n')));
    QCOMPARE(bed->rows(QStringLiteral("SELECT COUNT(*) FROM food_cookbook_a")), QStringList{"2"});
    const QStringList kept = copies();
    QCOMPARE(kept.size(), 1);

    VERIFY_NOTHROW(loadCopy(kept.first()));
    QStringList once;
    VERIFY_NOTHROW(once = tableBytes());
    once.sort();
    QCOMPARE(once, before);
    bool stopped = false;
    try {
        loadCopy(kept.first());
    } catch (const std::exception &error) {
        stopped = QString::fromUtf8(error.what()).contains(QStringLiteral("1172"));
        QVERIFY2(stopped, error.what());
    }
    QVERIFY2(stopped, "the second load should have been stopped by the file's guard");
    QStringList twice;
    VERIFY_NOTHROW(twice = tableBytes());
    twice.sort();
    QCOMPARE(twice, before);
}

// The copy's folder on a small disk that fills during the removal: what went is in the file,
// which loads with the client's exit code 0, what could not be kept stays in the table, and the
// box names the full disk.
void CopyTest::aFullDiskLosesNothing()
{
    if (geteuid() != 0)
        QSKIP("mounting the small disk needs root");
    QProcess::execute(QStringLiteral("umount"), {folder}); // one a killed run left
    QVERIFY(QDir().mkpath(folder));
    const auto mount = [](const QStringList &arguments) {
        QProcess mount;
        mount.start(QStringLiteral("mount"), arguments);
        return mount.waitForFinished() && mount.exitCode() == 0;
    };
    if (!mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                QStringLiteral("size=256k"), QStringLiteral("tmpfs"), folder}))
        QSKIP("this machine lets no small disk be mounted");
    const auto unmount = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("umount"), {folder});
    });
    VERIFY_NOTHROW(bed->exec(recipesWithACopyEach(20000, QStringLiteral("REPEAT('菜', 40)"))));
    QStringList before;
    VERIFY_NOTHROW(before = tableBytes());

    TRecordingMessageBox messages;
    QVERIFY(press(messages));
    QCOMPARE(messages.texts.size(), 1);
    QVERIFY2(messages.faces.first().contains(QStringLiteral("磁盘空间不够")), qPrintable(messages.texts.first()));
    QVERIFY2(messages.faces.first().contains(QStringLiteral("请腾出磁盘空间后，再点击校正。")),
             qPrintable(messages.texts.first()));
    QStringList after;
    VERIFY_NOTHROW(after = tableBytes());
    QVERIFY2(after.size() < before.size(), "the removal should have gone some way before the disk filled");
    QVERIFY2(after.size() > before.size() / 2, "the removal should have stopped when the disk filled");
    const QStringList kept = copies();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(messages.copyNotes.size(), 1);
    VERIFY_NOTHROW(loadCopy(kept.first())); // throws unless the client ends with exit code 0
    QCOMPARE(tableBytes(), before);
}

void CopyTest::aKilledPressLosesNoHeader_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("InnoDB") << "InnoDB";
    // Tables that cannot roll back: only the order of the copy and the delete keeps a header.
    QTest::newRow("MyISAM") << "MyISAM";
    if (bed->rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.ENGINES"
                                 " WHERE ENGINE = 'Aria' AND SUPPORT IN ('YES', 'DEFAULT')"))
        == QStringList{"1"}) {
        QTest::newRow("Aria") << "Aria";
    }
}

// kill -9 of the program at several moments of the removal: every header missing from the table
// is in the copy, so that loading it gives back the table as it was.
void CopyTest::aKilledPressLosesNoHeader()
{
    QFETCH(QString, engine);
    for (const int afterMilliseconds : {0, 150, 400, 900}) {
        VERIFY_NOTHROW(bed->resetMenuhall());
        for (const char *table : {"food_cookbook_a", "food_cookbook_b", "food_m_a", "food_m_b"})
            VERIFY_NOTHROW(bed->exec(QStringLiteral("ALTER TABLE %1 ENGINE = %2").arg(table, engine)));
        QVERIFY(QDir(folder).removeRecursively());
        QCOMPARE(copies(), QStringList());
        VERIFY_NOTHROW(bed->exec(recipesWithACopyEach(20000, QStringLiteral("'菜'"))));
        QStringList before;
        VERIFY_NOTHROW(before = tableBytes());

        QProcess press;
        press.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        press.start(QStringLiteral(PRESS_CHILD), {});
        QVERIFY(press.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        while (bed->rows(QStringLiteral("SELECT COUNT(*) FROM food_cookbook_a"))
                   == QStringList{QString::number(before.size())}
               && press.state() == QProcess::Running && clock.elapsed() < 120000) {
            QTest::qWait(10);
        }
        QTest::qWait(afterMilliseconds);
        const bool stillRunning = press.state() == QProcess::Running;
        if (afterMilliseconds == 0)
            QVERIFY2(stillRunning, "the press should have been killed in the middle of its removal");
        press.kill();
        press.waitForFinished();
        QVERIFY(toolSessionsGone());

        const QStringList left = tableBytes();
        const QStringList kept = copies();
        if (afterMilliseconds == 0)
            QVERIFY2(left.size() < before.size(), "the press should have removed some headers");
        QVERIFY2(kept.size() <= 1, qPrintable(QStringLiteral("killed %1 ms into the removal: ")
                                                  .arg(afterMilliseconds)
                                              + kept.join(QLatin1Char(' '))));
        if (left.size() < before.size())
            QVERIFY2(kept.size() == 1, "headers went, and no copy was kept");
        if (!kept.isEmpty())
            VERIFY_NOTHROW(loadCopy(kept.first()));
        QVERIFY2(tableBytes() == before,
                 qPrintable(QStringLiteral("killed %1 ms into the removal%2: %3 headers of %4 did"
                                           " not come back")
                                .arg(afterMilliseconds)
                                .arg(stillRunning ? QString() : QStringLiteral(" (it had ended)"))
                                .arg(before.size() - tableBytes().size())
                                .arg(before.size())));
    }
}

QTEST_MAIN(CopyTest)
#include "tst_copy.moc"
