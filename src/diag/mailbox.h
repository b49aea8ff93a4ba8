// The one routine that builds, sends and checks a mailbox command, over a
// 480-byte record of big-endian words.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "diag/commands.h"
#include "korvan/diag.h"

namespace korvan::diag {

using RecordBytes = std::span<uint8_t, KORVAN_MAILBOX_SIZE>;

// Word n of a record, big-endian.
uint32_t recordWord(std::span<const uint8_t, KORVAN_MAILBOX_SIZE> record, unsigned n);
void setRecordWord(RecordBytes record, unsigned n, uint32_t value);

// A command record: zero-filled, holding the command code of `spec`, in its
// own storage or in the caller's record.
class Mailbox {
  public:
    explicit Mailbox(const CommandSpec &spec);
    Mailbox(const CommandSpec &spec, RecordBytes callerRecord);
    Mailbox(const Mailbox &) = delete;
    Mailbox &operator=(const Mailbox &) = delete;

    Mailbox &flags(uint8_t value);
    Mailbox &word(unsigned n, uint32_t value);
    // Copies `data` into the data area from offset 20; it must fit.
    Mailbox &data(std::span<const uint8_t> data);
    uint32_t word(unsigned n) const;
    std::span<const uint8_t> bytes() const { return record_; }

    // IssueMbox with the given lengths; its raw result.
    uint32_t issue(uint32_t adapter, uint32_t sendSize, uint32_t returnSize);
    // Stores the record's command code and status in gErrorData.
    void recordFailure() const;
    // Sends with the lengths of the spec (or the given response length):
    // 0, or KORVAN_ERR_MAILBOX with gErrorData written.
    uint64_t send(uint32_t adapter);
    uint64_t send(uint32_t adapter, uint32_t returnSize);
    // Copies the response window of the spec to `out`.
    void copyResponse(void *out) const;
    const CommandSpec &spec() const { return spec_; }

  private:
    const CommandSpec &spec_;
    // Filled by the constructor when it is the record (left as it is when
    // the caller's record is: clearing both would clear twice).
    std::array<uint8_t, KORVAN_MAILBOX_SIZE> own_;
    RecordBytes record_;
};

// Sends the built command and copies its response window to `out` on
// success; a null `out` where the window is not empty sends nothing.
uint64_t exchange(uint32_t adapter, Mailbox &mailbox, void *out);
// The whole of a plain command: an all-zero parameter area, then exchange.
uint64_t exchange(uint32_t adapter, const CommandSpec &spec, void *out);

// Places the two restart flags of a restart command (nonzero sets each).
void buildRestart(Mailbox &mailbox, uint32_t first, uint32_t second);

} // namespace korvan::diag
