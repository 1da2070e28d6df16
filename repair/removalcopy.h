#pragma once

#include "catalog.h"

#include <QFile>
#include <QList>
#include <QVariantList>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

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

// Why the copy could not be kept, in Chinese, with the system's own words after it.
class TCopyFailed : public std::runtime_error
{
public:
    explicit TCopyFailed(const QString &why) : std::runtime_error(why.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The copy of every header a run removes: SQL that the mysql or mariadb client loads as it is,
// INSERT IGNORE with every column named, so that the rows come back with their keys and loading
// it again changes nothing more. One file a run, made when the first rows are kept: a run that
// removes nothing writes nothing. Nothing of the connection but the database's name goes in.
class TRemovalCopy
{
public:
    explicit TRemovalCopy(QString folder);
    ~TRemovalCopy();

    // Triggers as they were before the run and as they are now: the definitions of those the run
    // replaced or dropped go at the top of the file, as comments, for the record. Before
    // describeHeaders().
    void noteReplacedTriggers(const QList<TExistingTrigger> &before,
                              const QList<TExistingTrigger> &now);
    // Reads the headers' columns and character set; the statement the steps read their rows
    // with takes them as copiedColumns() gives them.
    void describeHeaders(TQuery &m);
    // The select list that reads the headers of t1 as the copy writes them: each column's bytes.
    QString copiedColumns(const QString &alias, const QString &onlyWhere = QString()) const;
    qsizetype copiedColumnCount() const { return m_columns.size(); }
    // The session setting under which the rows are read and written, so that a TIMESTAMP comes
    // back as the same moment wherever the file is loaded.
    static const QString timeZoneStatement;

    // Whether every one of these columns is written to the copy.
    bool copies(const QStringList &columns) const;

    // Writes the rows, as copiedColumns() read them (and any values after those), and puts them
    // on the disk before it returns; throws TCopyFailed when they could not be.
    void keep(const QList<QVariantList> &rows);
    // The file, once rows were kept in it; empty before.
    QString path() const;
    int keptRows() const { return m_keptRows; }

private:
    void open();
    void write(const QByteArray &bytes);
    void flushToDisk();
    // The value as a literal the file's client reads back as it was, after text.
    void appendLiteral(QByteArray &text, const TCopiedColumn &column, const QVariant &value) const;

    QString m_folder;
    QList<TExistingTrigger> m_replacedTriggers;
    QList<TCopiedColumn> m_columns;
    QString m_charset; // the file's: the table's, where a client may take it
    QByteArray m_header; // the file's first lines, in its character set
    QByteArray m_insert; // INSERT IGNORE INTO ... VALUES, in its character set
    std::unique_ptr<QFile> m_file;
    int m_keptRows = 0;
};
