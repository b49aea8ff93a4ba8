// A thin adapter access library for the benchmarks: while it is on, the
// calls that adapter attributes make (adapter and port attributes, CT
// pass-through, mailbox commands) answer from a copy of the simulator's
// first answer to each, so what is measured is the vendor library's own
// work. Off, every call goes to the simulator.
#pragma once

namespace korvan::bench {

class ThinAccess {
  public:
    ThinAccess();
    ~ThinAccess();
    ThinAccess(const ThinAccess &) = delete;
    ThinAccess &operator=(const ThinAccess &) = delete;
};

} // namespace korvan::bench
