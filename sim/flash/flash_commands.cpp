#include "flash/flash_commands.h"

#include <bit>

#include "board/board.h"

namespace pqdsim {

namespace {

constexpr uint32_t kWordSize = 4;
// Byte i of a flash word is byte (i XOR flip) of the host's word in memory.
constexpr unsigned kHostFlip = std::endian::native == std::endian::little ? 0 : 3;

uint32_t &armedCount(Adapter &a, PowerCutPoint point) {
    return point == PowerCutPoint::BlockCommand ? a.powerCuts.blockCommands : a.powerCuts.memoryWrites;
}

} // namespace

uint16_t admitFlashCommand(const MailboxRequest &r) {
    const Adapter &a = r.adapter;
    if (!inServiceEnvironment(a) || !a.board.serviceRestart)
        return mbx_status::kNotPermitted;
    if (!a.flash)
        return mbx_status::kBadAddress;
    if ((r.word(1) & KORVAN_MBX_LOAD_ALWAYS) != KORVAN_MBX_LOAD_ALWAYS)
        return mbx_status::kBadParameter;
    return mbx_status::kSuccess;
}

std::optional<std::vector<uint8_t>> stagedBlock(const Adapter &a, uint32_t offset, uint32_t count) {
    // Whole words where the memory has them, so that a short last word
    // turns like the others.
    std::vector<uint8_t> words((uint64_t{count} + kWordSize - 1) / kWordSize * kWordSize);
    if (!a.memory.read(offset, words)) {
        words.assign(words.size(), 0);
        if (!a.memory.read(offset, std::span(words).first(count)))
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
        return mbx_status::kSuccess;
    case FlashDevice::Result::OutOfRange:
        return mbx_status::kBadAddress;
    case FlashDevice::Result::Misaligned:
        return mbx_status::kBadParameter;
    case FlashDevice::Result::NotErased:
        return mbx_status::kNotErased;
    }
    return mbx_status::kBadParameter;
}

bool cutsPower(Adapter &a, PowerCutPoint point) {
    uint32_t &armed = armedCount(a, point);
    if (armed == 0 || --armed != 0)
        return false;
    a.board.download.reset();
    restartFirmware(a);
    a.board.serviceRestart = false; // the host has to restart it for a download again
    return true;
}

} // namespace pqdsim
