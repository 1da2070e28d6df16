#pragma once

#include "outcome.h"

#include <QString>
#include <QStringList>

class TQuery;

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

// Whether a delete trigger found on food_cookbook_a is ours in its present form, which leaves
// the details alone while removingDuplicatesVariable is set.
bool isQuietDuringRemoval(const QString &name, const QString &actionStatement);

// Brings one trigger to the form this program creates now: creates it when missing, replaces an
// earlier form of ours, leaves anything else under its name untouched. First makes sure that
// the trigger's statements would work on the tables as they are, so that the application's own
// deletes never start failing because of it. Throws TDatabaseError only when the connection is
// lost; every other failure is told in the outcome.
TPartOutcome settleTrigger(TQuery &m, const TDeleteTrigger &trigger);
