// Adapter names and handles. A handle holds the adapter index + 1 in bits
// 8..15 and the handle slot + 1 in bits 0..7; 0 means no handle. Bits 16..31
// are ignored, and the common library masks them off.
//
// Adapter 255's index + 1 does not fit the byte: its handles come out as
// 0x1xxxx and read back with an adapter byte of 0, which therefore names
// adapter 255. Any other reading would hand out handles that every entry
// point refuses.
//
// Applications call the library from several threads, and the common
// library serialises nothing: opening and closing take the handle lock, so
// that no two opens are handed one slot and no open count is lost, and
// they write the flags that verifyHandle reads (without the lock) as atomic
// bytes, in place in the records.
#include <atomic>
#include <cstring>
#include <mutex>

#include "korvan/frame.h"

namespace {

std::mutex handleLock;

uint8_t flag(uint8_t &byte) { return std::atomic_ref<uint8_t>(byte).load(std::memory_order_acquire); }
void setFlag(uint8_t &byte, uint8_t value) { std::atomic_ref<uint8_t>(byte).store(value, std::memory_order_release); }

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
    // The name and its terminator only: the rest of the buffer is the
    // caller's.
    const std::size_t length = strnlen(own, kAdapterNameBuffer - 1);
    std::memcpy(name, own, length);
    name[length] = '\0';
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
    std::lock_guard<std::mutex> held(handleLock);
    if (record.openCount == 0) {
        record.openCount = 1;
        setFlag(record.openSlots[0], 1);
        setFlag(record.isOpen, 1);
        return makeHandle(adapter, 0);
    }
    if (flag(record.isOpen) != 1 || record.openCount >= KORVAN_MAX_HANDLES)
        return 0;
    for (uint32_t slot = 0; slot < KORVAN_MAX_HANDLES; ++slot) {
        if (flag(record.openSlots[slot]) == 0) {
            setFlag(record.openSlots[slot], 1);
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
    if (index >= AdapterNum || slot >= KORVAN_MAX_HANDLES || flag(sniaAdapters[index].isOpen) != 1 ||
        flag(sniaAdapters[index].openSlots[slot]) != 1)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    *adapter = index;
    return HBA_STATUS_OK;
}

extern "C" void KORVAN_CloseAdapter(HBA_HANDLE handle) {
    std::lock_guard<std::mutex> held(handleLock);
    uint32_t adapter = 0;
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return;
    SniaAdapterRecord &record = sniaAdapters[adapter];
    uint32_t slot = (handle & kByteMask) - 1;
    if (slot < KORVAN_MAX_HANDLES && flag(record.openSlots[slot]) == 1) {
        setFlag(record.openSlots[slot], 0);
        if (record.openCount > 0)
            --record.openCount;
    }
    if (record.openCount == 0)
        setFlag(record.isOpen, 0);
}
