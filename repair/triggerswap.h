#pragma once

#include "catalog.h"
#include "databaseerror.h"

#include <QString>

#include <optional>

class TQuery;
struct TDeleteTrigger;
struct TServerTraits;

// A replacement of a trigger that failed: the server's failure, and what it left in place.
class TSwapFailure : public TDatabaseError
{
public:
    TSwapFailure(const TDatabaseError &error, bool earlierFormInPlace, bool spareWorking = false)
        : TDatabaseError(error.text(), error.code()),
          earlierFormInPlace(earlierFormInPlace),
          spareWorking(spareWorking)
    {
    }

    bool earlierFormInPlace;
    // The earlier form is gone and the present one does its work under the swap name.
    bool spareWorking;
};

// Replaces an earlier form of ours (existing) by the present one (body), without a moment in
// which the table has no such trigger wherever the server allows it:
//  - in one statement where the server has CREATE OR REPLACE TRIGGER (MariaDB);
//  - through a spare beside the earlier form where it allows two triggers for one event (MySQL
//    5.7.2+), or in the other timing of the event (spareBody) where it keeps one per timing;
//  - else with both tables write-locked around the drop and the create.
// spareThere: a swap that was cut short left the present form under the swap name. Throws
// TSwapFailure.
void replaceWithPresentForm(TQuery &m, const TDeleteTrigger &trigger, const TServerTraits &server,
                            const TExistingTrigger &existing, const QString &body,
                            bool spareThere, const std::optional<QString> &spareBody);

// The second half of a swap, with the present form already working under the swap name: the
// earlier form goes (if earlierThere), the present one takes its name, and the spare goes.
// Throws TSwapFailure.
void finishSwap(TQuery &m, const TDeleteTrigger &trigger, bool earlierThere, const QString &body);
