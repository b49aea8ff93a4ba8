#include "flash/flash_commands.h"

#include <bit>

#include "board/board.h"
#include "flash/flash.h"
#include "memory/memory_part.h"
#include "power/power_cuts.h"

namespace pqdsim {

namespace {

constexpr uint32_t kWordSize = 4;
// Byte i of a flash word is byte (i XOR flip) of the host's word in memory.
constexpr unsigned kHostFlip = std::endian::native == std::endian::little ? 0 : 3;

} // namespace

uint16_t admitFlashCommand(const MailboxRequest &r) {
    const Adapter &a = r.adapter;
    if (!inServiceEnvironment(a) || !board(a).serviceRestart)
        return mailbox::status::kNotPermitted;
    if (!flashOf(a))
        return mailbox::status::kBadAddress;
    if ((r.word(1) & mailbox::kLoadAlways) != mailbox::kLoadAlways)
        return mailbox::status::kBadParameter;
    return mailbox::status::kSuccess;
}

std::optional<std::vector<uint8_t>> stagedBlock(const Adapter &a, uint32_t offset, uint32_t count) {
    // Whole words where the memory has them, so that a short last word
    // turns like the others.
    std::vector<uint8_t> words((uint64_t{count} + kWordSize - 1) / kWordSize * kWordSize);
    if (!memory(a).read(offset, words)) {
        words.assign(words.size(), 0);
        if (!memory(a).read(offset, std::span(words).first(count)))
            return std::nullopt;
    }
    std::vector<uint8_t> block(count);
    for (std::size_t i = 0; i < count; ++i)
        block[i] = words[i ^ kHostFlip];
    return block;
}

uint16_t statusOf(FlashDevice::Result result) {
    switch (result) {
    case FlashDevice::Result::Ok:
        return mailbox::status::kSuccess;
    case FlashDevice::Result::OutOfRange:
        return mailbox::status::kBadAddress;
    case FlashDevice::Result::Misaligned:
        return mailbox::status::kBadParameter;
    case FlashDevice::Result::NotErased:
        return mailbox::status::kNotErased;
    }
    return mailbox::status::kBadParameter;
}

bool cutsBlockCommand(Adapter &a) { return cutsPower(a, {PowerCutPoint::BlockCommand}); }

} // namespace pqdsim
