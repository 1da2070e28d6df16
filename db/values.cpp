/*
 * Turns what the server sends for a column into a QVariant of a fitting type, and a float or
 * double back into text. valueKindOf picks the kind from the column's description; valueFromText
 * or valueFromInteger then converts by that kind, depending on how the value was fetched.
 */
#include "values.h"

#include <mysql.h>

#include <charconv>
#include <cstdlib>
#include <string>

namespace {

constexpr unsigned binaryCharset = 63;

} // namespace

TValueKind valueKindOf(int fieldType, unsigned flags, unsigned charsetNumber)
{
    const bool isUnsigned = (flags & UNSIGNED_FLAG) != 0;
    switch (static_cast<enum_field_types>(fieldType)) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_YEAR:
        return isUnsigned ? TValueKind::uint32 : TValueKind::int32;
    case MYSQL_TYPE_LONGLONG:
        return isUnsigned ? TValueKind::uint64 : TValueKind::int64;
    case MYSQL_TYPE_FLOAT:
        return TValueKind::single;
    case MYSQL_TYPE_DOUBLE:
        return TValueKind::real;
    // BIT arrives as raw bytes and not as digits: b'101' in a BIT(8) is the single byte 5, which
    // strtol could not read.
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
        return TValueKind::bytes;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_NULL:
        return TValueKind::text;
    default:
        // Strings, BLOB, ENUM, SET, JSON: bytes where the column is binary.
        return charsetNumber == binaryCharset ? TValueKind::bytes : TValueKind::text;
    }
}

QVariant valueFromText(TValueKind kind, const char *data, unsigned long length)
{
    // NULL becomes an invalid QVariant; an empty string has a pointer and length 0 and stays a
    // valid, empty value.
    if (!data)
        return {};
    const std::string digits(data, length); // the server's text ends in no NUL of its own
    switch (kind) {
    case TValueKind::int32:
        // Only columns of at most 32 bits get this kind, so narrowing the long loses nothing.
        return int(std::strtol(digits.c_str(), nullptr, 10));
    case TValueKind::uint32:
        return uint(std::strtoul(digits.c_str(), nullptr, 10));
    case TValueKind::int64:
        return qlonglong(std::strtoll(digits.c_str(), nullptr, 10));
    // Unsigned parsing keeps the upper half of the range: 18446744073709551615 comes back whole,
    // where strtoll would stop at 9223372036854775807.
    case TValueKind::uint64:
        return qulonglong(std::strtoull(digits.c_str(), nullptr, 10));
    case TValueKind::single:
        return std::strtof(digits.c_str(), nullptr);
    case TValueKind::real:
        return std::strtod(digits.c_str(), nullptr);
    case TValueKind::bytes:
        // The length is passed on, so a zero byte inside the value does not end it.
        return QByteArray(data, qsizetype(length));
    case TValueKind::text:
        return QString::fromUtf8(data, qsizetype(length));
    }
    Q_UNREACHABLE();
}

QVariant valueFromInteger(TValueKind kind, qint64 value)
{
    switch (kind) {
    case TValueKind::int32:
        return int(value);
    case TValueKind::uint32:
        return uint(value);
    case TValueKind::int64:
        return qlonglong(value);
    // An unsigned value above the signed range arrives as a negative qint64 with the same bits;
    // the cast restores it, -1 becoming 18446744073709551615.
    case TValueKind::uint64:
        return qulonglong(value);
    // The other kinds are a caller's mistake. With assertions off they give the same invalid
    // QVariant as NULL.
    default:
        Q_ASSERT_X(false, "valueFromInteger", "not an integer column");
        return {};
    }
}

QByteArray exactFloatingText(const QVariant &value)
{
    Q_ASSERT(value.metaType().id() == QMetaType::Float || value.metaType().id() == QMetaType::Double);
    // A float's exact double is written, not the float's own shortest text: the server reads a
    // literal as a double and only then rounds it to a float, and rounding twice may land
    // elsewhere than once.
    const double exact = value.metaType().id() == QMetaType::Float ? double(value.toFloat())
                                                                   : value.toDouble();
    // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308, so
    // 32 are enough.
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, exact);
    Q_ASSERT(written.ec == std::errc());
    // to_chars writes no terminating NUL, so the length comes from the end pointer. The float 0.1f
    // gives 0.10000000149011612.
    return QByteArray(text, written.ptr - text);
}
