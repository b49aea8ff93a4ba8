// The fifteen counters of HBA_PORTSTATISTICS by name: the keys krvadm shows
// them under, their labels for people, and which of them count link errors.
// A counter the adapter does not keep reads -1.
#pragma once

#include <array>

#include "korvan/hba.h"

namespace krvadm {

// What a counter counts: the time since the counters were reset, traffic,
// errors and events of the port, or faults of the link itself (shown where
// a link is examined).
enum class Role { Time, Traffic, Error, LinkError };

struct Counter {
    const char *key;
    const char *label;
    HBA_INT64 HBA_PORTSTATISTICS::*field;
    Role role;
};

inline constexpr std::array<Counter, 15> kCounters = {{
    {"seconds_since_last_reset", "Seconds since last reset", &HBA_PORTSTATISTICS::SecondsSinceLastReset, Role::Time},
    {"tx_frames", "Frames sent", &HBA_PORTSTATISTICS::TxFrames, Role::Traffic},
    {"tx_words", "Words sent", &HBA_PORTSTATISTICS::TxWords, Role::Traffic},
    {"rx_frames", "Frames received", &HBA_PORTSTATISTICS::RxFrames, Role::Traffic},
    {"rx_words", "Words received", &HBA_PORTSTATISTICS::RxWords, Role::Traffic},
    {"lip_count", "LIPs", &HBA_PORTSTATISTICS::LIPCount, Role::Error},
    {"nos_count", "NOS primitives", &HBA_PORTSTATISTICS::NOSCount, Role::Error},
    {"error_frames", "Error frames", &HBA_PORTSTATISTICS::ErrorFrames, Role::Error},
    {"dumped_frames", "Dumped frames", &HBA_PORTSTATISTICS::DumpedFrames, Role::Error},
    {"link_failure_count", "Link failures", &HBA_PORTSTATISTICS::LinkFailureCount, Role::LinkError},
    {"loss_of_sync_count", "Losses of sync", &HBA_PORTSTATISTICS::LossOfSyncCount, Role::LinkError},
    {"loss_of_signal_count", "Losses of signal", &HBA_PORTSTATISTICS::LossOfSignalCount, Role::LinkError},
    {"primitive_seq_protocol_err_count", "Primitive sequence errors",
     &HBA_PORTSTATISTICS::PrimitiveSeqProtocolErrCount, Role::LinkError},
    {"invalid_tx_word_count", "Invalid words", &HBA_PORTSTATISTICS::InvalidTxWordCount, Role::LinkError},
    {"invalid_crc_count", "Invalid CRCs", &HBA_PORTSTATISTICS::InvalidCRCCount, Role::LinkError},
}};

} // namespace krvadm
