#pragma once

#include "checks/record_rules.h"

#include "services/account/records/me_response.h"
#include "services/engine/tunnel_config.h"

// Rules and kept values that more than one family needs: a record read from the control plane
// is also read back from a cache, and a tunnel configuration made from the account's
// configuration is stored like any other.
namespace reader_checks {

// The reading rules of the account record and what a read record keeps.
const Rules& meRules();
Json meKept(const MeResponse& me);

// What a tunnel configuration keeps, member by member.
Json tunnelConfigKept(const TunnelConfig& config);
// Its stored form has the fixed member order, its engine form is the stored form with the
// routing-policy members, and the stored form reads back to the same configuration.
void requireTunnelConfigForms(const TunnelConfig& config);

} // namespace reader_checks
