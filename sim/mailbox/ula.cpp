// The ULA command (0x98): word 1 must carry the ULA qualifier. Address words
// 2 and 3 of zero read the stored address; any other pair rewrites it, which
// the firmware accepts in board environment 2 only. The answer carries the
// address in words 2 and 3.
#include "board/board.h"
#include "mailbox/processor.h"

namespace pqdsim {
namespace {

uint16_t ula(MailboxRequest &r) {
    if (r.word(1) != KORVAN_ULA_QUALIFIER)
        return mbx_status::kBadParameter;
    std::array<uint32_t, 2> given{r.word(2), r.word(3)};
    auto &stored = r.adapter.board.ula;
    if (given != std::array<uint32_t, 2>{}) {
        if (!inServiceEnvironment(r.adapter))
            return mbx_status::kNotPermitted;
        stored = given;
    }
    r.answerWord(2, stored[0]);
    r.answerWord(3, stored[1]);
    return mbx_status::kSuccess;
}

const CommandRegistration kUla{KORVAN_MBX_ULA, {ula, 16, 16}};

} // namespace
} // namespace pqdsim
