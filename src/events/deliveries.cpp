// Counting deliveries per record. The count lives beside the exported
// record, in memory of the library's own allocation. The delivery raises
// the count before it reads the active flag, the removal clears the flag
// before it reads the count (both sequentially consistent), so either the
// delivery sees the flag cleared or the removal sees the delivery and waits.
#include "events/deliveries.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace korvan::events {

namespace {

struct CountedRecord {
    krv_CallbackRecord record; // first: the record's address is the block's
    uint32_t deliveries;
};
static_assert(offsetof(CountedRecord, record) == 0);

std::atomic_ref<uint32_t> deliveriesOf(krv_CallbackRecord *record) {
    return std::atomic_ref<uint32_t>(reinterpret_cast<CountedRecord *>(record)->deliveries);
}

// The deliveries running on this thread, innermost first.
struct Frame {
    krv_CallbackRecord *record;
    Frame *outer;
};
thread_local Frame *innermost = nullptr;
thread_local bool freedUnderUs = false;
std::atomic<uint32_t> removals{0};

uint32_t heldByThisThread(const krv_CallbackRecord *record) {
    uint32_t n = 0;
    for (const Frame *f = innermost; f; f = f->outer)
        n += f->record == record;
    return n;
}

} // namespace

krv_CallbackRecord *allocateRecord() {
    return static_cast<krv_CallbackRecord *>(std::calloc(1, sizeof(CountedRecord)));
}

void deliver(krv_CallbackRecord *record, HBA_WWN wwn, HBA_UINT32 type, HBA_UINT32 fabricPortId) {
    auto deliveries = deliveriesOf(record);
    deliveries.fetch_add(1, std::memory_order_seq_cst);
    if (std::atomic_ref<int32_t>(record->active).load(std::memory_order_seq_cst) != 0) {
        Frame frame{record, innermost};
        innermost = &frame;
        record->callback(record->userData, wwn, type, fabricPortId);
        innermost = frame.outer;
    }
    if (freedUnderUs) {
        freedUnderUs = innermost != nullptr;
        return;
    }
    deliveries.fetch_sub(1, std::memory_order_seq_cst);
    deliveries.notify_all();
}

void deactivate(krv_CallbackRecord *record) {
    std::atomic_ref<int32_t>(record->active).store(0, std::memory_order_seq_cst);
    auto deliveries = deliveriesOf(record);
    const uint32_t own = heldByThisThread(record);
    for (uint32_t n = deliveries.load(std::memory_order_seq_cst); n > own;
         n = deliveries.load(std::memory_order_seq_cst))
        deliveries.wait(n, std::memory_order_seq_cst);
}

void removalBegins() { removals.fetch_add(1, std::memory_order_seq_cst); }

void removalEnds() {
    removals.fetch_sub(1, std::memory_order_seq_cst);
    removals.notify_all();
}

bool removalsEnded() {
    if (innermost)
        return removals.load(std::memory_order_seq_cst) == 0;
    for (uint32_t n = removals.load(std::memory_order_seq_cst); n != 0; n = removals.load(std::memory_order_seq_cst))
        removals.wait(n, std::memory_order_seq_cst);
    return true;
}

void recordsFreedOnThisThread() {
    if (innermost)
        freedUnderUs = true;
}

} // namespace korvan::events
