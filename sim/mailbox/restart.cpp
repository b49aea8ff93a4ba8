// The restart command (0x1A): accepted in board environment 2 only; the
// firmware answers, then restarts with the two flags of word 1.
#include "board/board.h"
#include "mailbox/processor.h"

namespace pqdsim {
namespace {

constexpr uint32_t kRestartFlags = KORVAN_MBX_RESTART_FIRST | KORVAN_MBX_RESTART_SECOND;

uint16_t restart(MailboxRequest &r) {
    if (!inServiceEnvironment(r.adapter))
        return mbx_status::kNotPermitted;
    restartFirmware(r.adapter, r.word(1) & kRestartFlags);
    return mbx_status::kSuccess;
}

const CommandRegistration kRestart{KORVAN_MBX_RESTART, {restart, 8, 8}};

} // namespace
} // namespace pqdsim
