/*
 * Turns pairs of counter samples into traffic rates and error increases, and lays these out as
 * table cells. CounterSampler holds the last sample: take passes it with the new one to
 * compareCounters and then replaces it, so moved has to be asked before take. The counters
 * examined for resets, movement and errors come from kCounters, whose roles tell the elapsed time
 * and the error counters from the rest.
 */
#include "counter_rates.h"

#include <algorithm>
#include <cmath>

#include "access/port_counters.h"
#include "print/scsi_decode.h"

namespace krvadm {

namespace {

constexpr double kBytesPerWord = 4;

bool kept(HBA_INT64 value) { return value >= 0; } // -1: the adapter keeps no such counter

// Counters are reset when one of them went down, or when the time since the
// last reset went back.
bool wasReset(const HBA_PORTSTATISTICS &before, const HBA_PORTSTATISTICS &after) {
    // A counter missing from either sample is skipped, since a step from 5 to -1 would otherwise
    // pass for a reset.
    return std::any_of(kCounters.begin(), kCounters.end(), [&](const Counter &c) {
        return kept(before.*c.field) && kept(after.*c.field) && after.*c.field < before.*c.field;
    });
}

} // namespace

bool countersRestarted(const HBA_PORTSTATISTICS &before, const HBA_PORTSTATISTICS &after) {
    if (wasReset(before, after))
        return true;
    // Catches the restart wasReset cannot see, where nothing went down: all counters 0 and the
    // time at 10 in both samples. Where no time is kept, -1 <= -1 holds too, so all-zero counters
    // then count as restarted.
    bool zero = std::all_of(kCounters.begin(), kCounters.end(), [&](const Counter &c) {
        return c.role == Role::Time || !kept(after.*c.field) || after.*c.field == 0;
    });
    return zero && after.SecondsSinceLastReset <= before.SecondsSinceLastReset;
}

Value counterShown(HBA_INT64 value) { return value < 0 ? Value{} : Value{int64_t{value}}; }

namespace {

Value perSecond(const std::optional<double> &rate) { return rate ? Value{*rate} : Value{}; }
// Rounded to the byte, never cut down.
Value bytesPerSecond(const std::optional<double> &rate) {
    return rate ? Value{humanBytes(static_cast<uint64_t>(std::llround(*rate)), Units::Decimal)} : Value{};
}

} // namespace

std::vector<Column> rateColumns() {
    return {{"adapter", "Adapter"},
            {"port", "Port"},
            {"port_state", "State"},
            {"rx_frames_per_second", "Rx frames/s", true, true, 3},
            {"tx_frames_per_second", "Tx frames/s", true, true, 3},
            {"rx", "Rx/s", true, false},
            {"tx", "Tx/s", true, false},
            {"rx_bytes_per_second", "Rx bytes/s", false},
            {"tx_bytes_per_second", "Tx bytes/s", false},
            {"reset", "Reset", true, true, 2},
            {"errors", "Errors"}};
}

// Eight cells for the eight columns after the state. The byte rates go in twice, as readable text
// and as plain numbers.
std::vector<Value> rateCells(const CounterChange &c) {
    return {perSecond(c.rxFrames),     perSecond(c.txFrames), bytesPerSecond(c.rxBytes), bytesPerSecond(c.txBytes),
            perSecond(c.rxBytes),      perSecond(c.txBytes),  Value{c.reset},            Value{c.errors}};
}

std::optional<CounterChange> CounterSampler::take(const std::optional<HBA_PORTSTATISTICS> &current, double seconds) {
    std::optional<CounterChange> out;
    if (current && previous_)
        out = compareCounters(*previous_, *current, seconds);
    // Stored even when empty: after a failed read the next sample has nothing to compare with, and
    // changes resume with the one after it.
    previous_ = current;
    return out;
}

bool CounterSampler::moved(const std::optional<HBA_PORTSTATISTICS> &current) const {
    return !current || !previous_ || countersMoved(*previous_, *current);
}

bool countersMoved(const HBA_PORTSTATISTICS &before, const HBA_PORTSTATISTICS &after) {
    return std::any_of(kCounters.begin(), kCounters.end(), [&](const Counter &c) {
        return c.role != Role::Time && after.*c.field != before.*c.field;
    });
}

CounterChange compareCounters(const HBA_PORTSTATISTICS &before, const HBA_PORTSTATISTICS &after, double seconds) {
    CounterChange change;
    // One counter going down marks them all as reset: with A from 10 to 2 and B from 5 to 8, B's
    // change is 8, not 3.
    change.reset = wasReset(before, after);
    change.seconds = seconds;
    // After a reset the counts started again from 0, as many seconds ago as
    // the adapter says when it says so.
    if (change.reset && kept(after.SecondsSinceLastReset))
        change.seconds = std::min(seconds, static_cast<double>(after.SecondsSinceLastReset));
    // Never negative: without a reset no kept counter went down, and after one the new value
    // stands alone, so the old one need not be kept.
    auto delta = [&](HBA_INT64 HBA_PORTSTATISTICS::*field) -> std::optional<HBA_INT64> {
        if (!kept(after.*field) || (!change.reset && !kept(before.*field)))
            return std::nullopt;
        return change.reset ? after.*field : after.*field - before.*field;
    };
    auto rate = [&](HBA_INT64 HBA_PORTSTATISTICS::*field, double scale) -> std::optional<double> {
        auto d = delta(field);
        // A reset under a second ago can leave 0 seconds, which gives no rate; the error counts
        // below do not depend on the time.
        if (!d || change.seconds <= 0)
            return std::nullopt;
        return static_cast<double>(*d) * scale / change.seconds;
    };
    change.rxFrames = rate(&HBA_PORTSTATISTICS::RxFrames, 1);
    change.txFrames = rate(&HBA_PORTSTATISTICS::TxFrames, 1);
    change.rxBytes = rate(&HBA_PORTSTATISTICS::RxWords, kBytesPerWord);
    change.txBytes = rate(&HBA_PORTSTATISTICS::TxWords, kBytesPerWord);
    for (const Counter &c : kCounters)
        if (c.role == Role::Error || c.role == Role::LinkError)
            if (auto d = delta(c.field); d && *d > 0)
                change.errors.push_back({c.key, c.label, *d});
    return change;
}

} // namespace krvadm
