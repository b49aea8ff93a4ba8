// The firmware's mailbox processor behind IssueMbox: a table of handlers by
// command code. Each module of the model registers the commands it serves:
//
//     const CommandRegistration kReadRev{mailbox::command::kReadRev, {answerRevision, 8, 180}};
//
// Parts that judge every command before its handler (the board, whose
// firmware may be restarting; a power cut) register a gate:
//
//     const CommandGate kReadiness{kGateReadiness, refuseWhileRestarting};
//
// The processor checks the two lengths against the handler's needs, passes
// the command through the gates, runs the handler on a copy of the record,
// writes the command code and the status into the record it returns, and
// answers IssueMbox with 0 or the status. It includes none of the parts
// that register with it.
#pragma once

#include <cstdint>
#include <span>

#include "adapter/mailbox.h"
#include "world/model.h"

namespace pqdsim {

// One command in progress: the record as sent, and the record the handler
// fills as its answer (a copy of the command to begin with).
class MailboxRequest {
  public:
    MailboxRequest(Adapter &adapter, uint32_t index, std::span<const uint8_t, mailbox::kSize> command,
                   std::span<uint8_t, mailbox::kSize> answer, uint32_t sendSize, uint32_t returnSize)
        : adapter(adapter), index(index), sendSize(sendSize), returnSize(returnSize), command_(command),
          answer_(answer) {}

    Adapter &adapter;
    const uint32_t index;
    const uint32_t sendSize;
    const uint32_t returnSize;

    uint8_t code() const { return command_[mailbox::kCodeOffset]; }
    uint8_t flags() const { return command_[mailbox::kFlagsOffset]; }
    // Word n of the command, big-endian.
    uint32_t word(unsigned n) const;
    std::span<const uint8_t> commandBytes() const { return command_; }
    // Word n of the answer, big-endian.
    void answerWord(unsigned n, uint32_t value);
    // The answer's data area from offset 20, as many bytes as the response
    // length leaves room for.
    std::span<uint8_t> answerData();

  private:
    std::span<const uint8_t, mailbox::kSize> command_;
    std::span<uint8_t, mailbox::kSize> answer_;
};

// Answers one command; returns a status, mailbox::status::kSuccess when done.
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

// A check of every command the firmware receives, before its handler:
// kSuccess lets it through, any other status answers it. Gates run in
// their order, lowest first.
using GateCheck = uint16_t (*)(Adapter &adapter, uint8_t code);
inline constexpr int kGatePower = 0;     // the power may fail during any command
inline constexpr int kGateReadiness = 1; // a restarting firmware takes none
struct CommandGate {
    CommandGate(int order, GateCheck check);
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
