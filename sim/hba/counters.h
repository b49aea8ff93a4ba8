// The port counters by name: the world description's keys, the model's
// fields and the HBA API record's fields, in the record's order.
#pragma once

#include <array>

#include "hba/statistics.h"
#include "pqd/pqd.h"

namespace pqdsim {

// Ties one counter's key to its place in both structures through member pointers, so that code can
// loop over the counters without naming them. For the "tx_frames" entry f, `record.*f.record =
// counters.*f.model` copies txFrames to TxFrames.
struct CounterField {
    const char *key;
    int64_t PortCounters::*model;
    HBA_INT64 HBA_PORTSTATISTICS::*record;
};

// The size is written out, and the compiler guards it one way only: an entry too many does not
// compile, but a size larger than the list leaves trailing entries with a null key and null member
// pointers. Change the size together with the list.
inline constexpr std::array<CounterField, 15> kCounterFields = {{
    {"seconds_since_last_reset", &PortCounters::secondsSinceLastReset, &HBA_PORTSTATISTICS::SecondsSinceLastReset},
    {"tx_frames", &PortCounters::txFrames, &HBA_PORTSTATISTICS::TxFrames},
    {"tx_words", &PortCounters::txWords, &HBA_PORTSTATISTICS::TxWords},
    {"rx_frames", &PortCounters::rxFrames, &HBA_PORTSTATISTICS::RxFrames},
    {"rx_words", &PortCounters::rxWords, &HBA_PORTSTATISTICS::RxWords},
    {"lip_count", &PortCounters::lipCount, &HBA_PORTSTATISTICS::LIPCount},
    {"nos_count", &PortCounters::nosCount, &HBA_PORTSTATISTICS::NOSCount},
    {"error_frames", &PortCounters::errorFrames, &HBA_PORTSTATISTICS::ErrorFrames},
    {"dumped_frames", &PortCounters::dumpedFrames, &HBA_PORTSTATISTICS::DumpedFrames},
    {"link_failure_count", &PortCounters::linkFailureCount, &HBA_PORTSTATISTICS::LinkFailureCount},
    {"loss_of_sync_count", &PortCounters::lossOfSyncCount, &HBA_PORTSTATISTICS::LossOfSyncCount},
    {"loss_of_signal_count", &PortCounters::lossOfSignalCount, &HBA_PORTSTATISTICS::LossOfSignalCount},
    {"primitive_seq_protocol_err_count", &PortCounters::primitiveSeqProtocolErrCount,
     &HBA_PORTSTATISTICS::PrimitiveSeqProtocolErrCount},
    {"invalid_tx_word_count", &PortCounters::invalidTxWordCount, &HBA_PORTSTATISTICS::InvalidTxWordCount},
    {"invalid_crc_count", &PortCounters::invalidCRCCount, &HBA_PORTSTATISTICS::InvalidCRCCount},
}};

} // namespace pqdsim
