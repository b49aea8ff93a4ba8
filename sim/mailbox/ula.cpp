// The ULA command (0x98): word 1 must carry the ULA qualifier. Address words
// 2 and 3 of zero read the stored address; any other pair rewrites it, which
// the firmware accepts in board environment 2 only. The answer carries the
// address in words 2 and 3.
#include "board/board.h"
#include "dispatch/mailbox_processor.h"

namespace pqdsim {
namespace {

uint16_t ula(MailboxRequest &r) {
    if (r.word(1) != mailbox::kUlaQualifier)
        return mailbox::status::kBadParameter;
    std::array<uint32_t, 2> given{r.word(2), r.word(3)};
    if (given != std::array<uint32_t, 2>{}) {
        if (!inServiceEnvironment(r.adapter))
            return mailbox::status::kNotPermitted;
        changeBoard(r.adapter).ula = given;
    }
    const auto &stored = board(r.adapter).ula;
    r.answerWord(2, stored[0]);
    r.answerWord(3, stored[1]);
    return mailbox::status::kSuccess;
}

const CommandRegistration kUla{mailbox::command::kUla, {ula, 16, 16}};

} // namespace
} // namespace pqdsim
