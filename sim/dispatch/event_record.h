// The event record the simulated adapters deliver. Besides the kind and the
// port WWN that the library reads, it carries a sequence number, the adapter
// and port indices and the port's address.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "dispatch/event_delivery.h"

namespace pqdsim::events {

constexpr std::size_t kSequenceOffset = 0;
constexpr std::size_t kAdapterOffset = 4;
constexpr std::size_t kPortOffset = 8;
constexpr std::size_t kPortFcIdOffset = 12;
static_assert(kPortFcIdOffset + 4 <= PQD_EVENT_KIND_OFFSET);
static_assert(PQD_EVENT_WWN_OFFSET + sizeof(Wwn) <= PQD_EVENT_RECORD_SIZE);

inline void putWord(std::vector<uint8_t> &record, std::size_t offset, uint32_t value) {
    std::memcpy(record.data() + offset, &value, sizeof value);
}

// A record of `size` bytes (at least PQD_EVENT_RECORD_SIZE), zero beyond
// its fields.
inline std::vector<uint8_t> buildRecord(const PortEvent &event, uint32_t sequence, uint32_t size) {
    std::vector<uint8_t> record(size);
    putWord(record, kSequenceOffset, sequence);
    putWord(record, kAdapterOffset, event.adapter);
    putWord(record, kPortOffset, event.port);
    putWord(record, kPortFcIdOffset, event.portFcId);
    record[PQD_EVENT_KIND_OFFSET] = event.kind;
    std::memcpy(record.data() + PQD_EVENT_WWN_OFFSET, event.portWwn.data(), event.portWwn.size());
    return record;
}

} // namespace pqdsim::events
