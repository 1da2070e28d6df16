#pragma once

#include <QString>

class TConnection;
class TMessageBox;
class TQuery;

// The texts a repair run shows.
namespace repairText {
extern const QString notConnected;
extern const QString repaired;
extern const QString nothingToRepair;
extern const QString detailsAtRisk;
} // namespace repairText

// Mends the meal-planning database so that importing a recipe template works again: removes
// duplicate recipe headers from food_cookbook_a, then creates whichever of the two delete
// triggers is missing, and tells the user the outcome. Every statement runs through m, whose
// connection is conn. Any failure stops the run and is shown with its own text.
void runRepair(TConnection &conn, TQuery &m, TMessageBox &messages);
