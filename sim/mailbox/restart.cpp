// The restart command (0x1A): accepted in board environment 2 only; the
// firmware answers, then restarts with the two flags of word 1.
#include "board/board.h"
#include "boot/boot.h"
#include "dispatch/mailbox_processor.h"

namespace pqdsim {
namespace {

constexpr uint32_t kRestartFlags = mailbox::kRestartFirst | mailbox::kRestartSecond;

uint16_t restart(MailboxRequest &r) {
    if (!inServiceEnvironment(r.adapter))
        return mailbox::status::kNotPermitted;
    restartFirmware(r.adapter, r.word(1) & kRestartFlags);
    return mailbox::status::kSuccess;
}

const CommandRegistration kRestart{mailbox::command::kRestart, {restart, 8, 8}};

} // namespace
} // namespace pqdsim
