#pragma once

#include <QString>

// What the copy of removed rows asks the server while it gets ready, as statements: pure text.
// The file's own statements are written by the copy, byte for byte, in the file's character set.
namespace copySql {

// No rows, but refused where the account may not read every column of the table.
QString readsEveryColumnStatement(const QString &quotedTable);
QString columnsStatement();        // ? the table: name, type, charset, extra, in order
QString tableCollationStatement(); // ? the table
QString uniqueKeysStatement();     // ? the table: how many parts of unique keys
// A UTF-8 text, as hex, in a character set as the server converts it.
QString inCharsetStatement(const QByteArray &utf8Hex, const QString &charset);

} // namespace copySql
