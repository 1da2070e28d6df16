#pragma once

#include <QString>
#include <QStringList>

// The changes to a table's definition that the run makes, as statements: pure text, of names the
// server gave or this program's own, and of key parts and definitions built from them.
namespace tableChange {

// Characters of a text key column that go into a key when the whole column cannot: four bytes
// each at most, well within InnoDB's 767 per index.
constexpr int keyPrefixCharacters = 64;

// How a change may hold the table.
enum class THold {
    nothing,   // built in place, the table open to reads and writes; the server refuses
               // rather than lock the table when it cannot
    writes,    // as the server chooses: the plain statement, which every server takes and which
               // holds the table's writes for the build
    sharedLock // reads go on, writes wait: MySQL's only way for an index on an expression
};

QString addIndex(const QString &table, const QString &index, const QStringList &parts,
                 THold hold);
QString dropIndex(const QString &table, const QString &index);
// A generated column of ours, added in place.
QString addColumn(const QString &table, const QString &column, const QString &definition);
QString dropColumn(const QString &table, const QString &column, THold hold);
// For the technician: a table the server has under a name in another case, given its own.
QString renameTable(const QString &from, const QString &to);

} // namespace tableChange
