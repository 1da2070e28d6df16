#pragma once

#include <QByteArray>
#include <QVariant>

// How a result's values reach the caller, chosen from the column the server described: integers
// as integers of their width and sign, FLOAT and DOUBLE as float and double (exact where the
// statement was prepared: the binary protocol sends their bits), binary strings as their bytes,
// and everything else (text, DECIMAL, dates and times, JSON) as the server's text, decoded from
// the connection's character set. None of these is rounded or cut short.
enum class TValueKind {
    int32,
    uint32,
    int64,
    uint64,
    single,
    real,
    bytes,
    text,
};

// The kind for a column of this MySQL field type (enum_field_types), with these flags, in this
// character set number (63 is binary).
TValueKind valueKindOf(int fieldType, unsigned flags, unsigned charsetNumber);

// A value as the text protocol sends it: the server's text of it. data is null for NULL.
QVariant valueFromText(TValueKind kind, const char *data, unsigned long length);

// A value the binary protocol sent, fetched as an integer of 64 bits.
QVariant valueFromInteger(TValueKind kind, qint64 value);

// A float or double as text that reads back as the same bits, in the server's parser as in
// strtod: the shortest such text of the value's exact double ("-0" keeps the sign of a zero).
QByteArray exactFloatingText(const QVariant &value);
