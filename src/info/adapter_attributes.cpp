// Adapter attributes: the snapshot, refilled by the adapter access library
// and completed with the name-server node name, a serial number when the
// adapter gives none, the dual-channel model suffix and this library's
// version in the driver version text.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "diag/dual_channel.h"
#include "info/entry_checks.h"
#include "info/port_rules.h"
#include "korvan/diag.h"
#include "korvan/info.h"
#include "platform/block_copy.h"
#include "platform/text.h"

namespace {

constexpr const char *kLibraryVersion = "2.3.b";
constexpr const char *kLibraryDate = "07-12-10";
// Bytes 2..7 of port 0's WWN make the serial number of an adapter without one.
constexpr int kSerialFirstByte = 2;
constexpr int kWwnBytes = 8;
constexpr std::string_view kDualChannelSuffix = "DC";
// Boards of this family with this maximum SRAM size are dual-channel.
constexpr uint32_t kDualChannelSramSize = 0x7FFFC;

void fillNodeSymbolicName(uint32_t adapter, HBA_STATUS portStatus, const HBA_PORTATTRIBUTES &port0,
                          HBA_ADAPTERATTRIBUTES &attributes) {
    if (portStatus != HBA_STATUS_ERROR_STALE_DATA && korvan::reachesNameServer(port0.PortState, port0.PortType) &&
        getSymNodeName(adapter, attributes.NodeSymbolicName, &attributes.NodeWWN) == 0)
        return;
    korvan::clearBlock(attributes.NodeSymbolicName, sizeof attributes.NodeSymbolicName);
}

void fillMissingSerialNumber(const HBA_PORTATTRIBUTES &port0, HBA_ADAPTERATTRIBUTES &attributes) {
    if (attributes.SerialNumber[0] != '\0')
        return;
    const HBA_UINT8 *w = port0.PortWWN.wwn;
    char serial[2 * (kWwnBytes - kSerialFirstByte) + 1];
    std::snprintf(serial, sizeof serial, "%02x%02x%02x%02x%02x%02x", w[2], w[3], w[4], w[5], w[6], w[7]);
    korvan::copyField(attributes.SerialNumber, serial);
}

// The family is asked once: IsVeskDC would ask for it again.
bool isDualChannel(uint32_t adapter) {
    const uint32_t family = AdapterFamily(adapter);
    if (family == KORVAN_FAMILY_F980) {
        uint32_t sramSize = 0, second = 0;
        return GetMaxSramSize(adapter, &sramSize, &second) == 0 && sramSize == kDualChannelSramSize;
    }
    return korvan::diag::isDualChannelOfFamily(adapter, family, AdapterNum);
}

// "DC" after the model of a dual-channel board, unless the model already
// ends in it; a model that leaves no room for it stays as it is.
void markDualChannel(uint32_t adapter, HBA_ADAPTERATTRIBUTES &attributes) {
    char *model = attributes.Model;
    model[sizeof attributes.Model - 1] = '\0';
    std::string_view text = korvan::fieldText(attributes.Model);
    if (text.size() > kDualChannelSuffix.size() && text.ends_with(kDualChannelSuffix))
        return;
    if (isDualChannel(adapter))
        korvan::appendWhole(attributes.Model, kDualChannelSuffix);
}

// The library's text with this library's version after it, as the format
// "%s; HBAAPI(I) v%s, %s" gives it; a text that leaves no room for the
// addition stays as the adapter reported it.
void extendDriverVersion(HBA_ADAPTERATTRIBUTES &attributes) {
    static const std::string addition = std::string("; HBAAPI(I) v") + kLibraryVersion + ", " + kLibraryDate;
    attributes.DriverVersion[sizeof attributes.DriverVersion - 1] = '\0';
    korvan::appendWhole(attributes.DriverVersion, addition);
}

} // namespace

extern "C" HBA_STATUS KORVAN_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES *attributes) {
    uint32_t adapter = 0;
    if (HBA_STATUS refused = korvan::checkHandle(handle, attributes, adapter))
        return refused;
    korvan::copyBlock(attributes, &sniaAdapters[adapter].adapterAttributes, sizeof *attributes);
    HBA_STATUS status = GetAdapterAttributes(adapter, attributes);
    // The access library fills the record; of it only the fields below are
    // read, so only they start cleared (a failed query reads as no port).
    HBA_PORTATTRIBUTES port0;
    port0.PortState = 0;
    port0.PortType = 0;
    port0.PortWWN = HBA_WWN{};
    HBA_STATUS portStatus = GetAdapterPortAttributes(adapter, 0, &port0);
    fillNodeSymbolicName(adapter, portStatus, port0, *attributes);
    fillMissingSerialNumber(port0, *attributes);
    markDualChannel(adapter, *attributes);
    extendDriverVersion(*attributes);
    return status;
}
