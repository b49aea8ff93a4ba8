// The two rules every port-attribute operation applies after a successful
// query: the OS device name made from the locator the adapter access library
// left in OSDeviceName, and the symbolic port name from the name server.
#pragma once

#include <cstdint>

#include "korvan/hba.h"

namespace korvan {

// Whether a port in this state and of this type is logged in to a fabric
// name server: online enough (neither offline nor link down) and an N_Port
// or NL_Port.
bool reachesNameServer(HBA_PORTSTATE state, HBA_PORTTYPE type);

// Replaces the locator in OSDeviceName by the device name, or zero-fills the
// field when none can be made.
void applyOsDeviceNameRule(uint32_t adapter, HBA_PORTATTRIBUTES &port);

// Replaces PortSymbolicName by the name server's answer, or zero-fills it.
void applyPortSymbolicNameRule(uint32_t adapter, HBA_PORTATTRIBUTES &port);

// Both rules, the device name first.
void applyPortNameRules(uint32_t adapter, HBA_PORTATTRIBUTES &port);

} // namespace korvan
