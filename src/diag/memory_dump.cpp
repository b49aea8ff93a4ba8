// Dumps of adapter memory and of configuration regions.
#include <algorithm>
#include <cstring>

#include "diag/mailbox.h"

using namespace korvan::diag;

namespace {

// Clears the two lowest address bits: 0x1003 becomes 0x1000.
constexpr uint32_t kWordAlignMask = ~uint32_t{3};

} // namespace

extern "C" {

uint64_t DumpMemory(uint32_t adapter, void *out, uint32_t address, uint32_t count) {
    // The limit has to hold before the send, because the copy below takes count as it is.
    if (!out || count > KORVAN_MAX_DUMP_WORDS)
        return KORVAN_ERR_MAILBOX_NOT_SENT;
    Mailbox mailbox(command::kDumpMemory);
    mailbox.flags(KORVAN_MBX_DUMP_FLAG)
        .word(1, KORVAN_MBX_SELECT_MEMORY)
        .word(3, address & kWordAlignMask)
        .word(4, count);
    // The response length grows with count, so it is passed here instead of the fixed one in the
    // spec.
    uint64_t result = mailbox.send(adapter, dumpMemoryReturnSize(count));
    // Copies raw bytes, without the big-endian conversion that word() does.
    if (result == KORVAN_DIAG_OK)
        std::memcpy(out, mailbox.bytes().data() + KORVAN_MAILBOX_DATA_OFFSET, count * KORVAN_MAILBOX_WORD_SIZE);
    return result;
}

uint64_t DumpConfigurationData(uint32_t adapter, void *out, uint32_t region, uint32_t words, uint16_t offset,
                               uint32_t *count) {
    if (!out || !count)
        return KORVAN_ERR_MAILBOX_NOT_SENT;
    Mailbox mailbox(command::kDumpConfig);
    mailbox.word(1, KORVAN_MBX_SELECT_CONFIG).word(2, regionWord(region, offset)).word(4, words);
    uint64_t result = mailbox.send(adapter);
    // On failure neither out nor *count is written.
    if (result != KORVAN_DIAG_OK)
        return result;
    // The adapter names the byte count; never copy past the response or past
    // the words the caller asked for (its buffer).
    uint64_t returned = mailbox.word(4);
    // With words = 4 at most 16 bytes are copied, even if the adapter reports 40. The product is
    // taken in 64 bits because 0x40000000 words would wrap to 0 in 32.
    uint64_t bounded = std::min({returned, uint64_t{KORVAN_CONFIG_DUMP_DATA},
                                 uint64_t{words} * KORVAN_MAILBOX_WORD_SIZE});
    std::memcpy(out, mailbox.bytes().data() + KORVAN_MAILBOX_DATA_OFFSET, bounded);
    *count = static_cast<uint32_t>(bounded);
    return KORVAN_DIAG_OK;
}

} // extern "C"
