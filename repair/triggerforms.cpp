/*
 * Builds the texts of the two delete triggers that remove a header's detail rows, and tells
 * whether a trigger found on the server is one of them. The templates serve both ways: filled in,
 * they give the body to create; with each placeholder read as any text, they recognise a body
 * already there. The cookbook bodies also read a session variable that
 * quietCookbookTriggerStatement sets, so both sides must use the same name.
 */
#include "triggerforms.h"

#include <QRegularExpression>

namespace {

const QString belongsPlaceholder = QStringLiteral("{belongs}");
const QString primaryKeyPlaceholder = QStringLiteral("{primaryKey}");

// Set only in our own session, around our own removal of duplicate headers, to that session's
// connection id; the trigger compares it with the id of the session it fires in.
const QString removingDuplicatesVariable = QStringLiteral("@menuhall_repair_removing_duplicates");
// The null-safe <=> matters: with the variable unset, NULL <=> 42 is 0, so NOT gives 1 and the
// body runs, whereas a plain = would give NULL and the details would stay. The IF opened here is
// closed by the last END IF of each template that starts with it.
const QString notRemovingHere = QStringLiteral("BEGIN IF NOT (") + removingDuplicatesVariable
    + QStringLiteral(" <=> CONNECTION_ID()) THEN ");

// Trigger bodies as the server keeps them: case and white space do not count.
QString canonical(const QString &sql)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return sql.toLower().remove(space);
}

// Matches the bodies made from a template whatever went into its placeholders, so that a form of
// ours written for other column types is still recognised as ours.
bool isMadeFromTemplate(const QString &statement, const QString &bodyTemplate)
{
    // Lower case is enough, because canonical has already turned {primaryKey} into {primarykey}
    // when the template is split.
    static const QRegularExpression placeholder(QStringLiteral("\\{[a-z]+\\}"));
    QStringList escaped;
    for (const QString &part : canonical(bodyTemplate).split(placeholder))
        escaped << QRegularExpression::escape(part);
    // The fixed pieces must match literally over the whole text, with at least one character for
    // each placeholder: the menu template becomes begindeletefromfood_m_bwhere, then any text,
    // then ;end.
    const QRegularExpression body(QStringLiteral("^") + escaped.join(QStringLiteral(".+"))
                                  + QStringLiteral("$"));
    return body.match(canonical(statement)).hasMatch();
}

} // namespace

QString TDeleteTrigger::body(const QString &belongs) const
{
    return QString(bodyTemplate).replace(belongsPlaceholder, belongs);
}

QString TDeleteTrigger::otherTimingBody(const QString &belongs, const QString &primaryKey) const
{
    return QString(otherTimingBodyTemplate)
        .replace(belongsPlaceholder, belongs)
        .replace(primaryKeyPlaceholder, primaryKey);
}

// True for the cookbook trigger: before the delete, the header that is going is still in the
// table, so the BEFORE body must leave that row out by key, or NOT EXISTS would never hold. The
// menu trigger looks for no other header.
bool TDeleteTrigger::otherTimingNeedsPrimaryKey() const
{
    return otherTimingBodyTemplate.contains(primaryKeyPlaceholder);
}

QString TDeleteTrigger::otherTiming() const
{
    return sameName(timing, QStringLiteral("AFTER")) ? QStringLiteral("BEFORE")
                                                     : QStringLiteral("AFTER");
}

bool TDeleteTrigger::isOurBody(const QString &statement) const
{
    if (statement.isNull())
        return false;
    if (isMadeFromTemplate(statement, bodyTemplate) || isEarlierQuietForm(statement))
        return true;
    for (const QString &earlier : earlierBodies) {
        if (sameBody(statement, earlier))
            return true;
    }
    return false;
}

bool TDeleteTrigger::isPresentForm(const QString &statement) const
{
    return !statement.isNull() && isMadeFromTemplate(statement, bodyTemplate);
}

bool TDeleteTrigger::isEarlierQuietForm(const QString &statement) const
{
    if (statement.isNull())
        return false;
    for (const QString &earlier : earlierQuietTemplates) {
        if (isMadeFromTemplate(statement, earlier))
            return true;
    }
    return false;
}

bool TDeleteTrigger::isOnItsTableAndEvent(const TExistingTrigger &existing) const
{
    return sameName(existing.timing, timing) && existing.isDelete()
        && sameName(existing.table, headerTable);
}

bool TDeleteTrigger::isOurSpare(const TExistingTrigger &existing) const
{
    if (!sameName(existing.name, swapName()) || !existing.isDelete()
        || existing.statement.isNull()) {
        return false;
    }
    // Each timing is held to its own template: the cookbook's AFTER text found under BEFORE is not
    // taken for a spare.
    if (sameName(existing.timing, timing))
        return isMadeFromTemplate(existing.statement, bodyTemplate);
    return sameName(existing.timing, otherTiming())
        && isMadeFromTemplate(existing.statement, otherTimingBodyTemplate);
}

const TDeleteTrigger &cookbookTrigger()
{
    // Built once, at the first call. The values reach the struct's members by position, so their
    // order must follow the declaration.
    static const TDeleteTrigger trigger{
        QStringLiteral("tri_food_cookbook_a_del"),
        QStringLiteral("AFTER"),
        QStringLiteral("food_cookbook_a"),
        QStringLiteral("food_cookbook_b"),
        QStringLiteral("食谱"),
        {QStringLiteral("BH"), QStringLiteral("sid")},
        // Looking for a remaining header first keeps the cost of a delete low; the switch keeps
        // our own removal of duplicates from paying for it row by row.
        notRemovingHere
            + QStringLiteral("IF NOT EXISTS (SELECT 1 FROM food_cookbook_a WHERE "
                             "BH = old.BH AND sid = old.sid) THEN DELETE FROM food_cookbook_b "
                             "WHERE {belongs}; END IF; END IF; END"),
        {
            QStringLiteral("BEGIN  delete from food_cookbook_b  where bh = old.BH and "
                           "sid=old.sid ; END"),
            QStringLiteral("BEGIN  delete from food_cookbook_b  where bh = old.BH and sid=old.sid"
                           " and not exists (select 1 from food_cookbook_a where BH = old.BH and "
                           "sid = old.sid) ; END"),
        },
        // The form before the switch named its session: quiet wherever the variable was set.
        {QStringLiteral("BEGIN IF ") + removingDuplicatesVariable
         + QStringLiteral(" IS NULL THEN IF NOT EXISTS (SELECT 1 FROM food_cookbook_a WHERE "
                          "BH = old.BH AND sid = old.sid) THEN DELETE FROM food_cookbook_b "
                          "WHERE {belongs}; END IF; END IF; END")},
        true,
        notRemovingHere
            + QStringLiteral("IF NOT EXISTS (SELECT 1 FROM food_cookbook_a WHERE "
                             "BH = old.BH AND sid = old.sid AND {primaryKey} <> old.{primaryKey})"
                             " THEN DELETE FROM food_cookbook_b WHERE {belongs}; END IF; END IF;"
                             " END"),
    };
    return trigger;
}

const TDeleteTrigger &menuTrigger()
{
    // No switch and no look for another header: every deleted header takes the details matching
    // {belongs} with it. That does not depend on whether the row is already gone, so both timings
    // share one text.
    static const TDeleteTrigger trigger{
        QStringLiteral("tri_food_a_del"),
        QStringLiteral("BEFORE"),
        QStringLiteral("food_m_a"),
        QStringLiteral("food_m_b"),
        QStringLiteral("菜单"),
        {QStringLiteral("BH")},
        QStringLiteral("BEGIN  delete from food_m_b where {belongs}; END"),
        {},
        {},
        false,
        QStringLiteral("BEGIN  delete from food_m_b where {belongs}; END"),
    };
    return trigger;
}

QString quietCookbookTriggerStatement(bool quiet)
{
    // In session 42 the variable becomes 42 and the trigger's test NOT (42 <=> 42) is false; other
    // sessions have their own variable. The earlier form, which tests IS NULL, goes quiet on the
    // same value.
    return QStringLiteral("SET ") + removingDuplicatesVariable
        + (quiet ? QStringLiteral(" = CONNECTION_ID()") : QStringLiteral(" = NULL"));
}

bool isQuietDuringRemoval(const TExistingTrigger &existing)
{
    const TDeleteTrigger &trigger = cookbookTrigger();
    return (sameName(existing.name, trigger.name) && trigger.isOnItsTableAndEvent(existing)
            && (trigger.isPresentForm(existing.statement)
                || trigger.isEarlierQuietForm(existing.statement)))
        || trigger.isOurSpare(existing);
}

bool isEarlierCookbookForm(const TExistingTrigger &existing)
{
    // Taking the two forms that read the switch away from what isOurBody accepts leaves the texts
    // in earlierBodies, which run during the removal too.
    const TDeleteTrigger &trigger = cookbookTrigger();
    return (sameName(existing.name, trigger.name) || sameName(existing.name, trigger.swapName()))
        && trigger.isOurBody(existing.statement) && !trigger.isPresentForm(existing.statement)
        && !trigger.isEarlierQuietForm(existing.statement);
}

bool sameBody(const QString &a, const QString &b)
{
    return canonical(a) == canonical(b);
}

QString createTriggerStatement(const TDeleteTrigger &trigger, const QString &name,
                               const QString &timing, const QString &body, const QString &verb)
{
    // With CREATE as verb, the menu trigger gives CREATE TRIGGER tri_food_a_del BEFORE DELETE ON
    // food_m_a FOR EACH ROW, then the body, whose placeholders must be filled in by now.
    return verb + QStringLiteral(" TRIGGER ") + name + QLatin1Char(' ') + timing
        + QStringLiteral(" DELETE ON ") + trigger.headerTable + QStringLiteral(" FOR EACH ROW ")
        + body;
}

QString dropTriggerStatement(const QString &name)
{
    // There is no IF EXISTS, so the server reports an error when no trigger has this name.
    return QStringLiteral("DROP TRIGGER ") + name;
}
