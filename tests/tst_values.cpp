// Values as the server sent them, without a server: each column's kind from what the server says
// of it, the text protocol's values whole, and FLOAT and DOUBLE written back as their own bits.

#include "values.h"

#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <mysql.h>

// Runs table-driven checks on three conversions: valueKindOf picks a kind from a column's type,
// flags and character set, valueFromText turns the server's bytes into a QVariant of that kind,
// and exactFloatingText writes a floating value as text. Each slot ending in _data fills a table,
// and Qt Test calls the slot of the same name once per row. The tests share no state, so a row can
// be run alone. TValueKind is declared as a metatype because it travels through the table columns.
Q_DECLARE_METATYPE(TValueKind)

class ValuesTest : public QObject
{
    Q_OBJECT

private slots:
    void kindFollowsTheColumn_data();
    void kindFollowsTheColumn();
    void textValuesComeWhole_data();
    void textValuesComeWhole();
    void floatingTextGivesBackTheBits_data();
    void floatingTextGivesBackTheBits();
};

void ValuesTest::kindFollowsTheColumn_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<uint>("charset");
    QTest::addColumn<TValueKind>("kind");
    const uint binary = 63, utf8mb4 = 45;
    QTest::newRow("INT") << int(MYSQL_TYPE_LONG) << 0u << binary << TValueKind::int32;
    QTest::newRow("INT UNSIGNED") << int(MYSQL_TYPE_LONG) << uint(UNSIGNED_FLAG) << binary
                                  << TValueKind::uint32;
    QTest::newRow("BIGINT UNSIGNED") << int(MYSQL_TYPE_LONGLONG) << uint(UNSIGNED_FLAG) << binary
                                     << TValueKind::uint64;
    QTest::newRow("FLOAT") << int(MYSQL_TYPE_FLOAT) << 0u << binary << TValueKind::single;
    QTest::newRow("DOUBLE") << int(MYSQL_TYPE_DOUBLE) << 0u << binary << TValueKind::real;
    // Exact decimals and times keep the server's text, whatever their character set number.
    QTest::newRow("DECIMAL") << int(MYSQL_TYPE_NEWDECIMAL) << 0u << binary << TValueKind::text;
    QTest::newRow("DATETIME") << int(MYSQL_TYPE_DATETIME) << 0u << binary << TValueKind::text;
    QTest::newRow("VARCHAR") << int(MYSQL_TYPE_VAR_STRING) << 0u << utf8mb4 << TValueKind::text;
    // The flags are 0 here, so the character set alone must make this bytes: the same type with 45
    // is text in the row above.
    QTest::newRow("CAST AS BINARY") << int(MYSQL_TYPE_VAR_STRING) << 0u << binary
                                    << TValueKind::bytes;
    QTest::newRow("BLOB") << int(MYSQL_TYPE_BLOB) << uint(BLOB_FLAG | BINARY_FLAG) << binary
                          << TValueKind::bytes;
    QTest::newRow("TEXT") << int(MYSQL_TYPE_BLOB) << uint(BLOB_FLAG) << utf8mb4 << TValueKind::text;
    // BIT carries the unsigned flag, yet must not be taken for a number.
    QTest::newRow("BIT") << int(MYSQL_TYPE_BIT) << uint(UNSIGNED_FLAG) << binary << TValueKind::bytes;
}

void ValuesTest::kindFollowsTheColumn()
{
    QFETCH(int, type);
    QFETCH(uint, flags);
    QFETCH(uint, charset);
    QFETCH(TValueKind, kind);
    QCOMPARE(valueKindOf(type, flags, charset), kind);
}

void ValuesTest::textValuesComeWhole_data()
{
    QTest::addColumn<TValueKind>("kind");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("negative INT") << TValueKind::int32 << QByteArray("-2147483648")
                                  << QVariant(int(std::numeric_limits<int>::min()));
    QTest::newRow("largest BIGINT UNSIGNED") << TValueKind::uint64
                                             << QByteArray("18446744073709551615")
                                             << QVariant(std::numeric_limits<qulonglong>::max());
    // The length is given because a QByteArray built from the bare literal would stop at the NUL.
    // The last byte, 0xff, is not valid UTF-8, so a detour through text would lose it.
    QTest::newRow("bytes with NUL") << TValueKind::bytes << QByteArray("a\0b\xff", 4)
                                    << QVariant(QByteArray("a\0b\xff", 4));
    QTest::newRow("Chinese text") << TValueKind::text << QByteArray("番茄炒蛋")
                                  << QVariant(QStringLiteral("番茄炒蛋"));
    QTest::newRow("DECIMAL as written") << TValueKind::text
                                        << QByteArray("-99999999999999999999.999")
                                        << QVariant(QStringLiteral("-99999999999999999999.999"));
    QTest::newRow("empty text is not NULL") << TValueKind::text << QByteArray("")
                                            << QVariant(QString(""));
}

void ValuesTest::textValuesComeWhole()
{
    QFETCH(TValueKind, kind);
    QFETCH(QByteArray, sent);
    QFETCH(QVariant, value);
    // The server's bytes are followed by whatever lies after them, never a NUL of their own.
    const QByteArray withTail = sent + "999";
    // Only the length marks the end. For "-2147483648" the buffer holds "-2147483648999" and the
    // length is 11; for the empty text it holds "999" and the length is 0, so reading on would
    // change either result.
    const QVariant got = valueFromText(kind, withTail.constData(), ulong(sent.size()));
    // Comparing variants converts between numeric types, so the next check alone would accept a
    // 64-bit integer where an int is wanted.
    QCOMPARE(got.metaType(), value.metaType());
    QCOMPARE(got, value);
    QVERIFY(!got.isNull());
    // A null pointer is SQL NULL for every kind, whereas a length of 0 with a valid pointer is an
    // empty value.
    QVERIFY(valueFromText(kind, nullptr, 0).isNull());
}

void ValuesTest::floatingTextGivesBackTheBits_data()
{
    QTest::addColumn<QVariant>("value");
    // The parameter types decide whether the variant holds a double or a float, and the test
    // chooses its comparison by that.
    const auto d = [](double v) { return QVariant(v); };
    const auto f = [](float v) { return QVariant(v); };
    QTest::newRow("DOUBLE 1e-5/3") << d(1e-5 / 3);
    QTest::newRow("DOUBLE largest") << d(std::numeric_limits<double>::max());
    // For floating types min() is the smallest positive normal value, not the lowest, hence the
    // minus sign.
    QTest::newRow("DOUBLE smallest negative normal") << d(-std::numeric_limits<double>::min());
    QTest::newRow("DOUBLE smallest subnormal") << d(std::numeric_limits<double>::denorm_min());
    QTest::newRow("DOUBLE -0") << d(-0.0);
    QTest::newRow("DOUBLE 0.1") << d(0.1);
    QTest::newRow("FLOAT 0.1234567") << f(0.1234567f);
    // A float has 24 bits of precision, so the literal is already rounded to 16777216, and that is
    // the value to get back.
    QTest::newRow("FLOAT 16777217") << f(16777217.0f);
    QTest::newRow("FLOAT largest") << f(std::numeric_limits<float>::max());
    QTest::newRow("FLOAT smallest normal") << f(std::numeric_limits<float>::min());
    QTest::newRow("FLOAT smallest subnormal") << f(std::numeric_limits<float>::denorm_min());
    QTest::newRow("FLOAT -0") << f(-0.0f);
}

// Read back as the server reads a literal into a column: as a double, then rounded to the
// column's type.
void ValuesTest::floatingTextGivesBackTheBits()
{
    QFETCH(QVariant, value);
    const QByteArray text = exactFloatingText(value);
    const double read = std::strtod(text.constData(), nullptr);
    if (value.metaType().id() == QMetaType::Float) {
        const float wanted = value.toFloat(), got = float(read);
        // The bytes are compared because == holds 0 and -0 equal and would let a lost sign pass.
        QVERIFY2(std::memcmp(&wanted, &got, sizeof wanted) == 0, text.constData());
    } else {
        const double wanted = value.toDouble();
        QVERIFY2(std::memcmp(&wanted, &read, sizeof wanted) == 0, text.constData());
    }
}

// No application object is created, as these conversions need no event loop.
QTEST_APPLESS_MAIN(ValuesTest)
#include "tst_values.moc"
