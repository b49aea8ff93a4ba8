// The firmware restart command and the ULA address words.
#include "diag/board_environment.h"
#include "diag/mailbox.h"

namespace korvan::diag {

// Writes the whole of word 1, so a flag given as zero is also cleared if the word was set before.
void buildRestart(Mailbox &mailbox, uint32_t first, uint32_t second) {
    mailbox.word(1, (first ? KORVAN_MBX_RESTART_FIRST : 0u) | (second ? KORVAN_MBX_RESTART_SECOND : 0u));
}

} // namespace korvan::diag

using namespace korvan::diag;

extern "C" {

uint64_t Restart(uint32_t adapter, uint32_t first, uint32_t second) {
    // Declared before the mailbox and kept to the end of the function, so it is still in place
    // while the command is sent.
    ServiceEnvironment environment(adapter);
    Mailbox mailbox(command::kRestart);
    buildRestart(mailbox, first, second);
    return mailbox.send(adapter);
}

uint64_t ReadUla(uint32_t adapter, uint32_t address[2]) {
    if (!address)
        return KORVAN_ERR_MAILBOX_NOT_SENT;
    Mailbox mailbox(command::kUla);
    mailbox.word(1, KORVAN_ULA_QUALIFIER);
    uint64_t result = mailbox.send(adapter);
    // The caller's two words change only on success, and word() has already turned them into host
    // order.
    if (result == KORVAN_DIAG_OK) {
        address[0] = mailbox.word(2);
        address[1] = mailbox.word(3);
    }
    return result;
}

uint64_t WriteUla(uint32_t adapter, const uint32_t address[2]) {
    // Checked first, so a refused call neither sets up the environment nor sends a command.
    if (!address)
        return KORVAN_ERR_MAILBOX_NOT_SENT;
    ServiceEnvironment environment(adapter);
    Mailbox mailbox(command::kUla);
    mailbox.word(1, KORVAN_ULA_QUALIFIER).word(2, address[0]).word(3, address[1]);
    return mailbox.send(adapter);
}

} // extern "C"
