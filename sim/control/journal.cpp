/*
 * Keeps finished calls and armed faults in one set of records that the whole process shares. A
 * Call asks takeFault for an injected result when it is constructed and appends its entry when it
 * is destroyed, so the journal is in the order calls ended, not began. The mutex is not recursive:
 * a function holding it must not call another one here that takes it.
 */
#include "control/journal.h"

#include <cstring>
#include <map>
#include <mutex>

namespace pqdsim {

namespace {

// Bounded so a long-running demo never grows without limit.
constexpr std::size_t kJournalLimit = 100000;

struct Fault {
    uint32_t remaining; // calls to let through before it fires
    uint64_t result;
};

struct Records {
    std::mutex mutex;
    std::vector<JournalEntry> entries;
    // A multimap, so several faults can wait on the same operation.
    std::multimap<std::string, Fault> faults;
};

Records &records() {
    static Records r;
    return r;
}

} // namespace

void journalAppend(JournalEntry entry) {
    Records &r = records();
    std::lock_guard lock(r.mutex);
    // At 100000 entries the oldest 50000 go at once, which spares shifting the vector on each
    // append. The index of every remaining entry falls by 50000, so an index kept from before then
    // names another call.
    if (r.entries.size() >= kJournalLimit)
        r.entries.erase(r.entries.begin(), r.entries.begin() + kJournalLimit / 2);
    r.entries.push_back(std::move(entry));
}

std::size_t journalSize() {
    Records &r = records();
    std::lock_guard lock(r.mutex);
    return r.entries.size();
}

std::optional<JournalEntry> journalAt(std::size_t index) {
    Records &r = records();
    std::lock_guard lock(r.mutex);
    if (index >= r.entries.size())
        return std::nullopt;
    return r.entries[index];
}

void journalClear() {
    Records &r = records();
    std::lock_guard lock(r.mutex);
    r.entries.clear();
}

void armFault(std::string operation, uint32_t nth, uint64_t result) {
    Records &r = records();
    std::lock_guard lock(r.mutex);
    // nth counts from 1: an nth of 3 stores 2, so two calls pass and the third fires. 0 acts like
    // 1.
    r.faults.emplace(std::move(operation), Fault{nth > 0 ? nth - 1 : 0, result});
}

std::optional<uint64_t> takeFault(const std::string &operation) {
    Records &r = records();
    std::lock_guard lock(r.mutex);
    std::optional<uint64_t> fired;
    auto [first, last] = r.faults.equal_range(operation);
    // Each fault waiting on the operation counts this call, even after one has fired. If two come
    // due together, the one armed first gives the result and both are used up.
    for (auto it = first; it != last;) {
        if (it->second.remaining == 0) {
            if (!fired)
                fired = it->second.result;
            it = r.faults.erase(it);
        } else {
            --it->second.remaining;
            ++it;
        }
    }
    return fired;
}

void clearFaults() {
    Records &r = records();
    std::lock_guard lock(r.mutex);
    r.faults.clear();
}

Call::Call(const char *operation, uint32_t adapter, std::initializer_list<uint64_t> args) {
    entry_.operation = operation;
    entry_.adapter = adapter;
    entry_.args = args;
    injected_ = takeFault(entry_.operation);
    if (injected_)
        entry_.result = *injected_;
}

Call::~Call() { journalAppend(std::move(entry_)); }

void Call::buffer(const void *data, std::size_t size) {
    // The copy starts zero-filled, so a null pointer with a size is recorded as that many zero
    // bytes.
    auto &copy = entry_.buffers.emplace_back(size);
    if (data && size)
        std::memcpy(copy.data(), data, size);
}

} // namespace pqdsim
