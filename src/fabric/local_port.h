// The check the version 2 commands and target mappings make of the local
// port they name: it must be one of the adapter's own ports, as the
// adapter and port attribute entry points report them.
#pragma once

#include "korvan/hba.h"

namespace korvan {

// HBA_STATUS_OK when a port of the adapter behind `handle` has the port WWN
// (all eight bytes compared); HBA_STATUS_ERROR_ILLEGAL_WWN otherwise, also
// when the attributes cannot be read or the adapter reports no ports.
HBA_STATUS checkLocalPort(HBA_HANDLE handle, const HBA_WWN &portWWN);

} // namespace korvan
