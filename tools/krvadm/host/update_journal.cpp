#include "host/update_journal.h"

namespace krvadm {

std::optional<PendingUpdate> pendingUpdate(const NodeWwn &, uint32_t, std::string &) { return std::nullopt; }

} // namespace krvadm
