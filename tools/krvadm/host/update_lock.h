// One firmware update (or rollback) per adapter at a time, across
// processes: a lock file per adapter under locks/ of the state directory,
// held with flock(2) for as long as the update runs and holding the
// process id of its holder, so that a second update can say who holds it.
// The lock goes with the process, however it ends.
#pragma once

#include <optional>
#include <string>

#include "host/update_journal.h"
#include "platform/descriptor.h"

namespace krvadm {

class UpdateLock {
  public:
    // Takes the lock of the adapter with node WWN `node` without waiting;
    // nothing, with `why` (the holder's process id, or what failed), when
    // it cannot be had.
    static std::optional<UpdateLock> take(const NodeWwn &node, std::string &why);

    // Whether a process holds the adapter's lock now (an update runs).
    static bool held(const NodeWwn &node);

  private:
    explicit UpdateLock(korvan::Descriptor fd) : fd_(std::move(fd)) {}
    korvan::Descriptor fd_;
};

} // namespace krvadm
