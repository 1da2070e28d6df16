// Without a server: the exact text of the changes the run makes to the tables, for each way a
// change may hold them, of a trigger body that compares through our mark, of the removal's
// statements for each way its steps lock, and of the catalog's lookups that are built from
// names.

#include "keymatch.h"
#include "sql/catalogstatements.h"
#include "sql/removalstatements.h"
#include "sql/tablechanges.h"

#include <QtTest>

#include <tuple>

using tableChange::THold;

// Compares SQL text from four builders, tableChange, keyMatch, removalSql and catalogSql, with
// literals written out in full. Apart from the mark's test, which compares directly, each test has
// a data slot that calls the builder while it fills its rows, so the statement is finished text by
// the time the test slot fetches it. No statement is run, so a change in a builder's wording,
// order or spacing shows up here as a mismatch and not as a server error.
class StatementsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds a test's rows by name, so a slot and its _data partner must be renamed
    // together.
    void tableChanges_data();
    void tableChanges();
    void aBodyThroughTheMark();
    void removalStatements_data();
    void removalStatements();
    void catalogLookups_data();
    void catalogLookups();
};

// The hold decides how a statement ends: nothing gives ALGORITHM=INPLACE, LOCK=NONE, sharedLock
// gives LOCK=SHARED, and writes gives no clause at all.
void StatementsTest::tableChanges_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");
    const QStringList parts{"sid", "menuhall_repair_bh_as_utf8mb4_general_ci"};
    QTest::newRow("an index built in place")
        << tableChange::addIndex("food_cookbook_b", "menuhall_repair_exact_utf8mb4_general_ci",
                                 parts, THold::nothing)
        << "ALTER TABLE food_cookbook_b ADD INDEX menuhall_repair_exact_utf8mb4_general_ci "
           "(sid, menuhall_repair_bh_as_utf8mb4_general_ci), ALGORITHM=INPLACE, LOCK=NONE";
    // With no ALGORITHM or LOCK clause the server chooses the method itself, so a table that
    // refuses an in-place build can still be changed.
    QTest::newRow("an index holding the writes")
        << tableChange::addIndex("food_m_b", "menuhall_repair_bh", {"bh"}, THold::writes)
        << "ALTER TABLE food_m_b ADD INDEX menuhall_repair_bh (bh)";
    // The part brings its own parentheses and the builder adds the list's pair. MySQL requires
    // both for an index on an expression.
    QTest::newRow("an index on an expression, reads going on")
        << tableChange::addIndex("food_m_b", "menuhall_repair_exact_x", {"(UPPER(bh))"},
                                 THold::sharedLock)
        << "ALTER TABLE food_m_b ADD INDEX menuhall_repair_exact_x ((UPPER(bh))), LOCK=SHARED";
    QTest::newRow("an index dropped") << tableChange::dropIndex("food_m_b", "menuhall_repair_exact")
                                      << "ALTER TABLE food_m_b DROP INDEX menuhall_repair_exact, "
                                         "ALGORITHM=INPLACE, LOCK=NONE";
    // Taking the column's name from parts keeps it the same as the second part of the index in the
    // first row.
    const TExactMark mark{"utf8mb4", "utf8mb4_general_ci", "0020", parts.last()};
    // The key goes in as BH and comes out as bh. VIRTUAL means no value is stored in the rows, and
    // INVISIBLE keeps the column out of SELECT * and of inserts that name no columns.
    QTest::newRow("our mark's column")
        << tableChange::addColumn("food_m_b", mark.column, mark.columnDefinition("BH"))
        << "ALTER TABLE food_m_b ADD COLUMN menuhall_repair_bh_as_utf8mb4_general_ci "
           "VARBINARY(128) AS (SUBSTR(TRIM(TRAILING 0x0020 FROM WEIGHT_STRING(CONVERT(bh USING "
           "utf8mb4) COLLATE utf8mb4_general_ci AS CHAR(3072))), 1, 128)) VIRTUAL INVISIBLE, "
           "ALGORITHM=INPLACE, LOCK=NONE";
    QTest::newRow("a column taken back after a failed build")
        << tableChange::dropColumn("food_m_b", mark.column, THold::writes)
        << "ALTER TABLE food_m_b DROP COLUMN menuhall_repair_bh_as_utf8mb4_general_ci";
}

// QCOMPARE sees letter case and every space, so a literal split over several lines must keep the
// space at each break.
void StatementsTest::tableChanges()
{
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    QCOMPARE(statement, expected);
}

// Headers in utf8mb4_general_ci over details in utf8mb4_unicode_ci, our index in place: sid as
// it is, the mark through our column, then the key exactly, converted even within one character
// set so that a later conversion of the details cannot fail the body.
void StatementsTest::aBodyThroughTheMark()
{
    const TColumnTypes headers{{"sid", {"int"}},
                               {"bh", {"varchar", "utf8mb4", "utf8mb4_general_ci", 32}}};
    // Not const, because the mark's column joins the map further down, once the mark that defines
    // it exists.
    TColumnTypes details{{"sid", {"int"}},
                         {"bh", {"varchar", "utf8mb4", "utf8mb4_unicode_ci", 32}}};
    const QString column = "menuhall_repair_bh_as_utf8mb4_general_ci";
    const TExactMark mark{"utf8mb4", "utf8mb4_general_ci", "0020", column};
    // The 128 agrees with the VARBINARY(128) and the SUBSTR cut in the column's definition, and
    // the last value is the mark's expression over the details' bh.
    details.insert(column, {"varbinary", {}, {}, 128, true, mark.of("bh")});
    const TMarkSite site{TMarkForm::Columns,
                         {{"utf8mb4_general_ci", "0020"}},
                         {{"menuhall_repair_exact_utf8mb4_general_ci", {"sid", column}}}};
    // The terms follow the order of the keys asked for, BH before sid, and not that of the index.
    // The mark is cut to 128 bytes and only narrows the search, so the exact comparison after it
    // must stay. The empty prefix leaves the details' columns bare, as a single-table DELETE has
    // them.
    QCOMPARE(keyMatch({"BH", "sid"}, headers, details, site, {}, "old.").condition(),
             QStringLiteral(
                 "menuhall_repair_bh_as_utf8mb4_general_ci = SUBSTR(TRIM(TRAILING 0x0020 FROM "
                 "WEIGHT_STRING(CONVERT(old.BH USING utf8mb4) COLLATE utf8mb4_general_ci AS "
                 "CHAR(3072))), 1, 128) AND CONVERT(bh USING utf8mb4) COLLATE utf8mb4_general_ci "
                 "= old.BH AND sid = old.sid"));
    // Where the server indexes the expression itself, the body names it as the index does.
    const TMarkSite expressions{TMarkForm::Expressions,
                                {{"utf8mb4_general_ci", "0020"}},
                                {{"menuhall_repair_exact_utf8mb4_general_ci", {mark.of("bh")}}}};
    // The details still hold the virtual column from above, yet the left side is spelled out: the
    // site decides this, not the column's presence. Both prefixes must reach inside the
    // expressions.
    QCOMPARE(keyMatch({"BH"}, headers, details, expressions, "d.", "h.").condition(),
             QStringLiteral(
                 "SUBSTR(TRIM(TRAILING 0x0020 FROM WEIGHT_STRING(CONVERT(d.bh USING utf8mb4) "
                 "COLLATE utf8mb4_general_ci AS CHAR(3072))), 1, 128) = SUBSTR(TRIM(TRAILING "
                 "0x0020 FROM WEIGHT_STRING(CONVERT(h.BH USING utf8mb4) COLLATE "
                 "utf8mb4_general_ci AS CHAR(3072))), 1, 128) AND CONVERT(d.bh USING utf8mb4) "
                 "COLLATE utf8mb4_general_ci = h.BH"));
}

// The removal's statements for each way its steps go: how a step's read locks its headers, how a
// step deletes them (by the list of their keys alone, or from their groups), and the rule of what
// goes, the greater byte-for-byte copy.
void StatementsTest::removalStatements_data()
{
    using Locking = TRemovalWay::Locking;
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");
    // One object serves all the rows and is changed between them, so moving a row can change its
    // text.
    TRemovalWay way;
    way.deleteKey = {"id"};
    // Two of the ways, refusedAtOnce and firstWithShortWait, give the same text here, so what sets
    // them apart lies outside this statement. OF t limits the row locks to the headers and leaves
    // the groups' rows out.
    for (const auto &[locking, onlyHeaders, clause] :
         {std::tuple{Locking::wholeTables, false, ""},
          std::tuple{Locking::refusedAtOnce, false, " FOR UPDATE"},
          std::tuple{Locking::firstWithShortWait, false, " FOR UPDATE"},
          std::tuple{Locking::firstWithoutWaiting, false, " FOR UPDATE NOWAIT"},
          std::tuple{Locking::firstWithoutWaiting, true, " FOR UPDATE OF t NOWAIT"}}) {
        way.locking = locking;
        way.locksTheHeadersOnly = onlyHeaders;
        // COUNT(*) makes the server read, and with a locking clause lock, the joined rows while
        // sending back a single number.
        QTest::addRow("the lock read,%s", clause)
            << removalSql::lockStatement(way)
            << QStringLiteral("SELECT COUNT(*) FROM menuhall_repair_groups g STRAIGHT_JOIN "
                              "food_cookbook_a t ON t.sid = g.sid AND t.BH = g.BH WHERE g.n "
                              "BETWEEN ? AND ?") + QLatin1String(clause);
    }
    way.keyListAlone = true;
    // The range 1 to 2 is passed but does not appear: with the list alone, the keys are the only
    // condition.
    QTest::newRow("a delete by the list of keys alone")
        << removalSql::deleteByKeyStatement(way, {"4", "9"}, 1, 2)
        << "DELETE FROM food_cookbook_a WHERE `id` IN (4,9)";
    way.keyListAlone = false;
    // With the same arguments, the join now also demands that a listed header still belongs to a
    // group numbered 1 or 2.
    QTest::newRow("a delete by key from the groups")
        << removalSql::deleteByKeyStatement(way, {"4", "9"}, 1, 2)
        << "DELETE t1 FROM menuhall_repair_groups g STRAIGHT_JOIN food_cookbook_a t1 ON t1.sid = "
           "g.sid AND t1.BH = g.BH WHERE g.n BETWEEN 1 AND 2 AND t1.`id` IN (4,9)";
    // Weekdays 1 and 3 under one key make a group with w = 3, while 1 and 1 make none. look_alike
    // is 1 when the collation groups keys whose bytes differ, such as K1 and k1. MEMORY tables
    // index by hash unless told otherwise, and a hash cannot serve the later BETWEEN on n, hence
    // BTREE.
    QTest::newRow("the groups, in memory, sorted")
        << removalSql::groupsStatement(way, true)
        << "CREATE TEMPORARY TABLE menuhall_repair_groups (n INT UNSIGNED NOT NULL AUTO_INCREMENT, "
           "PRIMARY KEY (n) USING BTREE) ENGINE=MEMORY SELECT SQL_BIG_RESULT sid, BH, MAX(weekday) "
           "AS w, MIN(CAST(sid AS BINARY)) < MAX(CAST(sid AS BINARY)) OR MIN(CAST(BH AS BINARY)) < "
           "MAX(CAST(BH AS BINARY)) AS look_alike FROM food_cookbook_a GROUP BY sid, BH HAVING "
           "MIN(weekday) < MAX(weekday)";
    way.locking = Locking::firstWithoutWaiting;
    way.locksTheHeadersOnly = true;
    // The length in front keeps joined keys apart: sid 1 with BH 23 gives 1,123 and sid 12 with BH
    // 3 gives 2,123, where both would otherwise read 123.
    QTest::newRow("the judged read of a step's headers")
        << removalSql::groupHeadersStatement(way, "t1.`sid`")
        << "SELECT t1.`sid`, CONCAT(LENGTH(CAST(t1.sid AS BINARY)), ',', CAST(t1.sid AS BINARY), "
           "CAST(t1.BH AS BINARY)), t1.weekday, t1.weekday < g.w, g.n, t1.`id` FROM "
           "menuhall_repair_groups g STRAIGHT_JOIN food_cookbook_a t1 ON t1.sid = g.sid AND t1.BH "
           "= g.BH WHERE g.n BETWEEN ? AND ? FOR UPDATE OF t1 NOWAIT";
    // The weekday test against g.w drops the group's greatest rows before the second join. Suppose
    // K1 has weekday 1 and k1 has 3 in one group: K1 passes that test but finds no greater copy
    // with its own bytes, so it stays.
    QTest::newRow("a step's delete through its join")
        << removalSql::stepStatement(way)
        << "DELETE t1 FROM menuhall_repair_groups g STRAIGHT_JOIN food_cookbook_a t1 ON t1.sid = "
           "g.sid AND t1.BH = g.BH AND t1.weekday < g.w STRAIGHT_JOIN food_cookbook_a t2 ON t2.sid "
           "= t1.sid AND t2.BH = t1.BH AND t2.weekday > t1.weekday AND CAST(t2.sid AS BINARY) = "
           "CAST(t1.sid AS BINARY) AND CAST(t2.BH AS BINARY) = CAST(t1.BH AS BINARY) WHERE g.n "
           "BETWEEN ? AND ?";
    // The first alias is the row that goes, the second the copy that outlasts it. The plain
    // equalities can use an index, which the casts cannot. Copies with equal weekdays do not
    // match, so neither goes.
    QTest::newRow("the greater copy, byte for byte")
        << removalSql::greaterCopy("t1", "t2")
        << "t2.sid = t1.sid AND t2.BH = t1.BH AND t2.weekday > t1.weekday AND CAST(t2.sid AS "
           "BINARY) = CAST(t1.sid AS BINARY) AND CAST(t2.BH AS BINARY) = CAST(t1.BH AS BINARY)";
}

void StatementsTest::removalStatements()
{
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    QCOMPARE(statement, expected);
}

void StatementsTest::catalogLookups_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");
    // An empty list of roles must drop USING altogether, since the keyword with nothing after it
    // is a syntax error.
    QTest::newRow("the account's grants and those the server shows with them")
        << catalogSql::showGrantsStatement({}) << "SHOW GRANTS";
    QTest::newRow("the grants of MySQL's roles, each named with its host, quotes doubled")
        << catalogSql::showGrantsStatement({catalogSql::roleName("cook", "%"),
                                            catalogSql::roleName("a`b", "localhost")})
        << "SHOW GRANTS FOR CURRENT_USER() USING `cook`@`%`, `a``b`@`localhost`";
    QTest::newRow("every index's parts")
        << catalogSql::indexesStatement("food_cookbook_b", {}) << "SHOW INDEX FROM food_cookbook_b";
    QTest::newRow("the parts of our indexes")
        << catalogSql::indexesStatement("food_cookbook_b", "menuhall_repair_")
        << "SHOW INDEX FROM food_cookbook_b WHERE Key_name LIKE 'menuhall_repair_%'";
    // With no tables the text is empty, and a server refuses an empty query, so a caller has to
    // check for it before running anything.
    QTest::newRow("no table's foreign keys asked for")
        << catalogSql::cascadingKeysStatement("food_cookbook_a", {}) << "";
}

void StatementsTest::catalogLookups()
{
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    QCOMPARE(statement, expected);
}

// Builds no application object, which is enough for tests that only put strings together.
QTEST_APPLESS_MAIN(StatementsTest)
#include "tst_statements.moc"
