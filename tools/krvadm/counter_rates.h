// How a port's counters moved between two samples: the rates of its traffic
// and the error counters that moved. A counter that goes down, or a time
// since the last reset that goes back, means the counters were reset in
// between: the change is then what was counted since the reset, never a
// negative rate.
#pragma once

#include <optional>

#include "korvan/hba.h"
#include "print/report.h"
#include "print/value.h"

namespace krvadm {

struct CounterChange {
    bool reset = false;
    double seconds = 0; // the time the change covers
    // Per second; none where the adapter keeps no such counter (-1).
    std::optional<double> rxFrames, txFrames, rxBytes, txBytes;
    Changes errors; // the error counters that moved, in the counters' order
};

// `before` and `after` taken `seconds` apart.
CounterChange compareCounters(const HBA_PORTSTATISTICS &before, const HBA_PORTSTATISTICS &after, double seconds);

// Whether the counters of `after` start again from those of `before`: they
// were reset in between, or every counter reads 0 and the time since the
// last reset did not grow.
bool countersRestarted(const HBA_PORTSTATISTICS &before, const HBA_PORTSTATISTICS &after);

// A counter as shown: nothing for one the adapter does not keep (-1).
Value counterShown(HBA_INT64 value);

// The columns of a port's rates in stats --watch (adapter, port and state
// first), and the cells of a change in the order of the columns after
// those three.
std::vector<Column> rateColumns();
std::vector<Value> rateCells(const CounterChange &change);

// The samples of one port's counters, each compared with the one before.
class CounterSampler {
  public:
    // The change since the previous sample, `seconds` ago; nothing for the
    // first sample and where either could not be read.
    std::optional<CounterChange> take(const std::optional<HBA_PORTSTATISTICS> &current, double seconds);
    // Whether `current` differs from the previous sample (or either is
    // missing), before it is taken.
    bool moved(const std::optional<HBA_PORTSTATISTICS> &current) const;
    // The counters the next sample is compared with, read after the tool's
    // own questions of this sample (which count frames of their own).
    void compareNextWith(const std::optional<HBA_PORTSTATISTICS> &counters) { previous_ = counters; }

  private:
    std::optional<HBA_PORTSTATISTICS> previous_;
};

// Whether any counter but the time since the last reset differs.
bool countersMoved(const HBA_PORTSTATISTICS &before, const HBA_PORTSTATISTICS &after);

} // namespace krvadm
