// An adapter opened for a command: its handle, attributes and ports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "access/library.h"
#include "host/update_journal.h"

namespace krvadm {

struct OpenAdapter {
    uint32_t adapter = 0;
    std::string name;
    std::unique_ptr<AdapterHandle> handle;
    HBA_ADAPTERATTRIBUTES attributes{};
    uint32_t ports = 0;
    std::optional<PendingUpdate> pending; // an update interrupted on it (said on standard error)
};

// Opens the adapter `adapter` (called `label` in messages) and reads its
// attributes; nothing, with `why` said, when either fails.
std::optional<OpenAdapter> openAdapter(Library &library, uint32_t adapter, const std::string &label,
                                       std::string &why);
// The same for an ADAPTER argument (index or name); prints the failure.
std::optional<OpenAdapter> openAdapter(Context &context, const std::string &given);

// The ports a command covers: `port`, or every port of the adapter; prints
// the failure when the adapter (`label`) has no such port.
std::optional<std::vector<uint32_t>> choosePorts(const OpenAdapter &open, std::optional<uint32_t> port,
                                                 const std::string &label);

// The attributes of port `port`; `why` says what failed.
std::optional<HBA_PORTATTRIBUTES> readPort(const Library &library, const OpenAdapter &open, uint32_t port,
                                           std::string &why);

} // namespace krvadm
