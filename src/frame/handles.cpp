// Adapter names and handles. A handle holds the adapter index + 1 in bits
// 8..15 and the handle slot + 1 in bits 0..7; 0 means no handle. Bits 16..31
// are ignored, and the common library masks them off.
//
// Adapter 255's index + 1 does not fit the byte: its handles come out as
// 0x1xxxx and read back with an adapter byte of 0, which therefore names
// adapter 255. Any other reading would hand out handles that every entry
// point refuses.
#include <cstring>

#include "korvan/frame.h"

namespace {

constexpr uint32_t kHandleMask = 0xFFFF;
constexpr uint32_t kByteBits = 8;
constexpr uint32_t kByteMask = 0xFF;
constexpr std::size_t kAdapterNameBuffer = 256;

HBA_HANDLE makeHandle(uint32_t adapter, uint32_t slot) {
    return ((adapter + 1) << kByteBits) | (slot + 1);
}

int findAdapter(const char *name) {
    for (uint32_t i = 0; i < AdapterNum; ++i)
        if (std::strcmp(sniaAdapters[i].adapterName, name) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace

extern "C" HBA_UINT32 KORVAN_GetNumberOfAdapters(void) { return AdapterNum; }

extern "C" HBA_STATUS KORVAN_GetAdapterName(HBA_UINT32 adapter, char *name) {
    if (adapter >= AdapterNum)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    const char *own = sniaAdapters[adapter].adapterName;
    std::memcpy(name, own, strnlen(own, kAdapterNameBuffer - 1) + 1);
    name[kAdapterNameBuffer - 1] = '\0';
    return HBA_STATUS_OK;
}

extern "C" HBA_HANDLE KORVAN_OpenAdapter(char *name) {
    if (!name)
        return 0;
    int found = findAdapter(name);
    if (found < 0)
        return 0;
    auto adapter = static_cast<uint32_t>(found);
    SniaAdapterRecord &record = sniaAdapters[adapter];
    if (record.openCount == 0) {
        record.isOpen = 1;
        record.openCount = 1;
        record.openSlots[0] = 1;
        return makeHandle(adapter, 0);
    }
    if (record.isOpen != 1 || record.openCount >= KORVAN_MAX_HANDLES)
        return 0;
    for (uint32_t slot = 0; slot < KORVAN_MAX_HANDLES; ++slot) {
        if (record.openSlots[slot] == 0) {
            record.openSlots[slot] = 1;
            ++record.openCount;
            return makeHandle(adapter, slot);
        }
    }
    return 0;
}

extern "C" HBA_STATUS verifyHandle(HBA_HANDLE handle, uint32_t *adapter) {
    uint32_t value = handle & kHandleMask;
    uint32_t adapterByte = (value >> kByteBits) & kByteMask;
    uint32_t slotByte = value & kByteMask;
    if (slotByte == 0)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    uint32_t index = (adapterByte + kByteMask) & kByteMask; // byte 0 names adapter 255
    uint32_t slot = slotByte - 1;
    if (index >= AdapterNum || sniaAdapters[index].isOpen != 1 || slot >= KORVAN_MAX_HANDLES ||
        sniaAdapters[index].openSlots[slot] != 1)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    *adapter = index;
    return HBA_STATUS_OK;
}

extern "C" void KORVAN_CloseAdapter(HBA_HANDLE handle) {
    uint32_t adapter = 0;
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return;
    SniaAdapterRecord &record = sniaAdapters[adapter];
    uint32_t slot = (handle & kByteMask) - 1;
    if (slot < KORVAN_MAX_HANDLES && record.openSlots[slot] == 1) {
        record.openSlots[slot] = 0;
        if (record.openCount > 0)
            --record.openCount;
    }
    if (record.openCount == 0)
        record.isOpen = 0;
}
