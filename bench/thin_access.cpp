// The thin access library: these definitions take the simulator's place for
// the code linked into the benchmarks, and pass each call on to the
// simulator (the next definition of the name) unless answers are served
// from copies.
#include "thin_access.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "korvan/diag.h"
#include "pqd/pqd.h"

namespace {

constexpr std::size_t kMaxResponse = 4096;

std::atomic<bool> gThin{false};

// The search starts after the object holding this code, since an ordinary lookup of the name could
// find the definition here again and the call would recurse. A missing name ends the process
// rather than leaving a null function to call.
template <typename Fn> Fn next(const char *name) {
    void *found = dlsym(RTLD_NEXT, name);
    if (!found)
        std::abort();
    return reinterpret_cast<Fn>(found);
}

// The first answer to a call, kept with its status.
template <typename Record> struct Kept {
    // Empty until the first call. The status sits outside it, so a first call that failed is
    // repeated to later callers with its failure.
    std::optional<Record> record;
    uint32_t status = 0;
};

struct Response {
    std::array<uint8_t, kMaxResponse> bytes{};
    HBA_UINT32 size = 0;
};

// Nothing here is keyed by adapter or port number: the first answer serves later calls whichever
// adapter they name, and turning thin mode off does not drop it.
Kept<HBA_ADAPTERATTRIBUTES> gAdapter;
Kept<HBA_PORTATTRIBUTES> gPort;
Kept<Response> gCt;
// By mailbox command code.
std::array<Kept<std::array<uint8_t, KORVAN_MAILBOX_SIZE>>, 256> gMailbox;

} // namespace

namespace korvan::bench {

ThinAccess::ThinAccess() { gThin = true; }
ThinAccess::~ThinAccess() { gThin = false; }

} // namespace korvan::bench

extern "C" HBA_STATUS GetAdapterAttributes(uint32_t adapter, HBA_ADAPTERATTRIBUTES *attributes) {
    static auto real = next<HBA_STATUS (*)(uint32_t, HBA_ADAPTERATTRIBUTES *)>("GetAdapterAttributes");
    if (!gThin)
        return real(adapter, attributes);
    if (!gAdapter.record) {
        gAdapter.status = real(adapter, attributes);
        gAdapter.record = *attributes;
    }
    *attributes = *gAdapter.record;
    return gAdapter.status;
}

extern "C" HBA_STATUS GetAdapterPortAttributes(uint32_t adapter, uint32_t port, HBA_PORTATTRIBUTES *attributes) {
    static auto real =
        next<HBA_STATUS (*)(uint32_t, uint32_t, HBA_PORTATTRIBUTES *)>("GetAdapterPortAttributes");
    if (!gThin)
        return real(adapter, port, attributes);
    if (!gPort.record) {
        gPort.status = real(adapter, port, attributes);
        gPort.record = *attributes;
    }
    *attributes = *gPort.record;
    return gPort.status;
}

extern "C" HBA_STATUS SendCTPassThru(uint32_t adapter, void *request, HBA_UINT32 requestSize, void *response,
                                     HBA_UINT32 *responseSize) {
    static auto real =
        next<HBA_STATUS (*)(uint32_t, void *, HBA_UINT32, void *, HBA_UINT32 *)>("SendCTPassThru");
    // On entry *responseSize is the caller's room, afterwards the size of the answer. Room of 4096
    // can use the copy; 4097 goes to the simulator.
    if (!gThin || *responseSize > kMaxResponse)
        return real(adapter, request, requestSize, response, responseSize);
    if (!gCt.record) {
        gCt.status = real(adapter, request, requestSize, response, responseSize);
        Response kept;
        kept.size = *responseSize;
        std::memcpy(kept.bytes.data(), response, *responseSize);
        gCt.record = kept;
    }
    *responseSize = gCt.record->size;
    std::memcpy(response, gCt.record->bytes.data(), gCt.record->size);
    return gCt.status;
}

extern "C" uint32_t IssueMbox(uint32_t adapter, void *mailbox, uint32_t sendSize, uint32_t returnSize) {
    static auto real = next<uint32_t (*)(uint32_t, void *, uint32_t, uint32_t)>("IssueMbox");
    if (!gThin || returnSize > KORVAN_MAILBOX_SIZE)
        return real(adapter, mailbox, sendSize, returnSize);
    // The code is read before the call because the answer comes back in the same buffer. One byte
    // gives 0 to 255, so the index stays within the 256 slots.
    auto &kept = gMailbox[static_cast<uint8_t *>(mailbox)[KORVAN_MAILBOX_CODE_OFFSET]];
    if (!kept.record) {
        kept.status = real(adapter, mailbox, sendSize, returnSize);
        kept.record.emplace();
        // The whole mailbox is kept, not just returnSize bytes, so a later call wanting more of
        // the same command can be served. The caller's buffer must therefore hold
        // KORVAN_MAILBOX_SIZE bytes even for a short answer.
        std::memcpy(kept.record->data(), mailbox, KORVAN_MAILBOX_SIZE);
    }
    std::memcpy(mailbox, kept.record->data(), returnSize);
    return kept.status;
}
