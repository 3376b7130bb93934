#pragma once

// Records a connector run in the outcome memory: one record for the run and one per item
// result, so that a later retry never wipes out the evidence of items that already
// succeeded. Reads only texts and counts of the result (never its planned requests).

#include "core/connectors/connector_runtime.h"
#include "core/profile/models.h"

#include <vector>

namespace kestrova {

// Appends the run record and then one record per item result, and returns them in that
// order. Does not save the profile.
std::vector<OutcomeRecord> record_connector_result(AppProfile& profile, const ConnectorRuntimeResult& result);

}  // namespace kestrova
