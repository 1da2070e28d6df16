// The removal's judge, without a server: which of the headers a step read go, the weekdays
// compared in their own type as the server orders them.

#include "removaljudge.h"

#include <QtTest>

#include <limits>

class JudgeTest : public QObject
{
    Q_OBJECT

private slots:
    void weekdaysOrderAsTheServerOrdersThem_data();
    void weekdaysOrderAsTheServerOrdersThem();
    void onlyByteForByteCopiesBelowTheGreatestGo();
};

void JudgeTest::weekdaysOrderAsTheServerOrdersThem_data()
{
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<QVariant>("b");
    QTest::addColumn<int>("order");
    const qlonglong twoTo53 = 9007199254740992LL;
    QTest::newRow("BIGINT 2^53 and 2^53 + 1") << QVariant(twoTo53) << QVariant(twoTo53 + 1) << -1;
    QTest::newRow("BIGINT at its bottom")
        << QVariant(std::numeric_limits<qlonglong>::min()) << QVariant(std::numeric_limits<qlonglong>::min() + 1) << -1;
    QTest::newRow("BIGINT UNSIGNED at its top")
        << QVariant(std::numeric_limits<qulonglong>::max()) << QVariant(std::numeric_limits<qulonglong>::max() - 1) << 1;
    QTest::newRow("INT equal") << QVariant(3) << QVariant(3) << 0;
    QTest::newRow("DOUBLE neighbours") << QVariant(0.1) << QVariant(std::nextafter(0.1, 1.0)) << -1;
    QTest::newRow("FLOAT") << QVariant(2.5f) << QVariant(-2.5f) << 1;
    const auto d = [](const char *text) { return QVariant(QString::fromLatin1(text)); };
    QTest::newRow("DECIMAL(25,3) at its bottom")
        << d("-9999999999999999999999.999") << d("-9999999999999999999999.998") << -1;
    QTest::newRow("DECIMAL(25,3) at its top")
        << d("9999999999999999999999.999") << d("9999999999999999999999.998") << 1;
    QTest::newRow("DECIMAL longer whole part") << d("100.000") << d("99.999") << 1;
    QTest::newRow("DECIMAL negative longer whole part") << d("-100.000") << d("-99.999") << -1;
    QTest::newRow("DECIMAL -0 is 0") << d("-0.000") << d("0.000") << 0;
    QTest::newRow("DECIMAL below zero") << d("-0.001") << d("0.000") << -1;
    QTest::newRow("DECIMAL fractions") << d("0.450") << d("0.500") << -1;
    QTest::newRow("DECIMAL without a fraction") << d("12") << d("12.000") << 0;
}

void JudgeTest::weekdaysOrderAsTheServerOrdersThem()
{
    QFETCH(QVariant, a);
    QFETCH(QVariant, b);
    QFETCH(int, order);
    QCOMPARE(compareWeekdays(a, b), order);
    QCOMPARE(compareWeekdays(b, a), -order);
}

// Rows as a step reads them: the copied columns (one here), the recipe's bytes, the weekday,
// whether it is below the greatest weekday the collection saw, the group, the key.
void JudgeTest::onlyByteForByteCopiesBelowTheGreatestGo()
{
    const auto row = [](int id, const char *recipe, const QVariant &weekday, int belowSeen) {
        return QVariantList{QByteArray::number(id), QByteArray(recipe), weekday, belowSeen, 1, id};
    };
    const qlonglong twoTo53 = 9007199254740992LL;
    const QList<QVariantList> headers{
        row(1, "1,1CB001", QVariant(twoTo53), 1),       // goes: 2 has a greater weekday
        row(2, "1,1CB001", QVariant(twoTo53 + 1), 0),
        row(3, "1,1cb001", QVariant(qlonglong(1)), 1),  // another recipe by its bytes: stays alone
        row(4, "1,1CB002", QVariant(qlonglong(5)), 1),  // ties with 5: stays
        row(5, "1,1CB002", QVariant(qlonglong(5)), 1),
        row(6, "1,1CB003", QVariant(), 1),              // NULL weekday: never goes
        row(7, "1,1CB003", QVariant(qlonglong(9)), 0),
        row(8, "1,1CB004", QVariant(qlonglong(2)), 0),  // not below what the collection saw
        row(9, "1,1CB004", QVariant(qlonglong(7)), 0),
    };
    QList<int> gone;
    for (const QVariantList &header : copiesAmong(headers, THeaderRow{1, true, 1}))
        gone << header.last().toInt();
    QCOMPARE(gone, QList<int>{1});
}

QTEST_APPLESS_MAIN(JudgeTest)
#include "tst_judge.moc"
