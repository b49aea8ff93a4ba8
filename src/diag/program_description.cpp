// The short description of a listed program, read from the program itself:
// a text whose address the program keeps in its first words.
#include <array>
#include <cstring>

#include "korvan/firmware.h"

namespace {

constexpr char kAvailable[] = "<Available>";
constexpr char kUnknown[] = "<Unknown>";
constexpr uint32_t kLastDescribedType = 0x07000000u; // types 8 and above are not described
constexpr uint32_t kProgramAfterHeader = KORVAN_RELATIVE_HEADER_SIZE;
constexpr uint32_t kTextPointerOfTestProgram = 4; // type 0 keeps it in word 1
constexpr uint32_t kTextPointer = 8;              // every other type in word 2
constexpr uint32_t kLinkAddressOffset = KORVAN_IMAGE_LINK_ADDRESS_WORD * 4;
constexpr uint32_t kWordAlignMask = ~uint32_t{3};
constexpr uint32_t kTextWords = KORVAN_DESCRIPTION_SIZE / 4;

template <std::size_t N> void setText(LoadListEntry &entry, const char (&text)[N]) {
    static_assert(N <= KORVAN_DESCRIPTION_SIZE);
    std::memcpy(entry.description, text, N);
}

// Whether the text's bytes come reversed within each word: the adapter's
// words reach a big-endian host (gHostEndian 0) in the other order, except
// for boot firmware, whose text is stored the other way round.
bool textReversed(uint32_t type) {
    bool bootFirmware = type == KORVAN_TYPE_BOOT_BIOS;
    return (gHostEndian == 0 && !bootFirmware) || (gHostEndian == 1 && bootFirmware);
}

uint64_t dumpWord(uint32_t adapter, uint32_t address, uint32_t &word) { return DumpMemory(adapter, &word, address, 1); }

} // namespace

extern "C" uint64_t GetProgramDescription(uint32_t adapter, uint32_t kind, LoadListEntry *entry) {
    if (!entry)
        return KORVAN_ERR_MAILBOX_NOT_SENT;
    entry->description[0] = '\0'; // what stays when a dump fails
    uint32_t program = entry->imageId.programId;
    if (program == KORVAN_PROGRAM_NONE || program == KORVAN_PROGRAM_ERASED) {
        setText(*entry, kAvailable);
        return KORVAN_DIAG_OK;
    }
    if ((program & KORVAN_PROGRAM_TYPE_MASK) > kLastDescribedType) {
        setText(*entry, kUnknown);
        return KORVAN_DIAG_OK;
    }
    uint32_t type = KORVAN_PROGRAM_TYPE(program);
    bool flash = kind == KORVAN_LIST_FLASH;
    uint32_t base = flash ? entry->imageAddress + kProgramAfterHeader : entry->imageAddress;
    uint32_t text = 0;
    if (uint64_t result =
            dumpWord(adapter, base + (type == KORVAN_TYPE_TEST ? kTextPointerOfTestProgram : kTextPointer), text))
        return result;
    text &= kWordAlignMask;
    if (flash) {
        uint32_t linkAddress = 0;
        if (uint64_t result = dumpWord(adapter, entry->imageAddress + kLinkAddressOffset, linkAddress))
            return result;
        text = text - linkAddress + base;
    }
    std::array<uint8_t, KORVAN_DESCRIPTION_SIZE> bytes{};
    if (uint64_t result = DumpMemory(adapter, bytes.data(), text, kTextWords))
        return result;
    unsigned flip = textReversed(type) ? 3u : 0u;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = static_cast<char>(bytes[i ^ flip]);
        if (c == '\0' || c == '\n') {
            entry->description[i] = '\0';
            return KORVAN_DIAG_OK;
        }
        entry->description[i] = c;
    }
    entry->description[0] = '\0'; // no end within the window: no description
    return KORVAN_DIAG_OK;
}
