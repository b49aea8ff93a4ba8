// The variable-length tables of the HBA API (target mappings), read with room
// for as many entries as the library says there are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "korvan/hba.h"

namespace krvadm {

// Asks `query` for the table, with room for as many entries as it says
// there are. Nothing when it fails; `status` says why.
template <typename Table, typename Entry, typename Query>
std::optional<std::vector<Entry>> readTable(Query query, HBA_STATUS &status) {
    constexpr HBA_UINT32 kFirstRoom = 64;
    constexpr int kAttempts = 3; // the count may grow between two calls
    HBA_UINT32 room = kFirstRoom;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::vector<uint8_t> bytes(sizeof(Table) + room * sizeof(Entry));
        auto *table = reinterpret_cast<Table *>(bytes.data());
        table->NumberOfEntries = room;
        status = query(table);
        if (status == HBA_STATUS_ERROR_MORE_DATA && table->NumberOfEntries > room) {
            room = table->NumberOfEntries;
            continue;
        }
        if (status != HBA_STATUS_OK)
            return std::nullopt;
        const Entry *entries = table->entry;
        return std::vector<Entry>(entries, entries + std::min(table->NumberOfEntries, room));
    }
    return std::nullopt;
}

// The version 2 target mapping of the adapter port `port`.
inline std::optional<std::vector<HBA_FCPSCSIENTRYV2>> readPortMapping(const HBA_ENTRYPOINTSV2 &api, HBA_HANDLE handle,
                                                                      const HBA_WWN &port, HBA_STATUS &status) {
    return readTable<HBA_FCPTARGETMAPPINGV2, HBA_FCPSCSIENTRYV2>(
        [&](HBA_FCPTARGETMAPPINGV2 *t) { return api.GetFcpTargetMappingV2Handler(handle, port, t); }, status);
}

} // namespace krvadm
