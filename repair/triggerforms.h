#pragma once

#include "catalog.h"

#include <QString>
#include <QStringList>

// One of the two delete triggers that keep a detail table clean when the application deletes a
// header row: the header table's key columns, matched by the same-named detail columns. Its
// bodies are templates: {belongs} is where the condition goes under which a detail row belongs
// to the deleted header, {primaryKey} where the header table's primary key column goes.
struct TDeleteTrigger
{
    QString name;
    QString timing;          // BEFORE or AFTER
    QString headerTable;     // the table the trigger is on
    QString detailTable;     // the table it deletes from
    QString what;            // what the user calls a header row, in Chinese
    QStringList keyColumns;  // as the header table spells them; the detail table's in lower case
    QString bodyTemplate;
    // Bodies that earlier versions of this program, or the meal-planning system's first fix,
    // created under this name; they are ours to replace.
    QStringList earlierBodies;
    // Templates of bodies that earlier versions of this program made for any key condition, and
    // that keep quiet while this program removes duplicates just as the present form does; ours
    // to replace too.
    QStringList earlierQuietTemplates;
    // Whether a header's delete keeps the details while another header of the same keys stays.
    bool keepsDetailsOfDuplicates = false;
    // The same work for the other timing of the event: a BEFORE form must not take the row
    // being deleted for a header that stays, which is where the primary key comes in.
    QString otherTimingBodyTemplate;

    // The present form's body, and the other timing's, for one key condition.
    QString body(const QString &belongs) const;
    QString otherTimingBody(const QString &belongs, const QString &primaryKey) const;
    bool otherTimingNeedsPrimaryKey() const;

    // The name the new form has for a moment while it replaces the old one: beside it on
    // servers that allow two triggers for the same event, in the other timing elsewhere.
    QString swapName() const { return name + QStringLiteral("_swap"); }
    QString otherTiming() const;

    // Whether a trigger body is one of ours: made from the present template (for any key
    // condition), or an earlier body. A body the account may not see is not.
    bool isOurBody(const QString &statement) const;
    bool isPresentForm(const QString &statement) const;
    // Whether it is an earlier form made from one of the earlier quiet templates.
    bool isEarlierQuietForm(const QString &statement) const;
    // Whether a trigger stands on this trigger's table, timing and event.
    bool isOnItsTableAndEvent(const TExistingTrigger &existing) const;
    // Whether a trigger is the present form of ours under the swap name, for its own timing or
    // the other one, as a swap that was cut short leaves it.
    bool isOurSpare(const TExistingTrigger &existing) const;
};

// Deletes a recipe's details (food_cookbook_b) with the last of its headers (food_cookbook_a),
// never while a duplicate header of the same recipe stays; does nothing while this program
// removes duplicate headers itself, since every recipe keeps a header then.
const TDeleteTrigger &cookbookTrigger();
// Deletes a menu's rows (food_m_b) with the menu (food_m_a).
const TDeleteTrigger &menuTrigger();

// The switch that keeps our cookbook trigger quiet while this program removes duplicate
// headers: a session variable that holds the removing session's own connection id, set only
// around our own removal. The trigger keeps quiet only where the variable names the session it
// fires in, so that no other session can turn it off by setting the variable to anything.
QString quietCookbookTriggerStatement(bool quiet);
// Whether a trigger on food_cookbook_a keeps quiet while the switch is on: our cookbook trigger
// in its present form or an earlier quiet one, or its spare.
bool isQuietDuringRemoval(const TExistingTrigger &trigger);
// Whether it is an earlier form of ours that takes the details of every header deleted, the
// duplicates' too.
bool isEarlierCookbookForm(const TExistingTrigger &trigger);

// Whether two trigger bodies are the same as the server keeps them: case and white space do not
// count.
bool sameBody(const QString &a, const QString &b);

// A delete trigger on the trigger's header table, under any of the names and timings a swap
// uses; verb is CREATE, or CREATE OR REPLACE where the server has it.
QString createTriggerStatement(const TDeleteTrigger &trigger, const QString &name,
                               const QString &timing, const QString &body,
                               const QString &verb = QStringLiteral("CREATE"));
QString dropTriggerStatement(const QString &name);
