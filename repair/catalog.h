#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class TQuery;

// Names and keywords as the server spells them: triggers, tables, columns, timings and events
// compare without regard to case.
bool sameName(const QString &a, const QString &b);

// Whether a table of this engine undoes a rolled-back transaction's changes: InnoDB, or a view
// (no engine), whose rows live in tables it does not name.
bool engineUndoesChanges(const QString &engine);

// Only names the server itself gives are written into statements, and only plain ones.
bool isPlainName(const QString &name);

// Whether the lines of SHOW GRANTS give a right on a table of a database: on every database, on
// databases whose pattern the name matches, or on the table; directly or with ALL PRIVILEGES.
bool grantsAllow(const QStringList &grants, const QString &right, const QString &database,
                 const QString &table);

// A trigger as the server describes it.
struct TExistingTrigger
{
    QString name;
    QString timing;
    QString event;
    QString table;
    QString statement; // null when the account may not see trigger bodies
    QString definer;

    bool isDelete() const { return sameName(event, QStringLiteral("DELETE")); }
};

// A column's type as the server describes it.
struct TColumnType
{
    QString dataType;
    QString charset;   // empty for columns that hold no text
    QString collation;
    qlonglong maxCharacters = 0; // for text and bytes; 0 for other types
    bool generated = false; // computed by the server from other columns
    QString generation;     // the expression it is computed from, where the server tells

    bool holdsText() const { return !charset.isEmpty(); }
    bool holdsBytes() const;
    // Numbers of any kind, which order as numbers: not text, dates or bits.
    bool holdsNumbers() const;
    // TEXT and BLOB types, which a key takes only by a prefix of a given length.
    bool keyNeedsALength() const;
};


// Column (lower case) -> type.
using TColumnTypes = QHash<QString, TColumnType>;

// A foreign key of another table that deletes or changes its rows with a header's delete.
struct TCascadingKey
{
    QString name;
    QString table;
    QString deleteRule;
};

// What the meal-planning database holds, read from the server's catalog for the database of the
// session. Each lookup names its table, so that the server opens no other. Every read throws
// TDatabaseError; table names are this program's own.
class TCatalog
{
public:
    explicit TCatalog(TQuery &m) : m_query(m) {}

    // The triggers on one table, by name.
    QList<TExistingTrigger> triggersOn(const QString &table);
    // Whether the account holds the TRIGGER right on the table, as the catalog's privilege
    // tables tell it, or through a role the session has active, as the server's grants for the
    // account with its roles tell it. A server may show an account without it none of the
    // table's triggers.
    bool mayUseTriggersOn(const QString &table);
    // One trigger by name, on whichever table it is. The server reads every table's triggers
    // for this, so it is only for a trigger of ours that is not where it belongs.
    std::optional<TExistingTrigger> triggerNamed(const QString &name);
    // The storage engine: empty for a view, nothing when the table is missing.
    std::optional<QString> engine(const QString &table);
    // Whether the table undoes a rolled-back transaction's changes (engineUndoesChanges), or is
    // missing, and so has no rows to change.
    bool undoesChanges(const QString &table);
    // About how many rows the table holds, as the server's statistics say (exact for MyISAM,
    // an estimate for InnoDB); 0 when the table is missing.
    qlonglong approximateRows(const QString &table);
    // Whether the table is split into partitions.
    bool isPartitioned(const QString &table);
    // Every column's type; empty when the table is missing.
    TColumnTypes columnTypes(const QString &table);
    // The columns that hold text.
    QStringList textColumns(const QString &table);
    // Whether an index of the table begins with these columns, in any order.
    bool hasIndexBeginningWith(const QString &table, const QStringList &columns);
    // The indexes whose names begin with prefix (one of ours), by name: their parts in order,
    // each a column's name in lower case or an expression as the server prints it.
    QHash<QString, QStringList> indexesNamedFrom(const QString &table, const QString &prefix);
    // The character set of a collation; empty for one the server does not know.
    QString charsetOf(const QString &collation);
    // The weight of one space in a collation, in hex, as WEIGHT_STRING gives it.
    QString spaceWeight(const QString &charset, const QString &collation);
    // The primary key's columns, in order; empty when there is none.
    QStringList primaryKey(const QString &table);
    // The foreign keys of these tables into the given one that cascade or set null on delete.
    QList<TCascadingKey> cascadingKeysInto(const QString &table, const QStringList &fromTables);
    // Of these tables, those that are missing as named but there under a name in another case,
    // on a server that tells such names apart: each name as wanted, with the name that is there.
    QList<std::pair<QString, QString>> namesInAnotherCase(const QStringList &tables);

private:
    // The grants of the account with the roles the session has active, as SHOW GRANTS gives
    // them; none where the server has no roles.
    QStringList grantsWithActiveRoles();
    // Every index of the table, or those whose names begin with namePrefix, by name (in lower
    // case): their parts in order, as indexesNamedFrom() gives them.
    QHash<QString, QStringList> indexParts(const QString &table, const QString &namePrefix);

    TQuery &m_query;
};
