// The per-adapter records: initialisation and the snapshot taken at start.
#include <cstdio>
#include <cstring>

#include "korvan/frame.h"
#include "platform/text.h"

namespace {

constexpr const char *kNamePrefix = "Korvan-";
// Bytes 2..4 of port 0's WWN make the vendor id, 5..7 the serial suffix.
constexpr int kVendorIdFirstByte = 2;
constexpr int kSerialSuffixFirstByte = 5;
constexpr int kWwnBytes = 8;

void initRecord(SniaAdapterRecord &record) {
    sniaInitAdapterAttributes(&record.adapterAttributes);
    record.isOpen = 0;
    record.openCount = 0;
    std::memset(record.openSlots, 0, sizeof record.openSlots);
    for (auto &port : record.ports) {
        sniaInitAdapterPortAttributes(&port.portAttributes);
        sniaInitPortStatistics(&port.portStatistics);
    }
}

} // namespace

extern "C" void sniaInitAdapterAttributes(HBA_ADAPTERATTRIBUTES *attributes) {
    attributes->NumberOfPorts = 0;
}

extern "C" void sniaInitAdapterPortAttributes(HBA_PORTATTRIBUTES *attributes) {
    std::memset(attributes, 0, sizeof *attributes);
}

extern "C" void sniaInitPortStatistics(HBA_PORTSTATISTICS *statistics) {
    std::memset(statistics, 0xFF, sizeof *statistics);
}

extern "C" void sniaGetAdapterAttributes(uint32_t adapter, HBA_ADAPTERATTRIBUTES *attributes) {
    (void)GetAdapterAttributes(adapter, attributes);
    HBA_PORTATTRIBUTES port0{};
    (void)GetAdapterPortAttributes(adapter, 0, &port0);
    const HBA_UINT8 *wwn = port0.PortWWN.wwn;
    for (int i = kVendorIdFirstByte; i < kSerialSuffixFirstByte; ++i)
        attributes->VendorSpecificID = (attributes->VendorSpecificID << 8) | wwn[i];
    // The suffix goes on whole or not at all: a serial number that leaves no
    // room for it stays as the adapter reported it.
    char suffix[2 * (kWwnBytes - kSerialSuffixFirstByte) + 1] = {};
    for (int i = kSerialSuffixFirstByte; i < kWwnBytes; ++i)
        std::snprintf(suffix + 2 * (i - kSerialSuffixFirstByte), 3, "%2x", wwn[i]);
    korvan::appendWhole(attributes->SerialNumber, suffix);
}

extern "C" HBA_STATUS sniaGetPortStatistics(uint32_t adapter, uint32_t port, HBA_PORTSTATISTICS *statistics) {
    return GetPortStatistics(adapter, port, statistics);
}

extern "C" void snia_itoa(uint32_t value, char *text) {
    int n = 0;
    do {
        text[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    text[n] = '\0';
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        char c = text[i];
        text[i] = text[j];
        text[j] = c;
    }
}

// The name must fit the standard's 256-byte adapter-name buffer, so that
// KORVAN_GetAdapterName can hand out exactly the name KORVAN_OpenAdapter
// matches: an over-long model is cut, the index suffix always stays.
extern "C" void createAdapterName(uint32_t adapter, const char *model, char *name) {
    constexpr std::size_t kNameFit = 256;
    char number[11];
    snia_itoa(adapter + 1, number);
    std::size_t fixed = std::strlen(kNamePrefix) + 1 + std::strlen(number);
    std::size_t modelRoom = kNameFit - 1 - fixed;
    std::string_view modelText(model, strnlen(model, modelRoom));
    std::snprintf(name, kNameFit, "%s%.*s-%s", kNamePrefix, static_cast<int>(modelText.size()),
                  modelText.data(), number);
}

extern "C" void sniaInitAdapters(void) {
    for (uint32_t i = 0; i < AdapterNum; ++i) {
        SniaAdapterRecord &record = sniaAdapters[i];
        initRecord(record);
        sniaGetAdapterAttributes(i, &record.adapterAttributes);
        char model[sizeof record.adapterAttributes.Model + 1] = {};
        std::memcpy(model, record.adapterAttributes.Model, sizeof record.adapterAttributes.Model);
        createAdapterName(i, model, record.adapterName);
        for (uint32_t port = 0; port < KORVAN_SNAPSHOT_PORTS; ++port) {
            sniaGetAdapterPortAttributes(i, port, &record.ports[port].portAttributes);
            (void)sniaGetPortStatistics(i, port, &record.ports[port].portStatistics);
        }
    }
}
