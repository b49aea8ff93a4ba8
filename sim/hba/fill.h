// Filling HBA API records from the model.
#pragma once

#include <cstring>
#include <optional>
#include <string>

#include "pqd/pqd.h"
#include "world/model.h"

namespace pqdsim {

template <std::size_t N> void fillText(char (&field)[N], const std::string &text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N - 1 ? text.size() : N - 1);
}

template <std::size_t N> void fillText(char (&field)[N], const std::optional<std::string> &text) {
    fillText(field, text.value_or(std::string()));
}

inline HBA_WWN toHbaWwn(const Wwn &w) {
    HBA_WWN out;
    std::memcpy(out.wwn, w.data(), sizeof out.wwn);
    return out;
}

inline Wwn fromHbaWwn(const HBA_WWN &w) {
    Wwn out;
    std::memcpy(out.data(), w.wwn, out.size());
    return out;
}

void fillAdapterAttributes(const Adapter &a, HBA_ADAPTERATTRIBUTES &out);

// The ScsiDeviceAddress the driver leaves for the SCSI host of a port of
// the adapter, or a target or a LUN behind it; -1 stands for none.
constexpr int32_t kNoLocatorTarget = -1;
constexpr uint32_t kNoLocatorLun = 0xFFFFFFFFu;
ScsiDeviceAddress locatorOf(const Adapter &a, const Port &p, int32_t target, int64_t lun);
void fillLocator(const Adapter &a, const Port &p, int32_t target, int64_t lun, char (&field)[256]);
// An adapter's own port; OSDeviceName carries the ScsiDeviceAddress of its
// SCSI host.
void fillOwnPortAttributes(const Adapter &a, const Port &p, HBA_PORTATTRIBUTES &out);
// A port discovered through `via`; OSDeviceName carries the locator of its
// SCSI target.
void fillRemotePortAttributes(const Adapter &a, const Port &via, const RemotePort &r, HBA_PORTATTRIBUTES &out);

} // namespace pqdsim
