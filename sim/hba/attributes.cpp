// Adapter and port attributes.
#include "control/journal.h"
#include "boot/boot.h"
#include "hba/topology.h"
#include "hba/fill.h"
#include "pqd/pqd.h"
#include "world/world.h"

namespace pqdsim {

// Resets the record first, so a member not set below reads as zero. Texts pass through fillText,
// which keeps at most one character less than the field holds and leaves a terminating zero; an
// absent optional text becomes an empty string.
void fillAdapterAttributes(const Adapter &a, HBA_ADAPTERATTRIBUTES &out) {
    out = HBA_ADAPTERATTRIBUTES{};
    fillText(out.Manufacturer, a.manufacturer);
    fillText(out.SerialNumber, a.serialNumber);
    fillText(out.Model, a.model);
    fillText(out.ModelDescription, a.modelDescription);
    out.NodeWWN = toHbaWwn(a.nodeWwn);
    fillText(out.NodeSymbolicName, a.nodeSymbolicName);
    fillText(out.HardwareVersion, a.hardwareVersion);
    fillText(out.DriverVersion, a.driverVersion);
    fillText(out.OptionROMVersion, a.optionRomVersion);
    fillText(out.FirmwareVersion, reportedFirmwareVersion(a));
    out.VendorSpecificID = a.vendorSpecificId;
    out.NumberOfPorts = static_cast<HBA_UINT32>(a.ports.size());
    fillText(out.DriverName, a.driverName);
}

// Builds the address in the model's terms, where a negative number stands for none. A target of -1
// turns into 0xFFFFFFFF through the unsigned cast, and a negative LUN becomes kNoLocatorLun, the
// same bit pattern.
ScsiDeviceAddress locatorOf(const Adapter &a, const Port &p, int32_t target, int64_t lun) {
    ScsiDeviceAddress address{};
    fillText(address.driverName, a.driverName);
    address.instance = a.driverInstance;
    address.target = static_cast<uint32_t>(target);
    address.lun = lun < 0 ? kNoLocatorLun : static_cast<uint32_t>(lun);
    address.hostNo = p.scsiHost;
    return address;
}

// The field is declared as text but carries the raw bytes of the ScsiDeviceAddress, so it must be
// copied back into that type and not read as a string. The array reference keeps sizeof at 256; a
// plain pointer would clear only a few bytes. The structure must not outgrow the field.
void fillLocator(const Adapter &a, const Port &p, int32_t target, int64_t lun, char (&field)[256]) {
    ScsiDeviceAddress address = locatorOf(a, p, target, lun);
    std::memset(field, 0, sizeof field);
    std::memcpy(field, &address, sizeof address);
}

void fillOwnPortAttributes(const Adapter &a, const Port &p, HBA_PORTATTRIBUTES &out) {
    out = HBA_PORTATTRIBUTES{};
    out.NodeWWN = toHbaWwn(p.nodeWwn);
    out.PortWWN = toHbaWwn(p.portWwn);
    out.PortFcId = p.fcId;
    out.PortType = p.type;
    out.PortState = p.state;
    out.PortSupportedClassofService = p.classOfService;
    // The copy length comes from the model, so its type table must not be larger than the record's
    // bits.
    std::memcpy(out.PortSupportedFc4Types.bits, p.supportedFc4Types.data(), p.supportedFc4Types.size());
    std::memcpy(out.PortActiveFc4Types.bits, p.activeFc4Types.data(), p.activeFc4Types.size());
    fillText(out.PortSymbolicName, p.symbolicName);
    // Neither target nor LUN is given, so both hold 0xFFFFFFFF and the locator names just the SCSI
    // host of the port.
    fillLocator(a, p, kNoLocatorTarget, -1, out.OSDeviceName);
    out.PortSupportedSpeed = p.supportedSpeed;
    out.PortSpeed = p.speed;
    out.PortMaxFrameSize = p.maxFrameSize;
    out.FabricName = toHbaWwn(p.fabricName);
    out.NumberofDiscoveredPorts = static_cast<HBA_UINT32>(p.discovered.size());
}

// Identity, state and class of service come from the remote port, while speed, frame size and
// fabric name are those of the local port it is seen through. The discovered port count is not set
// and stays zero from the reset.
void fillRemotePortAttributes(const Adapter &a, const Port &via, const RemotePort &r, HBA_PORTATTRIBUTES &out) {
    out = HBA_PORTATTRIBUTES{};
    out.NodeWWN = toHbaWwn(r.nodeWwn);
    out.PortWWN = toHbaWwn(r.portWwn);
    out.PortFcId = r.fcId;
    out.PortType = r.type;
    out.PortState = r.state;
    out.PortSupportedClassofService = r.classOfService;
    std::memcpy(out.PortSupportedFc4Types.bits, r.fc4Types.data(), r.fc4Types.size());
    // The model keeps one type table for a remote port, so supported and active types are equal.
    std::memcpy(out.PortActiveFc4Types.bits, r.fc4Types.data(), r.fc4Types.size());
    fillText(out.PortSymbolicName, r.symbolicName);
    fillLocator(a, via, r.scsiTarget, -1, out.OSDeviceName);
    out.PortSupportedSpeed = via.supportedSpeed;
    out.PortSpeed = via.speed;
    out.PortMaxFrameSize = via.maxFrameSize;
    out.FabricName = toHbaWwn(via.fabricName);
}

} // namespace pqdsim

using namespace pqdsim;

// An injected result returns before the world is locked or the record touched. After that the
// adapter index is checked before the pointer, so a bad index with a null pointer gives the index
// error.
extern "C" HBA_STATUS GetAdapterAttributes(uint32_t adapter, HBA_ADAPTERATTRIBUTES *attributes) {
    Call call("GetAdapterAttributes", adapter);
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    auto lock = readWorld();
    const Adapter *a = findAdapter(adapter);
    if (!a)
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!attributes)
        return call.result(HBA_STATUS_ERROR_ARG);
    fillAdapterAttributes(*a, *attributes);
    call.buffer(attributes, sizeof *attributes);
    return call.result(HBA_STATUS_OK);
}

extern "C" HBA_STATUS GetAdapterPortAttributes(uint32_t adapter, uint32_t port, HBA_PORTATTRIBUTES *attributes) {
    Call call("GetAdapterPortAttributes", adapter, {port});
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    auto lock = readWorld();
    const Adapter *a = findAdapter(adapter);
    if (!a)
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    const Port *p = findPort(adapter, port);
    if (!p)
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!attributes)
        return call.result(HBA_STATUS_ERROR_ARG);
    // This comes after the index and pointer checks, so those errors win over stale data. The
    // caller gets past it with RefreshInformation; GetAdapterAttributes has no such test.
    if (isStale(*a))
        return call.result(HBA_STATUS_ERROR_STALE_DATA);
    fillOwnPortAttributes(*a, *p, *attributes);
    call.buffer(attributes, sizeof *attributes);
    return call.result(HBA_STATUS_OK);
}
