// The HBA API version 2 binding entry points: the handle is checked, then
// the operation runs on the adapter it names.
#include "bindings/common.h"

namespace {

template <typename Operation> HBA_STATUS onAdapter(HBA_HANDLE handle, Operation &&operation) {
    uint32_t adapter = 0;
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    return operation(adapter);
}

// The binding whose entries' Status the operation writes: the standard
// declares it const, and the caller's record is where the statuses go.
HBA_FCPBINDING2 *statusesOf(const HBA_FCPBINDING2 *binding) { return const_cast<HBA_FCPBINDING2 *>(binding); }

} // namespace

extern "C" HBA_STATUS KORVAN_GetBindingCapability(HBA_HANDLE handle, HBA_WWN portWWN, HBA_BIND_CAPABILITY *flags) {
    return onAdapter(handle, [&](uint32_t a) { return GetBindingCapability(a, portWWN, flags); });
}

extern "C" HBA_STATUS KORVAN_GetBindingSupport(HBA_HANDLE handle, HBA_WWN portWWN, HBA_BIND_CAPABILITY *flags) {
    return onAdapter(handle, [&](uint32_t a) { return GetBindingSupport(a, portWWN, flags); });
}

extern "C" HBA_STATUS KORVAN_SetBindingSupport(HBA_HANDLE handle, HBA_WWN portWWN, HBA_BIND_CAPABILITY flags) {
    return onAdapter(handle, [&](uint32_t a) { return SetBindingSupport(a, portWWN, flags); });
}

extern "C" HBA_STATUS KORVAN_GetPersistentBindingV2(HBA_HANDLE handle, HBA_WWN portWWN, HBA_FCPBINDING2 *binding) {
    return onAdapter(handle, [&](uint32_t a) { return GetPersistentBindingV2(a, portWWN, binding); });
}

extern "C" HBA_STATUS KORVAN_SetPersistentBindingV2(HBA_HANDLE handle, HBA_WWN portWWN,
                                                    const HBA_FCPBINDING2 *binding) {
    return onAdapter(handle, [&](uint32_t a) { return SetPersistentBindingV2(a, portWWN, statusesOf(binding)); });
}

extern "C" HBA_STATUS KORVAN_RemovePersistentBinding(HBA_HANDLE handle, HBA_WWN portWWN,
                                                     const HBA_FCPBINDING2 *binding) {
    return onAdapter(handle, [&](uint32_t a) { return RemovePersistentBinding(a, portWWN, statusesOf(binding)); });
}

extern "C" HBA_STATUS KORVAN_RemoveAllPersistentBindings(HBA_HANDLE handle, HBA_WWN portWWN) {
    return onAdapter(handle, [&](uint32_t a) { return RemoveAllPersistentBindings(a, portWWN); });
}
