/*
 * Decides whether an adapter family may take an image, using constant tables searched by family. A
 * relative image is checked for program type, then its family's row gives the id list for that
 * type, and the shared id check applies any version rule before the ids. Embedded firmware uses
 * the same id check with its own table, while absolute images at base 0 compare families only.
 * Nothing here touches the adapter or keeps state, so the checks can run in any order.
 */
#include "firmware/image_rules.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>

#include "korvan/firmware.h"

namespace korvan::firmware {

namespace {

constexpr uint32_t kMaxMajorVersion = 2;
constexpr uint32_t kMaxMinorVersion = 7;

// The program ids one family accepts for one program type.
struct IdList {
    bool anyId = false;
    bool versionRule = false; // applied before the ids
    // Room for six ids; the longest list uses five. The tables are constexpr, so a seventh id
    // would index past the array during constant evaluation and stop the build.
    std::array<uint8_t, 6> ids{};
    std::size_t count = 0;
    std::optional<uint8_t> plainAlso; // accepted by the plain relative download only

    constexpr bool accepts(uint8_t id, Caller caller) const {
        if (anyId)
            return true;
        if (plainAlso && caller == Caller::Plain && *plainAlso == id)
            return true;
        // The search stops at count because the unused slots hold zero; searching the whole array
        // would make id 0x00 acceptable in every list shorter than six.
        return std::find(ids.begin(), ids.begin() + count, id) != ids.begin() + count;
    }
};

constexpr IdList only(std::initializer_list<uint8_t> ids) {
    IdList list;
    for (uint8_t id : ids)
        list.ids[list.count++] = id;
    return list;
}
// Takes the list by value and returns the changed copy, so these helpers can be nested inside the
// constant tables.
constexpr IdList versionRuleThen(IdList list) {
    list.versionRule = true;
    return list;
}
constexpr IdList plainAlso(IdList list, uint8_t id) {
    list.plainAlso = id;
    return list;
}
constexpr IdList anyId() {
    IdList list;
    list.anyId = true;
    return list;
}
constexpr IdList kAnyId = anyId();

// Relative images, by family and by the four program types they can be.
struct RelativeRules {
    uint32_t family;
    IdList functionalFirmware, bootBios, hli1Overlay, hli2Overlay;
};
// The version rule belongs to a list, not to a whole row. On KORVAN_FAMILY_F800 a boot BIOS is
// judged by its id alone, while the other three types must pass the version rule first.
constexpr std::array kRelativeRules{
    RelativeRules{KORVAN_FAMILY_1AE5, only({0x01, 0x02, 0x09, 0x80}), only({0x01}), only({0x01, 0x09}),
                  only({0x01, 0x09, 0x0A})},
    RelativeRules{KORVAN_FAMILY_F700, only({0x11, 0x12, 0x90}), only({0x11, 0x12, 0x13}), only({0x11, 0x12}),
                  only({0x11, 0x12, 0x1A})},
    RelativeRules{KORVAN_FAMILY_F800, versionRuleThen(only({0x21, 0x22, 0x23, 0xA0})), only({0x21, 0x22, 0x23}),
                  versionRuleThen(only({0x21, 0x22, 0x23})), versionRuleThen(only({0x21, 0x22, 0x23, 0x2A, 0x2B}))},
    RelativeRules{KORVAN_FAMILY_F802, only({0x21, 0x22, 0x23, 0xA0}), kAnyId, only({0x21, 0x22, 0x23, 0xA0}),
                  only({0x21, 0x22, 0x23, 0xA0})},
    RelativeRules{KORVAN_FAMILY_F900, plainAlso(only({0x41, 0x42, 0x43, 0xC0}), 0xD0), only({0x41, 0x42, 0x43}),
                  only({0x41, 0x42, 0x43}), only({0x41, 0x42, 0x43, 0x4A, 0x4B})},
    RelativeRules{KORVAN_FAMILY_F085, only({0xB0}), only({0x31, 0x32, 0x33}), only({0x31}), only({0x31, 0x39})},
    RelativeRules{KORVAN_FAMILY_F095, only({0xD0}), only({0x51, 0x52, 0x53}), only({0x51}), only({0x51})},
};

// The functional firmware of absolute images with base 0x20000.
struct EmbeddedRules {
    uint32_t family;
    IdList functionalFirmware;
};
constexpr std::array kEmbeddedRules{
    EmbeddedRules{KORVAN_FAMILY_1AE5, only({0x01, 0x02, 0x09, 0x80})},
    EmbeddedRules{KORVAN_FAMILY_F700, only({0x11, 0x12, 0x90})},
    EmbeddedRules{KORVAN_FAMILY_F800, versionRuleThen(only({0x21, 0x22, 0x23, 0xA0}))},
    EmbeddedRules{KORVAN_FAMILY_F802, only({0x21, 0x22, 0x23, 0xA0})},
    EmbeddedRules{KORVAN_FAMILY_F085, only({0xB0})},
    EmbeddedRules{KORVAN_FAMILY_F900, only({0x41, 0x42, 0x43, 0xC0})},
    EmbeddedRules{KORVAN_FAMILY_F095, only({0xC0})},
};

// The image family an adapter family needs for an absolute image at base 0.
struct AbsoluteFamily {
    uint32_t family; // of the adapter
    // An empty value differs from a family missing from the table: empty refuses, missing is not
    // checked.
    std::optional<uint32_t> imageFamily; // none: refused whatever the image
};
constexpr std::array kAbsoluteFamilies{
    AbsoluteFamily{KORVAN_FAMILY_F300, std::nullopt},
    AbsoluteFamily{KORVAN_FAMILY_1AE5, KORVAN_FAMILY_1AE5},
    AbsoluteFamily{KORVAN_FAMILY_F700, KORVAN_FAMILY_F700},
    AbsoluteFamily{KORVAN_FAMILY_F800, KORVAN_FAMILY_F800},
    AbsoluteFamily{KORVAN_FAMILY_F802, KORVAN_FAMILY_F800},
    AbsoluteFamily{KORVAN_FAMILY_F900, KORVAN_FAMILY_F900},
    AbsoluteFamily{KORVAN_FAMILY_F085, KORVAN_FAMILY_F085},
    AbsoluteFamily{KORVAN_FAMILY_F095, KORVAN_FAMILY_F095},
};

// The entry of a table for the adapter family, or null.
template <typename Table> auto findFamily(const Table &table, uint32_t family) -> decltype(&table[0]) {
    // Works on any table whose rows have a family member. Null means the family has no row, which
    // each of the three public checks turns into KORVAN_DIAG_OK. The pointer refers into the table
    // itself, so it must not be used on a temporary.
    auto found = std::find_if(table.begin(), table.end(), [&](const auto &rules) { return rules.family == family; });
    return found == table.end() ? nullptr : &*found;
}

// Must handle every type that isDownloadType accepts, because checkRelativeImage dereferences the
// result without a null test. A new type has to be added in both places, along with a list in
// RelativeRules.
const IdList *idsOfType(const RelativeRules &rules, uint32_t type) {
    switch (type) {
    case KORVAN_TYPE_FUNCTIONAL_FIRMWARE:
        return &rules.functionalFirmware;
    case KORVAN_TYPE_BOOT_BIOS:
        return &rules.bootBios;
    case KORVAN_TYPE_HLI1_OVERLAY:
        return &rules.hli1Overlay;
    case KORVAN_TYPE_HLI2_OVERLAY:
        return &rules.hli2Overlay;
    default:
        return nullptr;
    }
}

constexpr bool isDownloadType(uint32_t type) {
    return type == KORVAN_TYPE_FUNCTIONAL_FIRMWARE || type == KORVAN_TYPE_BOOT_BIOS ||
           type == KORVAN_TYPE_HLI1_OVERLAY || type == KORVAN_TYPE_HLI2_OVERLAY;
}

uint32_t checkIds(const IdList &list, uint32_t programId, Caller caller) {
    // The version comes first, so an image that fails both tests reports KORVAN_ERR_IMAGE_VERSION
    // rather than the family error.
    if (list.versionRule)
        if (uint32_t code = checkVersionRule(programId))
            return code;
    return list.accepts(static_cast<uint8_t>(KORVAN_PROGRAM_ID(programId)), caller) ? KORVAN_DIAG_OK : KORVAN_ERR_IMAGE_FAMILY;
}

} // namespace

uint32_t checkVersionRule(uint32_t programId) {
    // Both parts must exceed their limits: major 3 with minor 8 is refused, while 3 with 7 and 2
    // with 9 both pass.
    bool refused = KORVAN_PROGRAM_MAJOR(programId) > kMaxMajorVersion && KORVAN_PROGRAM_MINOR(programId) > kMaxMinorVersion;
    return refused ? KORVAN_ERR_IMAGE_VERSION : KORVAN_DIAG_OK;
}

uint32_t checkRelativeImage(uint32_t family, uint32_t programId, Caller caller) {
    uint32_t type = KORVAN_PROGRAM_TYPE(programId);
    // Tested before the family lookup, so that a wrong type is refused even for families without a
    // row, and so that idsOfType below cannot return null.
    if (!isDownloadType(type))
        return KORVAN_ERR_IMAGE_PROGRAM_TYPE;
    const RelativeRules *rules = findFamily(kRelativeRules, family);
    return rules ? checkIds(*idsOfType(*rules, type), programId, caller) : KORVAN_DIAG_OK;
}

uint32_t checkAbsoluteFamily(uint32_t adapterFamily, uint32_t imageFamily) {
    const AbsoluteFamily *needed = findFamily(kAbsoluteFamilies, adapterFamily);
    if (!needed)
        return KORVAN_DIAG_OK;
    // An empty optional never equals a value, so KORVAN_FAMILY_F300 is refused here without a case
    // of its own. KORVAN_FAMILY_F802 matches only images marked KORVAN_FAMILY_F800.
    return needed->imageFamily == imageFamily ? KORVAN_DIAG_OK : KORVAN_ERR_IMAGE_FAMILY;
}

uint32_t checkEmbeddedFirmware(uint32_t adapterFamily, uint32_t programId) {
    const EmbeddedRules *rules = findFamily(kEmbeddedRules, adapterFamily);
    // The caller kind has no effect here, since no list in kEmbeddedRules sets plainAlso; Plain
    // merely fills the parameter. If such an id were added to that table, it would be accepted for
    // every download that uses this check.
    return rules ? checkIds(rules->functionalFirmware, programId, Caller::Plain) : KORVAN_DIAG_OK;
}

} // namespace korvan::firmware
