// The size of a LUN as far as the SCSI commands can tell it: READ
// CAPACITY(10), and READ CAPACITY(16) where the first saturates (a unit of
// 2^32 blocks and more).
#pragma once

#include <optional>
#include <string>

#include "access/scsi_session.h"
#include "print/scsi_decode.h"

namespace krvadm {

// The capacity; nothing, with why in `failure`, when the commands failed.
// A unit whose READ CAPACITY(16) fails after a saturated READ CAPACITY(10)
// keeps the lower bound (`beyond`), and `failure` says why.
std::optional<Capacity> readTrueCapacity(const Session &session, std::string &failure);

} // namespace krvadm
