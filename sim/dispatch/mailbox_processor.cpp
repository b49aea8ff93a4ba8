/*
 * Runs mailbox commands against a simulated adapter, using three tables: handlers by command code,
 * gates in order, and armed faults. Registration objects fill the first two and the control
 * interface arms the third. Each command is copied out of the caller's record; then either a Fail
 * fault answers it, or admit and the handler do, after which a Patch fault may replace one answer
 * word. The world lock is held from the adapter lookup to the return, so gates and handlers run
 * under it.
 */
#include "dispatch/mailbox_processor.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "control/journal.h"
#include "pqd/pqd.h"
#include "pqdsim/control.h"
#include "world/world.h"

namespace pqdsim {

namespace {

constexpr uint32_t kNoAdapter = 1;
constexpr uint32_t kHeaderBytes = mailbox::kWordSize;

// A static inside a function is built on first use, so a registration object in another source
// file can fill the table whatever order the static initialisers run in. gates() relies on the
// same.
std::array<std::optional<CommandService>, 256> &services() {
    static std::array<std::optional<CommandService>, 256> table;
    return table;
}

struct Gate {
    int order;
    GateCheck check;
};

std::vector<Gate> &gates() {
    static std::vector<Gate> list;
    return list;
}

struct MailboxFault {
    enum class Kind { Fail, Patch } kind;
    uint32_t adapter;
    uint32_t code;
    uint32_t remaining; // matching commands to let through first
    uint16_t status;    // Fail: the status written back
    uint32_t result;    // Fail: what IssueMbox returns
    unsigned word;      // Patch: the answer word replaced
    uint32_t value;
};

// Has its own mutex because arming does not take the world lock. IssueMbox locks it while holding
// the world lock, so code under this mutex must not ask for the world lock.
struct Faults {
    std::mutex mutex;
    std::vector<MailboxFault> armed;
};

Faults &faults() {
    static Faults f;
    return f;
}

bool matches(const MailboxFault &f, MailboxFault::Kind kind, uint32_t adapter, uint8_t code) {
    return f.kind == kind && (f.adapter == PQDSIM_ANY_ADAPTER || f.adapter == adapter) &&
           (f.code == PQDSIM_ANY_COMMAND || f.code == code);
}

// `nth` counts matching commands from 1: with 3, two pass and the third is hit. 0 acts as 1.
void arm(MailboxFault fault, uint32_t nth) {
    fault.remaining = nth > 0 ? nth - 1 : 0;
    Faults &f = faults();
    std::lock_guard lock(f.mutex);
    f.armed.push_back(fault);
}

// Counts the command against the armed faults of one kind; the first that
// comes due fires and is spent.
std::optional<MailboxFault> takeMailboxFault(MailboxFault::Kind kind, uint32_t adapter, uint8_t code) {
    Faults &f = faults();
    std::lock_guard lock(f.mutex);
    std::optional<MailboxFault> fired;
    // The walk goes on after a fault has fired so that the others count this command too. With nth
    // 1 and nth 2 armed for one code, the first command fires the one and takes the other from 1
    // to 0, due at the second. Another fault already at 0 waits for the next command.
    for (auto it = f.armed.begin(); it != f.armed.end();) {
        if (!matches(*it, kind, adapter, code)) {
            ++it;
        } else if (it->remaining == 0 && !fired) {
            fired = *it;
            it = f.armed.erase(it);
        } else {
            if (it->remaining)
                --it->remaining;
            ++it;
        }
    }
    return fired;
}

// The status of a command before its handler runs, kSuccess to run it.
uint16_t admit(Adapter &a, uint8_t code, uint32_t sendSize, uint32_t returnSize,
               const std::optional<CommandService> &service) {
    if (sendSize < kHeaderBytes || sendSize > mailbox::kSize)
        return mailbox::status::kCommandLength;
    if (returnSize < kHeaderBytes || returnSize > mailbox::kSize)
        return mailbox::status::kResponseLength;
    if (!service)
        return mailbox::status::kUnknownCommand;
    // Gates come before the handler's own minimum lengths, so a refusing gate's status wins over
    // that of a command too short for its handler.
    for (const Gate &gate : gates())
        if (uint16_t status = gate.check(a, code))
            return status;
    if (sendSize < service->minSend)
        return mailbox::status::kCommandLength;
    if (returnSize < service->minReturn)
        return mailbox::status::kResponseLength;
    return mailbox::status::kSuccess;
}

void writeHeader(std::span<uint8_t> record, uint8_t code, uint16_t status) {
    record[mailbox::kStatusOffset] = static_cast<uint8_t>(status >> 8);
    record[mailbox::kStatusOffset + 1] = static_cast<uint8_t>(status);
    record[mailbox::kCodeOffset] = code;
}

} // namespace

uint32_t recordWordBE(std::span<const uint8_t> record, unsigned n) {
    const uint8_t *p = record.data() + std::size_t{n} * 4;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void setRecordWordBE(std::span<uint8_t> record, unsigned n, uint32_t value) {
    uint8_t *p = record.data() + std::size_t{n} * 4;
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

uint32_t MailboxRequest::word(unsigned n) const { return recordWordBE(command_, n); }

void MailboxRequest::answerWord(unsigned n, uint32_t value) { setRecordWordBE(answer_, n, value); }

// A response length below the data offset is raised to it, giving an empty span instead of a
// subtraction that wraps. With 180 and an offset of 20 the handler gets 160 bytes.
std::span<uint8_t> MailboxRequest::answerData() {
    uint32_t end = std::max<uint32_t>(returnSize, mailbox::kDataOffset);
    return answer_.subspan(mailbox::kDataOffset, end - mailbox::kDataOffset);
}

CommandRegistration::CommandRegistration(uint8_t code, CommandService service) {
    auto &slot = services()[code];
    if (slot || !service.handler) {
        std::fprintf(stderr, "pqd simulator: mailbox command 0x%02x registered twice\n", code);
        std::abort();
    }
    slot = service;
}

CommandGate::CommandGate(int order, GateCheck check) {
    auto &list = gates();
    // Finds the first gate of a higher order, so gates of equal order keep the sequence they
    // registered in.
    auto at = std::find_if(list.begin(), list.end(), [&](const Gate &g) { return g.order > order; });
    list.insert(at, Gate{order, check});
}

void armMailboxFault(uint32_t adapter, uint32_t code, uint32_t nth, uint16_t status, uint32_t result) {
    // A fault always fails the command, even with status 0.
    uint32_t answer = result ? result : status ? status : 1u;
    arm(MailboxFault{MailboxFault::Kind::Fail, adapter, code, 0, status, answer, 0, 0}, nth);
}

void armMailboxPatch(uint32_t adapter, uint32_t code, uint32_t nth, unsigned word, uint32_t value) {
    arm(MailboxFault{MailboxFault::Kind::Patch, adapter, code, 0, 0, 0, word, value}, nth);
}

void clearMailboxFaults() {
    Faults &f = faults();
    std::lock_guard lock(f.mutex);
    f.armed.clear();
}

} // namespace pqdsim

using namespace pqdsim;

extern "C" uint32_t IssueMbox(uint32_t adapter, void *mailboxRecord, uint32_t sendSize, uint32_t returnSize) {
    Call call("IssueMbox", adapter, {sendSize, returnSize});
    if (mailboxRecord)
        call.buffer(mailboxRecord, mailbox::kSize);
    if (call.injected())
        return call.result(static_cast<uint32_t>(*call.injected()));
    auto lock = lockWorld();
    Adapter *a = findAdapter(adapter);
    if (!a || !mailboxRecord)
        return call.result(kNoAdapter);
    // The span, the copy and the journal take mailbox::kSize bytes whatever sendSize says, so the
    // caller's buffer must be that long.
    std::span<uint8_t, mailbox::kSize> record(static_cast<uint8_t *>(mailboxRecord), mailbox::kSize);
    std::array<uint8_t, mailbox::kSize> command{};
    std::copy(record.begin(), record.end(), command.begin());
    std::array<uint8_t, mailbox::kSize> answer = command;
    uint8_t code = command[mailbox::kCodeOffset];

    uint16_t status = mailbox::status::kSuccess;
    uint32_t result = 0;
    // A Fail fault that fires bypasses admit, so no length check, gate or handler sees the
    // command.
    if (auto fault = takeMailboxFault(MailboxFault::Kind::Fail, adapter, code)) {
        status = fault->status;
        result = fault->result;
    } else {
        const auto &service = services()[code];
        status = admit(*a, code, sendSize, returnSize, service);
        if (status == mailbox::status::kSuccess) {
            MailboxRequest request(*a, adapter, command, answer, sendSize, returnSize);
            status = service->handler(request);
        }
        result = status;
        auto patch = takeMailboxFault(MailboxFault::Kind::Patch, adapter, code);
        // The fault is spent even when the command failed; only a completed command is patched,
        // and only at a word inside the record.
        if (patch && result == 0 && patch->word < mailbox::kSize / mailbox::kWordSize)
            setRecordWordBE(answer, patch->word, patch->value);
    }
    // A failed command returns its header word alone; a completed one as
    // much of its answer as the response length takes.
    writeHeader(answer, code, status);
    // returnSize counts only when result is 0, and then admit has checked its range. A Fail fault
    // skips that check, but its result is never 0.
    std::size_t returned = result == 0 ? returnSize : kHeaderBytes;
    std::copy_n(answer.begin(), returned, record.begin());
    call.buffer(record.data(), mailbox::kSize);
    return call.result(result);
}
