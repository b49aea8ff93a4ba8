/*
 * Starts the adapter's functional firmware from flash and remembers what was found. Power-on and
 * restart both lead to startFromFlash, which rebuilds the flash load list, has the named image
 * found, checked and loaded, adds the world's RAM programs and writes the RAM load list. Both
 * loaders append to one vector only after a program is in memory, so the list shows nothing that
 * failed to load. Outcome and version are stored again only when they differ from the last start.
 */
#include "boot/boot.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "board/board.h"
#include "boot/image_check.h"
#include "boot/load_lists.h"
#include "config/config_area.h"
#include "flash/flash.h"
#include "image_builder.h"
#include "memory/memory_part.h"
#include "program_text.h"

namespace pqdsim {

namespace {

namespace imagebuild = korvan::imagebuild;

constexpr uint32_t kWordSize = 4;
constexpr std::size_t kMaxVersionText = 255;
// Must name the last verdict, because load refuses any number above it.
constexpr uint32_t kLastVerdict = static_cast<uint32_t>(BootVerdict::TooLarge);

struct BootState : PartState {
    BootOutcome outcome;
    std::string version; // of the functional firmware it runs; empty when none
};

class BootPart : public PartOf<BootState> {
  public:
    using PartOf::PartOf;

    void powerOn(Adapter &a) const override {
        // The defaults matter for an adapter without flash: startFromFlash returns early there,
        // leaving NoFlash and an empty version.
        of(a) = BootState{};
        startFromFlash(a);
    }

    std::vector<uint32_t> items(const Adapter &) const override { return {0}; }

    void save(const Adapter &a, uint32_t, state::ByteWriter &w) const override {
        const BootState &b = of(a);
        // load reads these fields in the same order, so the two must change together.
        w.u32(static_cast<uint32_t>(b.outcome.verdict));
        w.u32(b.outcome.programId);
        w.u32(b.outcome.secondWord);
        w.text(b.version);
    }

    bool load(Adapter &a, uint32_t item, state::ByteReader &r) const override {
        BootState &b = of(a);
        uint32_t verdict = r.u32();
        // Clamped so that the state holds no number outside the enum: a stored 9 becomes 6, and
        // the return value below still refuses the record.
        b.outcome.verdict = static_cast<BootVerdict>(std::min(verdict, kLastVerdict));
        b.outcome.programId = r.u32();
        b.outcome.secondWord = r.u32();
        b.version = r.text(kMaxVersionText);
        return item == 0 && verdict <= kLastVerdict;
    }

    BootState &change(Adapter &a) const {
        changed(a);
        return of(a);
    }
};

// powerOn runs a whole start, which reads region 4 and the flash and writes memory, hence these
// parts.
const BootPart kPart("boot", {&memoryPart(), &configPart(), &boardPart(), &flashPart()});

uint32_t littleEndian(std::span<const uint8_t> bytes, std::size_t offset) {
    std::array<uint8_t, kWordSize> w{};
    // Bytes missing at the end count as zero: a tail of 34 12 gives 0x1234. The offset must not
    // lie past the end, or the subtraction would wrap.
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), std::min<std::size_t>(kWordSize, bytes.size() - offset),
                w.begin());
    return uint32_t{w[0]} | uint32_t{w[1]} << 8 | uint32_t{w[2]} << 16 | uint32_t{w[3]} << 24;
}

// Loads a program (an image without its header) at `address` in RAM, word
// by word in host order; false when it does not fit where programs go.
bool loadProgram(AdapterMemory &memory, uint32_t address, std::span<const uint8_t> program) {
    // Programs must stay above the area that holds the load lists. Everything is checked before
    // the first write, so a refused program leaves memory untouched.
    if (address < kProgramsFrom || address % kWordSize || uint64_t{address} + program.size() > memory.ramSize())
        return false;
    // A length that is not a multiple of 4 writes up to three zero bytes after the program.
    for (std::size_t i = 0; i < program.size(); i += kWordSize)
        memory.writeWord(address + static_cast<uint32_t>(i), littleEndian(program, i));
    return true;
}

uint32_t hostWordAt(std::span<const uint8_t> region, uint32_t offset) {
    uint32_t w = 0;
    // The region must hold a whole word at the offset; startWakeupFirmware checks for two words
    // first.
    std::memcpy(&w, region.data() + offset, sizeof w);
    return w;
}

// The text a functional firmware image names itself by: word 2 of its
// program points (at its link address) at up to 23 characters.
std::string firmwareName(std::span<const uint8_t> image, uint32_t linkAddress) {
    constexpr uint32_t kTextPointer = kImageHeaderSize + 8;
    constexpr uint32_t kMaxText = 23;
    // Turns an adapter address into an offset in the image: a pointer of 0x8123 with link address
    // 0x8000 is rounded down to 0x8120 and gives 0x120 past the header. A pointer far below the
    // link address wraps to a huge offset, which the loop's size test turns into an empty name.
    uint64_t text = uint64_t{littleEndian(image, kTextPointer) & ~3u} - linkAddress + kImageHeaderSize;
    std::string name;
    for (uint64_t at = text; at < text + kMaxText && at < image.size(); ++at) {
        uint8_t c = image[static_cast<std::size_t>(at)];
        if (c == 0 || c == '\n')
            break;
        name += static_cast<char>(c);
    }
    return name;
}

std::string firmwareVersionText(uint32_t programId) { return imagebuild::formatVersion(programId & 0xFFFFu, true); }

// The image of the chain that the wakeup parameters name: the one of the
// same image identifier, else the first of the same program id.
const FlashImage *namedImage(const std::vector<FlashImage> &chain, uint32_t programId, uint32_t secondWord) {
    auto found = std::find_if(chain.begin(), chain.end(), [&](const FlashImage &i) {
        return i.programId == programId && i.secondWord == secondWord;
    });
    if (found == chain.end())
        found = std::find_if(chain.begin(), chain.end(), [&](const FlashImage &i) { return i.programId == programId; });
    // The result points into the caller's vector, which must outlive it.
    return found == chain.end() ? nullptr : &*found;
}

BootVerdict verdictOf(ImageCheck check) {
    switch (check) {
    case ImageCheck::Whole:
        return BootVerdict::Runs;
    case ImageCheck::BadHeader:
        return BootVerdict::BadHeader;
    case ImageCheck::BadChecksum:
        return BootVerdict::BadChecksum;
    }
    // A result outside the enum counts as a bad header, so such an image is not run.
    return BootVerdict::BadHeader;
}

// The functional firmware that region 4 names, checked, loaded and listed
// when it passes; `version` the version it reports.
BootOutcome startWakeupFirmware(Adapter &a, const FlashDevice &flash, std::vector<ListedProgram> &ram,
                                std::string &version) {
    auto region = regionBytes(a, kWakeupRegion);
    if (region.size() < 2 * kWordSize)
        return {BootVerdict::NoneNamed};
    // Both words are recorded before any check, so a later failure still tells which image was
    // named.
    BootOutcome outcome{BootVerdict::NoneNamed, hostWordAt(region, 0), hostWordAt(region, kWordSize)};
    if (!namesProgram(outcome.programId))
        return outcome;
    std::vector<FlashImage> chain = imageChain(flash);
    const FlashImage *image = namedImage(chain, outcome.programId, outcome.secondWord);
    if (!image) {
        outcome.verdict = BootVerdict::NotInFlash;
        return outcome;
    }
    // One copy serves the check, the load and the name, so what is loaded is what was checked.
    std::vector<uint8_t> bytes = flash.copy(image->offset, image->length);
    outcome.verdict = verdictOf(checkImage(bytes));
    if (outcome.verdict != BootVerdict::Runs)
        return outcome;
    // Memory gets the program without its header, while firmwareName below needs the whole image
    // because its offsets count the header.
    auto program = std::span<const uint8_t>(bytes).subspan(kImageHeaderSize);
    if (!loadProgram(memory(a), image->linkAddress, program)) {
        outcome.verdict = BootVerdict::TooLarge;
        return outcome;
    }
    // The size listed here excludes the header, unlike the flash load list, which gives the
    // image's full length.
    ram.push_back({image->linkAddress, static_cast<uint32_t>(program.size()), image->programId, image->secondWord});
    version = firmwareVersionText(image->programId);
    if (std::string name = firmwareName(bytes, image->linkAddress); !name.empty())
        version += " (" + name + ")";
    return outcome;
}

// The world's RAM programs, loaded at every start.
void loadRamPrograms(Adapter &a, std::vector<ListedProgram> &ram) {
    for (const auto &program : flashContents(a).ramPrograms) {
        imagebuild::Bytes bytes = imagebuild::buildRelative(program);
        auto body = std::span<const uint8_t>(bytes).subspan(kImageHeaderSize);
        // A program that does not fit is left out of the list, and the remaining ones are still
        // loaded.
        if (loadProgram(memory(a), program.linkAddress, body))
            ram.push_back({program.linkAddress, static_cast<uint32_t>(body.size()), program.programId,
                           program.secondWord});
    }
}

bool sameOutcome(const BootOutcome &x, const BootOutcome &y) {
    return x.verdict == y.verdict && x.programId == y.programId && x.secondWord == y.secondWord;
}

} // namespace

const Part &bootPart() { return kPart; }

void restartFirmware(Adapter &a, std::optional<uint32_t> flags) {
    // The board's side comes first and also happens without flash, where startFromFlash does
    // nothing.
    beginRestart(a, flags);
    startFromFlash(a);
}

void startFromFlash(Adapter &a) {
    const FlashDevice *flash = flashOf(a);
    if (!flash)
        return;
    rebuildFlashLoadList(a);
    std::vector<ListedProgram> ram;
    std::string version;
    BootOutcome outcome = startWakeupFirmware(a, *flash, ram, version);
    const BootState &b = kPart.of(a);
    // The part is marked as changed only if this start found something new, so repeating the same
    // start does not touch it.
    if (!sameOutcome(outcome, b.outcome) || version != b.version) {
        BootState &changing = kPart.change(a);
        changing.outcome = outcome;
        changing.version = std::move(version);
    }
    // Added after the functional firmware, which is therefore the first entry when it runs.
    loadRamPrograms(a, ram);
    writeRamLoadList(a, ram);
}

const BootOutcome &lastBoot(const Adapter &a) { return kPart.of(a).outcome; }

const std::string &reportedFirmwareVersion(const Adapter &a) {
    // With flash, an empty text means that no functional firmware runs; the world's version is not
    // used in its place.
    return flashOf(a) ? kPart.of(a).version : a.firmwareVersion;
}

} // namespace pqdsim
