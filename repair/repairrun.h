#pragma once

#include "outcome.h"
#include "runcontrol.h"

class TConnection;
class TMessageBox;
class TQuery;

// Mends the meal-planning database so that importing a recipe template works again: brings the
// two delete triggers to the form this program creates, then removes duplicate recipe headers
// from food_cookbook_a, and tells the user the outcome in one message. Every statement runs
// through m, whose connection is conn. The parts are independent: each is tried whatever became
// of the others, and only a lost connection ends the run early, or control asking it to stop,
// which it does between two statements and without a message.
void runRepair(TConnection &conn, TQuery &m, TMessageBox &messages,
               const TRunControl &control = {});
