// Shared access to the event tables. The tables are exported as plain
// pointers and integers; inside the library every access to a list link,
// an active flag or pe_stop goes through these helpers, as an atomic
// operation on the object in place.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "korvan/events.h"

namespace korvan::events {

static_assert(std::atomic_ref<krv_CallbackRecord *>::is_always_lock_free);
static_assert(std::atomic_ref<int32_t>::is_always_lock_free);
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<krv_CallbackRecord *>::required_alignment == alignof(krv_CallbackRecord *));
static_assert(std::atomic_ref<int32_t>::required_alignment == alignof(int32_t));

template <typename T> T acquire(T &object) { return std::atomic_ref<T>(object).load(std::memory_order_acquire); }

template <typename T> void release(T &object, T value) {
    std::atomic_ref<T>(object).store(value, std::memory_order_release);
}

template <typename T> T exchange(T &object, T value) {
    return std::atomic_ref<T>(object).exchange(value, std::memory_order_acq_rel);
}

inline bool stopped() { return acquire(pe_stop) != 0; }

// Serialises the writers of the tables (registration, removal, cleanup,
// restart); the dispatch path never takes it.
std::mutex &writersLock();

// The next load delivers events again: clears pe_stop.
void resumeEvents();

} // namespace korvan::events
