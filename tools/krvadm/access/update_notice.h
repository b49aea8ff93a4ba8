// What every command that lists or opens an adapter says of an update
// that was interrupted on it: a line on standard error (once per adapter
// and process), and the same in JSON through pendingUpdateValue.
#pragma once

#include <cstdint>
#include <optional>

#include "host/update_journal.h"
#include "korvan/hba.h"
#include "print/value.h"

namespace krvadm {

// The pending update of the adapter with these attributes (index
// `adapter`), said on standard error; a journal that is refused is said
// too, and nothing returned.
std::optional<PendingUpdate> announcePendingUpdate(const HBA_ADAPTERATTRIBUTES &attributes, uint32_t adapter);

// The text of a pending update in one value: "interrupted (started ...,
// method, at step ...); run ..."; nothing when there is none.
Value pendingUpdateValue(const std::optional<PendingUpdate> &pending);

} // namespace krvadm
