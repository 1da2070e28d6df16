/*
 * Finds out what the server can do by trying one probe statement for each feature and keeping the
 * yes or no, then reads the session's account. Database errors are not caught here, so a caller
 * gets the whole set or none.
 */
#include "servertraits.h"

#include "sql/catalogstatements.h"
#include "statements.h"

#include <QVariant>

bool isTheAccountWithoutGrantTables(const QString &currentUser)
{
    // Both names are compared whole, so an empty string gives false.
    return currentUser == QLatin1String("@")
        || currentUser == QLatin1String("skip-grants user@skip-grants host");
}

TServerTraits readServerTraits(TQuery &m)
{
    using namespace catalogSql;
    TServerTraits traits;
    traits.replacesTriggerInOneStatement = takesTheSyntax(m, replaceTriggerProbe);
    traits.takesSeveralTriggersPerEvent = takesTheSyntax(m, followingTriggerProbe);
    traits.explainsDeletes = takesTheSyntax(m, explainDeleteProbe);
    traits.indexesExpressions = takesTheSyntax(m, expressionIndexProbe);
    traits.indexesInvisibleColumns = takesTheSyntax(m, invisibleColumnProbe);
    traits.buildsIndexesOnline = takesTheSyntax(m, onlineIndexProbe);
    traits.withoutGrantTables = isTheAccountWithoutGrantTables(
        queryValue(m, accountQuery).toString());
    return traits;
}
