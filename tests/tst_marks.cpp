// Without a server: the marks of the keys that our indexes hold, how the servers print them back,
// when a column or index of our names is ours, and the rights the grants of an account give.

#include "catalog.h"
#include "keymatch.h"

#include <QtTest>

namespace {

// Both tables keep the same key text under different collations, general_ci in the headers and
// unicode_ci in the details, so the two cannot be compared as they stand. The expected condition
// converts the details' bh to the headers' collation.
const TColumnType generalCi{"varchar", "utf8mb4", "utf8mb4_general_ci", 32};
const TColumnType unicodeCi{"varchar", "utf8mb4", "utf8mb4_unicode_ci", 32};
// The column's name carries the key and the collation around "_as_", here bh and
// utf8mb4_general_ci. The index's name carries the collation alone, so its key parts have to be
// checked separately.
const QString markName = "menuhall_repair_bh_as_utf8mb4_general_ci";
const QString indexName = "menuhall_repair_exact_utf8mb4_general_ci";
// Our generated column as MariaDB prints its expression back.
const QString mariaDbPrint = "substr(trim(trailing 0x0020 from weight_string(convert(`bh` using "
                             "utf8mb4) collate utf8mb4_general_ci,0,3072,65)),1,128)";

// A site whose marks are generated columns. "0020" is the pad space in hex, which comes back as
// 0x0020 in the printed expressions. The hash maps an index name to its parts in index order, and
// left empty it says that the site has no index.
TMarkSite columnSite(const QHash<QString, QStringList> &indexes = {})
{
    return {TMarkForm::Columns, {{"utf8mb4_general_ci", "0020"}}, indexes};
}

// The details table's columns. Without a value the mark's column is absent altogether, which is a
// different case from a column of that name defined otherwise.
TColumnTypes detailsWith(const std::optional<TColumnType> &mark)
{
    TColumnTypes types{{"sid", {"int"}}, {"bh", unicodeCi}};
    if (mark)
        types.insert(markName, *mark);
    return types;
}

const TColumnTypes headers{{"sid", {"int"}}, {"bh", generalCi}};

} // namespace

// QtTest runs each slot once for every row of the _data slot that shares its name, so the two must
// agree on column names and types: QFETCH looks a column up by name. A failed QCOMPARE or QVERIFY
// returns from the slot, so later lines may rely on earlier checks.
class MarksTest : public QObject
{
    Q_OBJECT

private slots:
    void theServersPrintsAreOurs_data();
    void theServersPrintsAreOurs();
    void onlyOurMarkIsUsed_data();
    void onlyOurMarkIsUsed();
    void marksLeftBehindAreKnownByTheirDefinition_data();
    void marksLeftBehindAreKnownByTheirDefinition();
    void grantsGiveTheRight_data();
    void grantsGiveTheRight();
};

void MarksTest::theServersPrintsAreOurs_data()
{
    QTest::addColumn<QString>("printed");
    QTest::addColumn<bool>("same");
    const TExactMark mark{"utf8mb4", "utf8mb4_general_ci", "0020", {}};
    QTest::newRow("as written") << mark.of("bh") << true;
    QTest::newRow("MariaDB's print") << mariaDbPrint << true;
    // MySQL casts to char(3072) where MariaDB prints the arguments 0,3072,65, and it adds a pair
    // of parentheses. Both have to count as the one expression, or our own column would be taken
    // for the site's on one of the servers.
    QTest::newRow("MySQL's print")
        << "substr(trim(trailing 0x0020 from weight_string((convert(`bh` using utf8mb4) collate "
           "utf8mb4_general_ci) as char(3072))),1,128)"
        << true;
    // The refused rows each change one thing in a print that is otherwise accepted.
    // QString::replace works in place, hence the copy of the constant.
    QTest::newRow("another collation")
        << QString(mariaDbPrint).replace("general_ci", "unicode_ci") << false;
    QTest::newRow("another column") << QString(mariaDbPrint).replace("`bh`", "`food`") << false;
    QTest::newRow("fewer bytes") << QString(mariaDbPrint).replace(",1,128)", ",1,16)") << false;
    QTest::newRow("without the pad spaces cut")
        << "substr(weight_string(convert(`bh` using utf8mb4) collate utf8mb4_general_ci,0,3072,65),1,128)"
        << false;
}

void MarksTest::theServersPrintsAreOurs()
{
    QFETCH(QString, printed);
    QFETCH(bool, same);
    const TExactMark mark{"utf8mb4", "utf8mb4_general_ci", "0020", {}};
    QCOMPARE(sameExpression(printed, mark.of("bh")), same);
}

// The cookbook's keys, sid compared as it is and BH through our mark: the body goes through the
// mark only where both the column and the index are ours as this program makes them; a column
// or index of those names that is otherwise is the site's, named, and never used.
void MarksTest::onlyOurMarkIsUsed_data()
{
    QTest::addColumn<std::optional<TColumnType>>("column");
    QTest::addColumn<QStringList>("indexParts"); // empty: no index of our name
    QTest::addColumn<bool>("throughTheMark");
    QTest::addColumn<QStringList>("occupied");
    QTest::addColumn<int>("columnsToAdd");

    // The mark is binary, so it has no character set or collation, and its 128 is the length that
    // the expression cuts to. The flag and the expression are what a plain column leaves out.
    const TColumnType ours{"varbinary", {}, {}, 128, true, mariaDbPrint};
    const QStringList ourParts{"sid", markName};
    QTest::newRow("nothing there yet") << std::optional<TColumnType>() << QStringList() << false
                                       << QStringList() << 1;
    // The column was made but its index was not: the body cannot use the mark yet, and the index
    // still to be made needs no new column.
    QTest::newRow("the column of an interrupted run") << std::optional<TColumnType>(ours)
                                                      << QStringList() << false << QStringList() << 0;
    QTest::newRow("column and index ours") << std::optional<TColumnType>(ours) << ourParts << true
                                           << QStringList() << 0;
    // The index has the right parts by name, but the column beneath it is not ours, so the column
    // is what gets reported. With a name occupied no index is offered, and the last value of the
    // row is not compared.
    QTest::newRow("a plain column of our name")
        << std::optional<TColumnType>(TColumnType{"varchar", "utf8mb4", "utf8mb4_general_ci", 32})
        << ourParts << false << QStringList{markName} << 1;
    QTest::newRow("a column of our name computed otherwise")
        << std::optional<TColumnType>(
               TColumnType{"varbinary", {}, {}, 128, true, "weight_string(`bh`)"})
        << ourParts << false << QStringList{markName} << 1;
    // Here the column is ours and the index is not, so only the index's name is reported.
    QTest::newRow("an index of our name on other columns") << std::optional<TColumnType>(ours)
        << QStringList{"bh"} << false << QStringList{indexName} << 0;
}

void MarksTest::onlyOurMarkIsUsed()
{
    QFETCH(std::optional<TColumnType>, column);
    QFETCH(QStringList, indexParts);
    QFETCH(bool, throughTheMark);
    QFETCH(QStringList, occupied);
    QFETCH(int, columnsToAdd);
    QHash<QString, QStringList> indexes;
    // An empty list means that no such index exists, so nothing is inserted; an entry with no
    // parts would be an index of our name.
    if (!indexParts.isEmpty())
        indexes.insert(indexName, indexParts);
    const TKeyMatch match = keyMatch({"BH", "sid"}, headers, detailsWith(column),
                                     columnSite(indexes), {}, "old.");
    QCOMPARE(match.occupiedNames, occupied);
    QCOMPARE(match.condition().contains(markName), throughTheMark);
    // BH is unserved whenever the mark is not used, including when nothing stands in the way and
    // the index is merely not made yet. sid is not listed in any row.
    QCOMPARE(match.unservedColumns(), throughTheMark ? QStringList() : QStringList{"BH"});
    // The exact comparison stays beside the mark's, which many keys may share.
    QVERIFY(match.condition().contains(
        "CONVERT(bh USING utf8mb4) COLLATE utf8mb4_general_ci = old.BH"));
    // The index is described even when it already exists, then with no columns to add. One
    // occupied name is enough to withhold it.
    QCOMPARE(match.exactIndex.has_value(), occupied.isEmpty());
    if (match.exactIndex) {
        QCOMPARE(match.exactIndex->name, indexName);
        // sid leads the index although the keys were passed as BH, sid.
        QCOMPARE(match.exactIndex->parts, (QStringList{"sid", markName}));
        QCOMPARE(match.exactIndex->columns.size(), columnsToAdd);
    }
}

// Marks a body no longer uses go only where their definition shows them ours: the present form
// for some collation (named so), or an earlier version's key converted into a collation.
void MarksTest::marksLeftBehindAreKnownByTheirDefinition_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<TColumnType>("column");
    QTest::addColumn<bool>("ours");
    // The earlier form kept the key's text type and collation instead of binary weights.
    const TColumnType earlier{"varchar", "utf8mb4", "utf8mb4_general_ci", 32, true,
                              "`bh` collate utf8mb4_general_ci"};
    QTest::newRow("an earlier version's") << "menuhall_repair_exact_bh" << earlier << true;
    QTest::newRow("an earlier version's, converted")
        << "menuhall_repair_exact_bh"
        << TColumnType{"varchar", "utf8mb4", "utf8mb4_general_ci", 32, true,
                       "convert(`bh` using utf8mb4) collate utf8mb4_general_ci"}
        << true;
    QTest::newRow("a plain column of that name")
        << "menuhall_repair_exact_bh"
        << TColumnType{"varchar", "utf8mb4", "utf8mb4_general_ci", 32} << false;
    // The column's collation is utf8mb4_bin while its expression yields utf8mb4_general_ci. The
    // two must agree for the column to be ours.
    QTest::newRow("computed in terms other than its own")
        << "menuhall_repair_exact_bh"
        << TColumnType{"varchar", "utf8mb4", "utf8mb4_bin", 32, true,
                       "`bh` collate utf8mb4_general_ci"}
        << false;
    QTest::newRow("computed from another column")
        << "menuhall_repair_exact_bh"
        << TColumnType{"varchar", "utf8mb4", "utf8mb4_general_ci", 32, true,
                       "`food` collate utf8mb4_general_ci"}
        << false;
    // The definition is sound for bh, but the name ends in food, which is not among the keys.
    QTest::newRow("the earlier name for a key that is not one") << "menuhall_repair_exact_food"
                                                                << earlier << false;
}

void MarksTest::marksLeftBehindAreKnownByTheirDefinition()
{
    QFETCH(QString, name);
    QFETCH(TColumnType, column);
    QFETCH(bool, ours);
    // Takes everything from the fourth part on, so menuhall_repair_exact_bh gives bh, and a key
    // with underscores of its own would stay whole.
    const QString key = name.section(QLatin1Char('_'), 3);
    const bool known = QStringList{"sid", "bh"}.contains(key) && isEarlierMarkColumn(column, key);
    QCOMPARE(known, ours);
    // The present names say their key and collation.
    const std::optional<TMarkName> named = markColumnNamed(markName, {"BH", "sid"});
    QVERIFY(named);
    QCOMPARE(named->key, QStringLiteral("bh"));
    QCOMPARE(named->collation, QStringLiteral("utf8mb4_general_ci"));
    QCOMPARE(markIndexCollation(indexName), QStringLiteral("utf8mb4_general_ci"));
    // A name of the right shape whose key is not among those given yields nothing.
    QVERIFY(!markColumnNamed("menuhall_repair_food_as_x", {"BH", "sid"}));
    // A body that holds the mark as MySQL's index part: what keeps an index in use there.
    QVERIFY(mentions("BEGIN DELETE FROM food_m_b WHERE SUBSTR(TRIM(TRAILING 0x0020 FROM "
                     "WEIGHT_STRING(CONVERT(bh USING utf8mb4) COLLATE utf8mb4_general_ci AS "
                     "CHAR(3072))), 1, 128) = x; END",
                     "substr(trim(trailing 0x0020 from weight_string((convert(`bh` using utf8mb4) "
                     "collate utf8mb4_general_ci) as char(3072))),1,128)"));
    // The same expression in outer parentheses is still known, but only for the key that it reads.
    QVERIFY(isEarlierMarkExpression("(`bh` collate utf8mb4_general_ci)", "bh"));
    QVERIFY(!isEarlierMarkExpression("(`bh` collate utf8mb4_general_ci)", "sid"));
}

void MarksTest::grantsGiveTheRight_data()
{
    QTest::addColumn<QStringList>("grants");
    QTest::addColumn<bool>("allowed");
    // USAGE stands for no privileges, so this line must neither give the right nor hide another
    // line that does.
    const QString usage = "GRANT USAGE ON *.* TO `tarnwick`@`127.0.0.1`";
    // The lines of the account and of its role come in one list. The line that hands over the role
    // has no ON part and gives nothing itself; the right comes from the role's own line.
    QTest::newRow("a role's ALL on the database (MariaDB)")
        << QStringList{"GRANT `school` TO `tarnwick`@`127.0.0.1`", usage,
                       "GRANT USAGE ON *.* TO `school`", "GRANT ALL PRIVILEGES ON `menuhall`.* TO `school`"}
        << true;
    QTest::newRow("a role's rights named (MySQL)")
        << QStringList{usage, "GRANT SELECT, INSERT, DELETE, TRIGGER ON `menuhall`.* TO `tarnwick`@`127.0.0.1`",
                       "GRANT `school`@`%` TO `tarnwick`@`127.0.0.1`"}
        << true;
    QTest::newRow("on every database") << QStringList{"GRANT ALL PRIVILEGES ON *.* TO `a`@`%`"} << true;
    QTest::newRow("on the table") << QStringList{"GRANT TRIGGER ON `menuhall`.`food_m_a` TO `a`@`%`"}
                                  << true;
    QTest::newRow("on another table")
        << QStringList{"GRANT TRIGGER ON `menuhall`.`food_cookbook_a` TO `a`@`%`"} << false;
    // The % stands for "hall" here, since database names in grants are patterns.
    QTest::newRow("on a pattern that matches") << QStringList{"GRANT ALL ON `menu%`.* TO `a`@`%`"}
                                               << true;
    QTest::newRow("on a pattern whose _ is literal")
        << QStringList{"GRANT ALL ON `menu\\_hall`.* TO `a`@`%`"} << false;
    // The name has to match to its end: menuhall2 merely begins with menuhall.
    QTest::newRow("on another database") << QStringList{"GRANT ALL ON `menuhall2`.* TO `a`@`%`"}
                                         << false;
    QTest::newRow("without TRIGGER")
        << QStringList{usage, "GRANT SELECT, INSERT, DELETE ON `menuhall`.* TO `school`"} << false;
    QTest::newRow("a right on a procedure")
        << QStringList{"GRANT EXECUTE, ALTER ROUTINE ON PROCEDURE `menuhall`.`p` TO `a`@`%`"}
        << false;
}

void MarksTest::grantsGiveTheRight()
{
    QFETCH(QStringList, grants);
    QFETCH(bool, allowed);
    // No account is passed, so every line in the list counts, whoever its TO names.
    QCOMPARE(grantsAllow(grants, "TRIGGER", "menuhall", "food_m_a"), allowed);
}

// The guiless main needs no display. The .moc is included below because the Q_OBJECT class is
// declared in a source file.
QTEST_GUILESS_MAIN(MarksTest)
#include "tst_marks.moc"
