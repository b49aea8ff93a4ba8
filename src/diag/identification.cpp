// Adapter family, JEDEC identifier, maximum SRAM size, flash IEEE address
// and dual-channel boards.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "diag/dual_channel.h"
#include "diag/mailbox.h"

using namespace korvan::diag;

namespace {

// Family by the identification word alone, tested in order.
struct MaskRule {
    uint32_t mask;
    uint32_t value;
    uint32_t family;
};
constexpr std::array kMaskRules{
    MaskRule{0xFF000000u, 0xF3000000u, KORVAN_FAMILY_F300},
    MaskRule{0xFFFF0000u, 0xF0850000u, KORVAN_FAMILY_F085},
    MaskRule{0xFFFF0000u, 0xF0950000u, KORVAN_FAMILY_F095},
};

// Family by JEDEC identifier; kDeviceCode takes the identification word's
// device code.
constexpr uint32_t kDeviceCode = 0;
struct JedecRule {
    uint16_t jedec;
    uint32_t family;
};
constexpr std::array kJedecRules{
    JedecRule{0x26, KORVAN_FAMILY_F900}, JedecRule{0x28, KORVAN_FAMILY_F900}, JedecRule{0x20, KORVAN_FAMILY_F700},
    JedecRule{0x21, KORVAN_FAMILY_F800}, JedecRule{0x25, KORVAN_FAMILY_F802}, JedecRule{0x36, KORVAN_FAMILY_F098},
    JedecRule{0x12, kDeviceCode},        JedecRule{0x38, kDeviceCode},        JedecRule{0x1ACC, KORVAN_FAMILY_1AE5},
};

constexpr std::array kDualChannelFamilies{KORVAN_FAMILY_FA00, KORVAN_FAMILY_F0A5};

constexpr uint32_t kJedecShift = 12;
constexpr uint32_t kRevisionLowBits = 0x0000000Fu;
constexpr unsigned kRevisionWordA = 2;
constexpr unsigned kRevisionWordB = 3;
constexpr uint32_t kIeeeRegion = 16;
constexpr uint32_t kIeeeWords = KORVAN_IEEE_ADDRESS_SIZE / KORVAN_MAILBOX_WORD_SIZE;

// The identification word of a known adapter, none for an index past them.
bool identificationWord(uint32_t adapter, uint32_t &word) {
    if (adapter >= AdapterNum || adapter >= KORVAN_MAX_ADAPTERS)
        return false;
    word = adapters[adapter].pciIdWord;
    return true;
}

uint32_t deviceCode(uint32_t idWord) { return idWord >> 16; }

// The two channels of one board share identification word, bus and slot
// (device number, bits 7..3 of pciDevFn) and differ in the function (bits
// 2..0). The word and the bus lie side by side, compared as one.
static_assert(offsetof(AdapterInfo, pciBus) == offsetof(AdapterInfo, pciIdWord) + sizeof(uint32_t));
constexpr uint32_t kDevFnBits = 0xFFu;
constexpr uint32_t kFunctionBits = 0x7u;

uint64_t boardOf(const AdapterInfo &a) {
    uint64_t wordAndBus = 0;
    std::memcpy(&wordAndBus, &a.pciIdWord, sizeof wordAndBus);
    return wordAndBus;
}

// Same slot, another function: the device and function bits differ in the
// function bits only.
bool isOtherFunction(uint32_t devFn, uint32_t otherDevFn) {
    uint32_t differ = (devFn ^ otherDevFn) & kDevFnBits;
    return differ != 0 && (differ & ~kFunctionBits) == 0;
}

} // namespace

extern "C" {

uint16_t ReadJedecID(uint32_t adapter) {
    uint32_t idWord = 0;
    if (!identificationWord(adapter, idWord))
        return 0;
    MailboxCommand revision;
    if (ReadRev(adapter, &revision) != KORVAN_DIAG_OK)
        return 0;
    uint32_t wordA = recordWord(revision.bytes, kRevisionWordA);
    uint32_t wordB = recordWord(revision.bytes, kRevisionWordB);
    bool useA = (wordA & ~kRevisionLowBits) != 0 && deviceCode(idWord) != KORVAN_FAMILY_F700;
    return static_cast<uint16_t>((useA ? wordA : wordB) >> kJedecShift);
}

uint32_t AdapterFamily(uint32_t adapter) {
    uint32_t idWord = 0;
    if (!identificationWord(adapter, idWord))
        return KORVAN_FAMILY_UNKNOWN;
    for (const MaskRule &rule : kMaskRules)
        if ((idWord & rule.mask) == rule.value)
            return rule.family;
    uint16_t jedec = ReadJedecID(adapter);
    for (const JedecRule &rule : kJedecRules)
        if (rule.jedec == jedec)
            return rule.family == kDeviceCode ? deviceCode(idWord) : rule.family;
    return KORVAN_FAMILY_UNKNOWN;
}

uint64_t GetMaxSramSize(uint32_t adapter, uint32_t *first, uint32_t *second) {
    if (!first || !second)
        return KORVAN_ERR_MAILBOX_NOT_SENT;
    std::array<uint32_t, 2> words{};
    uint64_t result = DumpMemory(adapter, words.data(), KORVAN_MEM_MAX_SRAM_SIZE, words.size());
    if (result != KORVAN_DIAG_OK)
        return result;
    *first = words[0];
    *second = words[1];
    return KORVAN_DIAG_OK;
}

uint64_t ReadFlashIEEEAddress(uint32_t adapter, void *out) {
    uint32_t count = 0;
    return DumpConfigurationData(adapter, out, kIeeeRegion, kIeeeWords, 0, &count);
}

int IsVeskDC(uint32_t adapter, uint32_t adapterCount) {
    return korvan::diag::isDualChannelOfFamily(adapter, AdapterFamily(adapter), adapterCount) ? 1 : 0;
}

} // extern "C"

namespace korvan::diag {

bool isDualChannelOfFamily(uint32_t adapter, uint32_t family, uint32_t adapterCount) {
    if (std::find(kDualChannelFamilies.begin(), kDualChannelFamilies.end(), family) == kDualChannelFamilies.end())
        return false;
    // Known: the family needed its word. Its board, taken once.
    const uint64_t board = boardOf(adapters[adapter]);
    const uint32_t devFn = adapters[adapter].pciDevFn;
    uint32_t count = std::min({adapterCount, AdapterNum, uint32_t{KORVAN_MAX_ADAPTERS}});
    for (uint32_t i = 0; i < count; ++i)
        if (boardOf(adapters[i]) == board && isOtherFunction(devFn, adapters[i].pciDevFn))
            return true; // never the adapter itself: its function is its own
    return false;
}

} // namespace korvan::diag
