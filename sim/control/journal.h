// The journal of calls: every operation of the simulated library records
// itself, with its scalar arguments and copies of the buffers it was given
// and gave back.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace pqdsim {

struct JournalEntry {
    std::string operation;
    uint32_t adapter = 0;
    std::vector<uint64_t> args;
    std::vector<std::vector<uint8_t>> buffers;
    uint64_t result = 0;
};

void journalAppend(JournalEntry entry);
std::size_t journalSize();
std::optional<JournalEntry> journalAt(std::size_t index);
void journalClear();

// Faults armed through the control interface.
void armFault(std::string operation, uint32_t nth, uint64_t result);
// Counts the call of `operation`; returns the result to give when a fault
// fires for it.
std::optional<uint64_t> takeFault(const std::string &operation);
void clearFaults();

// One call of an operation, recorded in the journal when it ends.
class Call {
  public:
    Call(const char *operation, uint32_t adapter, std::initializer_list<uint64_t> args = {});
    ~Call();
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // A copy of a buffer the caller passed or got back.
    void buffer(const void *data, std::size_t size);
    // The result a fault injects for this call, if one fires.
    const std::optional<uint64_t> &injected() const { return injected_; }
    template <typename T> T result(T value) {
        entry_.result = static_cast<uint64_t>(value);
        return value;
    }

  private:
    JournalEntry entry_;
    std::optional<uint64_t> injected_;
};

} // namespace pqdsim
