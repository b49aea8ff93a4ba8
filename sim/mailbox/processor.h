// The firmware's mailbox processor behind IssueMbox: a table of handlers by
// command code. Each module of the model registers the commands it serves:
//
//     const CommandRegistration kReadRev{KORVAN_MBX_READ_REV, {answerRevision, 8, 180}};
//
// The processor checks the two lengths against the handler's needs, runs
// it on a copy of the record, writes the command code and the status into
// the record it returns, and answers IssueMbox with 0 or the status.
#pragma once

#include <cstdint>
#include <span>

#include "korvan/diag.h"
#include "world/model.h"

namespace pqdsim {

// Status values the simulated firmware writes into a failed command.
namespace mbx_status {
inline constexpr uint16_t kSuccess = 0x0000;
inline constexpr uint16_t kUnknownCommand = 0x0001;
inline constexpr uint16_t kCommandLength = 0x0002;  // fewer bytes sent than the command needs
inline constexpr uint16_t kResponseLength = 0x0003; // the answer does not fit the response length
inline constexpr uint16_t kBadParameter = 0x0004;
inline constexpr uint16_t kBadAddress = 0x0005;     // outside adapter memory
inline constexpr uint16_t kNotPermitted = 0x0006;   // board environment is not 2
inline constexpr uint16_t kNotReady = 0x0007;       // firmware restarting
inline constexpr uint16_t kNoEntry = 0x0008;        // no such load-list entry
} // namespace mbx_status

// One command in progress: the record as sent, and the record the handler
// fills as its answer (a copy of the command to begin with).
class MailboxRequest {
  public:
    MailboxRequest(Adapter &adapter, uint32_t index, std::span<const uint8_t, KORVAN_MAILBOX_SIZE> command,
                   std::span<uint8_t, KORVAN_MAILBOX_SIZE> answer, uint32_t sendSize, uint32_t returnSize)
        : adapter(adapter), index(index), sendSize(sendSize), returnSize(returnSize), command_(command),
          answer_(answer) {}

    Adapter &adapter;
    const uint32_t index;
    const uint32_t sendSize;
    const uint32_t returnSize;

    uint8_t code() const { return command_[KORVAN_MAILBOX_CODE_OFFSET]; }
    uint8_t flags() const { return command_[KORVAN_MAILBOX_FLAGS_OFFSET]; }
    // Word n of the command, big-endian.
    uint32_t word(unsigned n) const;
    std::span<const uint8_t> commandBytes() const { return command_; }
    // Word n of the answer, big-endian.
    void answerWord(unsigned n, uint32_t value);
    // The answer's data area from offset 20, as many bytes as the response
    // length leaves room for.
    std::span<uint8_t> answerData();

  private:
    std::span<const uint8_t, KORVAN_MAILBOX_SIZE> command_;
    std::span<uint8_t, KORVAN_MAILBOX_SIZE> answer_;
};

// Answers one command; returns a status, mbx_status::kSuccess when done.
using CommandHandler = uint16_t (*)(MailboxRequest &request);

struct CommandService {
    CommandHandler handler;
    uint32_t minSend;   // bytes of the record the command's parameters take
    uint32_t minReturn; // bytes of the answer
};

// Registers the handler of a command code; a code served twice is a fault
// of the simulator and stops it at load.
struct CommandRegistration {
    CommandRegistration(uint8_t code, CommandService service);
};

// Commands armed to fail through the control interface.
void armMailboxFault(uint32_t adapter, uint32_t code, uint32_t nth, uint16_t status, uint32_t result);
// A completed command whose answer word `word` is replaced by `value`.
void armMailboxPatch(uint32_t adapter, uint32_t code, uint32_t nth, unsigned word, uint32_t value);
void clearMailboxFaults();

// Big-endian words of a record, shared by the handlers.
uint32_t recordWordBE(std::span<const uint8_t> record, unsigned n);
void setRecordWordBE(std::span<uint8_t> record, unsigned n, uint32_t value);

} // namespace pqdsim
