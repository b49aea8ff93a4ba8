// The fifteen counters of HBA_PORTSTATISTICS by name: the keys krvadm shows
// them under, their labels for people, what they count, and their families
// in krvadm metrics.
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
    const char *metric; // the name of its family in krvadm metrics, after the prefix
    const char *help;   // what the family counts
};

inline constexpr std::array<Counter, 15> kCounters = {{
    {"seconds_since_last_reset", "Seconds since last reset", &HBA_PORTSTATISTICS::SecondsSinceLastReset, Role::Time,
     "seconds_since_last_reset_total", "Seconds since the port counters were last reset."},
    {"tx_frames", "Frames sent", &HBA_PORTSTATISTICS::TxFrames, Role::Traffic,
     "tx_frames_total", "Frames the port sent."},
    {"tx_words", "Words sent", &HBA_PORTSTATISTICS::TxWords, Role::Traffic,
     "tx_words_total", "Transmission words (4 bytes) the port sent."},
    {"rx_frames", "Frames received", &HBA_PORTSTATISTICS::RxFrames, Role::Traffic,
     "rx_frames_total", "Frames the port received."},
    {"rx_words", "Words received", &HBA_PORTSTATISTICS::RxWords, Role::Traffic,
     "rx_words_total", "Transmission words (4 bytes) the port received."},
    {"lip_count", "LIPs", &HBA_PORTSTATISTICS::LIPCount, Role::Error,
     "lip_total", "Loop initialisation primitive sequences (LIP) on the port."},
    {"nos_count", "NOS primitives", &HBA_PORTSTATISTICS::NOSCount, Role::Error,
     "nos_total", "Not Operational primitive sequences (NOS) the port received."},
    {"error_frames", "Error frames", &HBA_PORTSTATISTICS::ErrorFrames, Role::Error,
     "error_frames_total", "Frames the port received in error."},
    {"dumped_frames", "Dumped frames", &HBA_PORTSTATISTICS::DumpedFrames, Role::Error,
     "dumped_frames_total", "Frames the port dropped."},
    {"link_failure_count", "Link failures", &HBA_PORTSTATISTICS::LinkFailureCount, Role::LinkError,
     "link_failure_total", "Failures of the port's link."},
    {"loss_of_sync_count", "Losses of sync", &HBA_PORTSTATISTICS::LossOfSyncCount, Role::LinkError,
     "loss_of_sync_total", "Losses of synchronisation on the port's link."},
    {"loss_of_signal_count", "Losses of signal", &HBA_PORTSTATISTICS::LossOfSignalCount, Role::LinkError,
     "loss_of_signal_total", "Losses of signal on the port's link."},
    {"primitive_seq_protocol_err_count", "Primitive sequence errors",
     &HBA_PORTSTATISTICS::PrimitiveSeqProtocolErrCount, Role::LinkError,
     "primitive_seq_protocol_errors_total", "Primitive sequence protocol errors on the port's link."},
    {"invalid_tx_word_count", "Invalid words", &HBA_PORTSTATISTICS::InvalidTxWordCount, Role::LinkError,
     "invalid_tx_words_total", "Invalid transmission words the port received."},
    {"invalid_crc_count", "Invalid CRCs", &HBA_PORTSTATISTICS::InvalidCRCCount, Role::LinkError,
     "invalid_crc_total", "Frames the port received with an invalid CRC."},
}};

} // namespace krvadm
