#pragma once

#include "catalog.h"
#include "removalfacts.h"

#include <QFile>
#include <QList>
#include <QVariantList>
#include <QString>
#include <QStringList>

#include <memory>

class TQuery;

// The folder of the copies: 文档\数据修复工具 on Windows, the standard data location's
// 数据修复工具 elsewhere.
QString removalCopyFolder();
// The folder of a copy as its user knows it: 文档\数据修复工具 on Windows, the path from the home
// folder (~/…) elsewhere, the whole path where it is in neither.
QString folderAsTheUserKnowsIt(const QString &copyPath);

// A header column as the copy writes it.
struct TCopiedColumn
{
    enum class Kind {
        text,   // written as text in the file's character set, or as its bytes in another
        bytes,  // binary strings, BLOB, BIT, spatial: written as their bytes
        floating, // FLOAT, DOUBLE: read as their bits, written as text that gives them back
        other,  // numbers, dates and times, JSON: written as the server renders them
    };
    QString name;
    Kind kind = Kind::other;
    QString charset; // text: the column's own
};

// The copy of every header a run removes: SQL that the mysql or mariadb client loads as it is,
// INSERT IGNORE with every column named, so that the rows come back with their keys and loading
// it again changes nothing more; each statement within a page of 4 KB but those of a larger row,
// so that a client and server at their defaults take it. One file a run, made when the first rows
// are kept, and gone again when no rows in it stand: a run that removes nothing leaves no file.
// Nothing of the connection but the database's name goes in.
//
// A step's rows are pending from keep() until the step stands, or is taken back: its delete
// undone, its rows cut off the file again, which then ends in a whole statement.
class TRemovalCopy
{
public:
    explicit TRemovalCopy(QString folder);
    // Removes the file where no rows in it stand.
    ~TRemovalCopy();

    // Triggers as they were before the run and as they are now: the definitions of those the run
    // replaced or dropped go at the top of the file, as comments, for the record. Before
    // describeHeaders().
    void noteReplacedTriggers(const QList<TExistingTrigger> &before,
                              const QList<TExistingTrigger> &now);
    // Reads the headers' columns and character set; the statement the steps read their rows
    // with takes them as copiedColumns() gives them. Throws TCopyFailed where the account may
    // not read every column, which a whole copy needs.
    void describeHeaders(TQuery &m);
    // The select list that reads the headers of t1 as the copy writes them: each column's bytes.
    QString copiedColumns(const QString &alias, const QString &onlyWhere = QString()) const;
    qsizetype copiedColumnCount() const { return m_columns.size(); }
    // The rows are read under sessionSql::copyTimeZoneStatement, so that a TIMESTAMP comes back
    // as the same moment wherever the file is loaded.

    // Whether every one of these columns is written to the copy.
    bool copies(const QStringList &columns) const;

    // Writes the rows, as copiedColumns() read them (and any values after those), and puts them
    // on the disk before it returns, pending; throws TCopyFailed when they could not be, and the
    // file then ends where it did before.
    void keep(const QList<QVariantList> &rows);
    // The pending rows stand: their delete is to be committed.
    void standPending();
    // The pending rows are cut off the file again: their delete did not happen; with no rows
    // standing, the file goes. Quietly, where the file cannot be cut: the rows are then in it
    // twice, which loading takes as once.
    void takeBackPending() noexcept;
    // The file, once rows stand in it; empty before.
    QString path() const;
    int keptRows() const { return m_keptRows; }
    // Whether a statement of the file is larger than a server at its defaults takes (MariaDB's
    // 16 MB), so that loading it needs the larger packet its header tells of.
    bool needsLargePackets() const { return m_largestStatement > defaultPacketBytes; }

    // The file is laid out in pages of this many bytes, each ending between two statements; a
    // row larger than a page goes alone.
    static constexpr qsizetype pageBytes = 4096;
    static constexpr qsizetype defaultPacketBytes = 16 * 1024 * 1024;

private:
    // Makes the file, its header and, where the headers have no unique key, the guard made from
    // its first row.
    void open(const QVariantList &firstRow);
    // A statement that stops the client where the first row is in the table already: without a
    // unique key, INSERT IGNORE would add every row again.
    QByteArray secondLoadGuard(const QVariantList &firstRow) const;
    void removeFile();
    // Writes bytes to the end of the file and onto the disk; on failure cuts the file back to
    // where it ended and throws.
    void append(const QByteArray &bytes);
    void cutBackTo(qint64 size);
    [[noreturn]] void writeFailed(const QString &errorText, qsizetype bytes);
    // The value as a literal the file's client reads back as it was, after text.
    void appendLiteral(QByteArray &text, const TCopiedColumn &column, const QVariant &value) const;

    QString m_folder;
    QList<TExistingTrigger> m_replacedTriggers;
    QList<TCopiedColumn> m_columns;
    QString m_charset; // the file's: the table's, where a client may take it
    QByteArray m_header; // the file's first lines, in its character set
    QByteArray m_insert; // INSERT IGNORE INTO ... VALUES, in its character set
    QList<QByteArray> m_quotedNames; // each column's, in its character set
    std::unique_ptr<QFile> m_file;
    int m_keptRows = 0;    // rows that stand
    int m_pendingRows = 0; // rows kept for a step that may yet be undone
    qint64 m_pendingFrom = -1; // where the file ended before them
    qsizetype m_largestStatement = 0;
    bool m_uniqueKey = true; // the headers have one, so that INSERT IGNORE adds a row once
};
