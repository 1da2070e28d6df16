#pragma once

#include "outcome.h"

#include <QList>
#include <QString>
#include <QStringList>

class TQuery;
struct TServerTraits;

// One of the two delete triggers that keep a detail table clean when the application deletes a
// header row: the header table's key columns, matched by the same-named detail columns.
struct TDeleteTrigger
{
    QString name;
    QString timing;          // BEFORE or AFTER
    QString headerTable;     // the table the trigger is on
    QString detailTable;     // the table it deletes from
    QString what;            // what the user calls a header row, in Chinese
    QStringList keyColumns;  // as the header table spells them; the detail table's in lower case
    // The body with %1 where the key comparisons go.
    QString bodyTemplate;
    // Bodies that earlier versions of this program, or the meal-planning system's first fix,
    // created under this name; they are ours to replace.
    QStringList earlierBodies;
    // Whether a header's delete keeps the details while another header of the same keys stays.
    bool keepsDetailsOfDuplicates = false;
    // The same work for the other timing of the event, with %2 where the header table's primary
    // key column goes: a BEFORE form must not take the row being deleted for a header that stays.
    QString otherTimingBodyTemplate;

    // The name the new form has for a moment while it replaces the old one: beside it on
    // servers that allow two triggers for the same event, in the other timing elsewhere.
    QString swapName() const { return name + QStringLiteral("_swap"); }
    QString otherTiming() const
    {
        return timing.compare(QLatin1String("AFTER"), Qt::CaseInsensitive) == 0
            ? QStringLiteral("BEFORE")
            : QStringLiteral("AFTER");
    }
};

// Deletes a recipe's details (food_cookbook_b) with the last of its headers (food_cookbook_a),
// never while a duplicate header of the same recipe stays; does nothing while this program
// removes duplicate headers itself, since every recipe keeps a header then.
const TDeleteTrigger &cookbookTrigger();
// Deletes a menu's rows (food_m_b) with the menu (food_m_a).
const TDeleteTrigger &menuTrigger();

// The session variable that our cookbook trigger checks: set only around our own removal of
// duplicate headers, never by the application's sessions.
extern const QString removingDuplicatesVariable;

// A trigger as the server describes it.
struct TExistingTrigger
{
    QString name;
    QString timing;
    QString event;
    QString table;
    QString statement; // null when the account may not see trigger bodies
    QString definer;
};

// The triggers on one table of the database, found without opening any other table.
QList<TExistingTrigger> triggersOn(TQuery &m, const QString &table);

// Whether a trigger on food_cookbook_a is our cookbook trigger in its present form, which
// leaves the details alone while removingDuplicatesVariable is set.
bool isQuietDuringRemoval(const TExistingTrigger &trigger);
// Whether it is an earlier form of ours, which takes the details of every header deleted, the
// duplicates' too.
bool isEarlierCookbookForm(const TExistingTrigger &trigger);

// The condition under which a detail row (columns prefixed with detailPrefix) belongs to a
// header (headerPrefix): the key columns equal as the header table compares them, the detail
// side converted to the header column's type, character set and collation where they differ.
QString detailBelongsToHeader(TQuery &m, const TDeleteTrigger &trigger,
                              const QString &detailPrefix, const QString &headerPrefix);

// Brings one trigger to the form this program creates now: creates it when missing, replaces an
// earlier form of ours, or ours with an account behind it that no longer works, without a
// moment in which the table has no such trigger where the server allows it; leaves anything
// else under its name untouched. Before a trigger counts as in order, the application's own
// delete of a real header is tried with it where the tables can undo it, so that the
// application's deletes never start failing because of it. Throws TDatabaseError only when
// the connection is lost; every other failure is told in the outcome.
TPartOutcome settleTrigger(TQuery &m, const TDeleteTrigger &trigger, const TServerTraits &server);
