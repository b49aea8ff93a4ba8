#include "flash/flash.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "board/board.h"
#include "config/config_area.h"
#include "flash/flash_world.h"
#include "memory/memory_part.h"
#include "program_text.h"

namespace pqdsim {

namespace {

namespace imagebuild = korvan::imagebuild;

constexpr uint32_t kChainEnd = 0xFFFFFFFFu;
constexpr uint32_t kProgramIdOffset = 4;
constexpr uint32_t kSecondWordOffset = 8;
constexpr uint32_t kLinkAddressOffset = 28;
constexpr uint32_t kWordSize = 4;
constexpr uint32_t kAnchorLastEntry = 4; // the anchor's second word names the last entry
// Adapter words reach the host in its own order: flash bytes, which hold
// little-endian words, are turned within each word on a big-endian host.
constexpr unsigned kHostFlip = std::endian::native == std::endian::little ? 0 : 3;
// The item of the running firmware: its version, the image it receives.
constexpr uint32_t kFirmwareItem = 0xFFFFFFFFu;
constexpr std::size_t kMaxVersionText = 255;

bool namesProgram(uint32_t programId) { return programId != 0 && programId != kChainEnd; }

struct FlashState : PartState {
    FlashContents contents;
    std::shared_ptr<FlashDevice> device;
    std::optional<std::string> runningVersion; // of the functional firmware it runs
    std::optional<ImageDownload> download;
};

// Flash as the adapter's processor reads it through its address space:
// read-only, each 32-bit word in host order.
class FlashWindow : public MemoryRegion {
  public:
    explicit FlashWindow(std::shared_ptr<const FlashDevice> flash) : flash_(std::move(flash)) {}
    bool read(uint32_t offset, std::span<uint8_t> out) const override {
        if (uint64_t{offset} + out.size() > flash_->size())
            return false;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = flash_->byte(static_cast<uint32_t>((offset + i) ^ kHostFlip));
        return true;
    }
    bool write(uint32_t, std::span<const uint8_t>) override { return false; }

  private:
    std::shared_ptr<const FlashDevice> flash_;
};

void saveDownload(state::ByteWriter &w, const std::optional<ImageDownload> &d) {
    w.boolean(d.has_value());
    if (!d)
        return;
    w.u32(d->offset);
    w.u32(d->length);
    w.u32(d->programId);
    w.u32(d->secondWord);
    w.u32(d->received);
    w.raw(d->lengthWord);
    w.u32(d->restart);
}

std::optional<ImageDownload> loadDownload(state::ByteReader &r) {
    if (!r.boolean())
        return std::nullopt;
    ImageDownload d;
    d.offset = r.u32();
    d.length = r.u32();
    d.programId = r.u32();
    d.secondWord = r.u32();
    d.received = r.u32();
    r.raw(d.lengthWord);
    d.restart = r.u32();
    return d;
}

void powerOnFlash(Adapter &a);

class FlashPart : public PartOf<FlashState> {
  public:
    using PartOf::PartOf;

    void read(const WorldReader &r, Adapter &a) const override {
        readFlash(r, memory(a).ramSize(), of(a).contents);
    }

    void build(Adapter &a) const override {
        FlashState &f = of(a);
        if (f.contents.size == 0)
            return;
        f.device = std::make_shared<FlashDevice>(f.contents.size);
        f.device->onPageWrite([this, index = a.index](uint32_t page) { noteChange(*this, index, page); });
        memory(a).map(kFlashWindow, f.device->size(), std::make_shared<FlashWindow>(f.device));
    }

    void powerOn(Adapter &a) const override { powerOnFlash(a); }

    std::vector<uint32_t> items(const Adapter &a) const override {
        const FlashState &f = of(a);
        std::vector<uint32_t> out = f.device ? f.device->pages() : std::vector<uint32_t>{};
        out.push_back(kFirmwareItem);
        return out;
    }

    void save(const Adapter &a, uint32_t item, state::ByteWriter &w) const override {
        const FlashState &f = of(a);
        if (item == kFirmwareItem) {
            w.boolean(f.runningVersion.has_value());
            w.text(f.runningVersion.value_or(""));
            saveDownload(w, f.download);
        } else if (const auto *page = f.device ? f.device->page(item) : nullptr) {
            w.raw(*page);
        }
    }

    // Every page programmed, each with its record around it, and the rest.
    uint64_t capacity(const Adapter &a) const override { return 2 * uint64_t{of(a).contents.size} + kPieceCapacity; }

    bool load(Adapter &a, uint32_t item, state::ByteReader &r) const override {
        FlashState &f = of(a);
        if (item == kFirmwareItem) {
            bool running = r.boolean();
            std::string version = r.text(kMaxVersionText);
            f.runningVersion = running ? std::optional(version) : std::nullopt;
            f.download = loadDownload(r);
            return true;
        }
        std::vector<uint8_t> page;
        if (!r.done()) { // nothing saved: an erased page
            page.resize(FlashDevice::kPageSize);
            r.raw(page);
        }
        return f.device && f.device->restorePage(item, std::move(page));
    }

    FlashState &change(Adapter &a) const {
        changed(a, kFirmwareItem);
        return of(a);
    }
};

const FlashPart kPart("flash", {&memoryPart(), &configPart(), &boardPart()});

// One entry of a load list as the firmware writes it.
struct ListedProgram {
    uint32_t address; // image header in the flash window, or program in RAM
    uint32_t size;
    uint32_t programId;
    uint32_t secondWord;
};

struct ListLayout {
    uint32_t anchor;
    uint32_t entries; // where the entries are kept
    uint32_t entryWords;
    unsigned programIdWord;
};
constexpr ListLayout kFlashLayout{location::kFlashLoadList, kFlashListEntries, 6, 4};
constexpr ListLayout kRamLayout{location::kRamLoadList, kRamListEntries, 9, 7};
static_assert(kFlashListEntries + kMaxListedImages * 6 * 4 <= kRamListEntries);
static_assert(kRamListEntries + kMaxListedImages * 9 * 4 <= kProgramsFrom);

// A circular list through the anchor: word 0 of each entry names the next
// (the anchor after the last), word 1 the previous (the anchor before the
// first); the anchor's two words name the first and the last entry.
void writeList(AdapterMemory &memory, const ListLayout &layout, const std::vector<ListedProgram> &programs) {
    std::size_t n = std::min<std::size_t>(programs.size(), kMaxListedImages);
    auto at = [&](std::size_t i) { return layout.entries + static_cast<uint32_t>(i) * layout.entryWords * kWordSize; };
    memory.writeWord(layout.anchor, n ? at(0) : layout.anchor);
    memory.writeWord(layout.anchor + kAnchorLastEntry, n ? at(n - 1) : layout.anchor);
    for (std::size_t i = 0; i < n; ++i) {
        std::array<uint32_t, 9> words{};
        words[0] = i + 1 < n ? at(i + 1) : layout.anchor;
        words[1] = i > 0 ? at(i - 1) : layout.anchor;
        words[2] = programs[i].address;
        words[3] = programs[i].size;
        words[layout.programIdWord] = programs[i].programId;
        words[layout.programIdWord + 1] = programs[i].secondWord;
        for (uint32_t w = 0; w < layout.entryWords; ++w)
            memory.writeWord(at(i) + w * kWordSize, words[w]);
    }
}

uint32_t littleEndian(std::span<const uint8_t> bytes, std::size_t offset) {
    std::array<uint8_t, kWordSize> w{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), std::min<std::size_t>(kWordSize, bytes.size() - offset),
                w.begin());
    return uint32_t{w[0]} | uint32_t{w[1]} << 8 | uint32_t{w[2]} << 16 | uint32_t{w[3]} << 24;
}

// Loads a program (an image without its header) at `address` in RAM, word
// by word in host order; false when it does not fit where programs go.
bool loadProgram(AdapterMemory &memory, uint32_t address, std::span<const uint8_t> program) {
    if (address < kProgramsFrom || address % kWordSize || uint64_t{address} + program.size() > memory.ramSize())
        return false;
    for (std::size_t i = 0; i < program.size(); i += kWordSize)
        memory.writeWord(address + static_cast<uint32_t>(i), littleEndian(program, i));
    return true;
}

// The wakeup slot of a program type, as a byte offset in region 4.
std::optional<uint32_t> wakeupSlot(uint32_t programId) {
    switch (programId >> 24) {
    case 2:
        return 0;
    case 3:
        return 12;
    case 6:
        return 20;
    case 7:
        return 28;
    default:
        return std::nullopt;
    }
}

uint32_t hostWordAt(std::span<const uint8_t> region, uint32_t offset) {
    uint32_t w = 0;
    std::memcpy(&w, region.data() + offset, sizeof w);
    return w;
}

void putHostWord(std::span<uint8_t> region, uint32_t offset, uint32_t value) {
    std::memcpy(region.data() + offset, &value, sizeof value);
}

// Region 4 naming the last image of each wakeup type in the chain.
void nameImagesInWakeup(Adapter &a, const FlashDevice &flash) {
    auto region = writableRegion(a, kWakeupRegion);
    for (const FlashImage &image : imageChain(flash))
        if (auto slot = wakeupSlot(image.programId); slot && region.size() >= *slot + 8) {
            putHostWord(region, *slot, image.programId);
            putHostWord(region, *slot + kWordSize, image.secondWord);
        }
}

// The text a functional firmware image names itself by: word 2 of its
// program points (at its link address) at up to 23 characters.
std::string firmwareName(const FlashDevice &flash, const FlashImage &image) {
    constexpr uint32_t kTextPointer = kImageHeaderSize + 8;
    constexpr uint32_t kMaxText = 23;
    uint64_t text = uint64_t{flash.word(image.offset + kTextPointer) & ~3u} - image.linkAddress + image.offset +
                    kImageHeaderSize;
    std::string name;
    for (uint64_t at = text; at < text + kMaxText && at < image.offset + image.length; ++at) {
        uint8_t c = flash.byte(static_cast<uint32_t>(at));
        if (c == 0 || c == '\n')
            break;
        name += static_cast<char>(c);
    }
    return name;
}

// The functional firmware that region 4 names, loaded and listed; the
// version the firmware reports.
std::optional<std::string> loadWakeupFirmware(Adapter &a, const FlashDevice &flash, std::vector<ListedProgram> &ram) {
    auto region = regionBytes(a, kWakeupRegion);
    if (region.size() < 8)
        return std::nullopt;
    uint32_t programId = hostWordAt(region, 0);
    uint32_t secondWord = hostWordAt(region, kWordSize);
    if (!namesProgram(programId))
        return std::nullopt;
    std::string version = firmwareVersionText(programId);
    std::vector<FlashImage> chain = imageChain(flash);
    auto found = std::find_if(chain.begin(), chain.end(), [&](const FlashImage &i) {
        return i.programId == programId && i.secondWord == secondWord;
    });
    if (found == chain.end())
        found = std::find_if(chain.begin(), chain.end(), [&](const FlashImage &i) { return i.programId == programId; });
    if (found == chain.end())
        return version;
    if (std::string name = firmwareName(flash, *found); !name.empty())
        version += " (" + name + ")";
    auto program = flash.copy(found->offset + kImageHeaderSize, found->length - kImageHeaderSize);
    if (loadProgram(memory(a), found->linkAddress, program))
        ram.push_back({found->linkAddress, static_cast<uint32_t>(program.size()), programId, found->secondWord});
    return version;
}

// Power-on: the flash made from the world's images, region 4 naming them
// unless the world gave it, then the start of the firmware. Without a
// flash in the world nothing is done.
void powerOnFlash(Adapter &a) {
    FlashState &f = kPart.change(a);
    f.runningVersion.reset();
    f.download.reset();
    if (!f.device)
        return;
    uint32_t offset = kImageChainStart;
    for (const auto &image : f.contents.images) { // the world reader made sure they fit
        imagebuild::Bytes bytes = imagebuild::buildRelative(image);
        f.device->program(offset, bytes);
        offset += static_cast<uint32_t>(bytes.size());
    }
    if (!givenRegion(a, kWakeupRegion))
        nameImagesInWakeup(a, *f.device);
    startFromFlash(a);
}

} // namespace

const Part &flashPart() { return kPart; }

FlashDevice *flashOf(Adapter &a) { return kPart.of(a).device.get(); }
const FlashDevice *flashOf(const Adapter &a) { return kPart.of(a).device.get(); }

const std::optional<ImageDownload> &receiving(const Adapter &a) { return kPart.of(a).download; }
std::optional<ImageDownload> &changeReceiving(Adapter &a) { return kPart.change(a).download; }

const std::string &reportedFirmwareVersion(const Adapter &a) {
    const auto &running = kPart.of(a).runningVersion;
    return running ? *running : a.firmwareVersion;
}

std::vector<FlashImage> imageChain(const FlashDevice &flash) {
    std::vector<FlashImage> chain;
    for (uint64_t offset = kImageChainStart; offset + kImageHeaderSize <= flash.size();) {
        auto at = static_cast<uint32_t>(offset);
        uint32_t length = flash.word(at);
        if (length == kChainEnd || length < kImageHeaderSize || offset + length > flash.size())
            break;
        chain.push_back(FlashImage{at, length, flash.word(at + kProgramIdOffset), flash.word(at + kSecondWordOffset),
                                   flash.word(at + kLinkAddressOffset)});
        offset += length;
    }
    return chain;
}

void restartFirmware(Adapter &a, std::optional<uint32_t> flags) {
    beginRestart(a, flags);
    startFromFlash(a);
}

void rebuildFlashLoadList(Adapter &a) {
    const FlashDevice *flash = flashOf(a);
    if (!flash)
        return;
    std::vector<ListedProgram> listed;
    for (const FlashImage &image : imageChain(*flash))
        if (namesProgram(image.programId))
            listed.push_back({kFlashWindow + image.offset, image.length, image.programId, image.secondWord});
    writeList(memory(a), kFlashLayout, listed);
}

void startFromFlash(Adapter &a) {
    const FlashDevice *flash = flashOf(a);
    if (!flash)
        return;
    rebuildFlashLoadList(a);
    std::vector<ListedProgram> ram;
    std::optional<std::string> version = loadWakeupFirmware(a, *flash, ram);
    FlashState &f = kPart.of(a);
    if (version && version != f.runningVersion)
        kPart.change(a).runningVersion = version;
    for (const auto &program : f.contents.ramPrograms) {
        imagebuild::Bytes bytes = imagebuild::buildRelative(program);
        auto body = std::span<const uint8_t>(bytes).subspan(kImageHeaderSize);
        if (loadProgram(memory(a), program.linkAddress, body))
            ram.push_back({program.linkAddress, static_cast<uint32_t>(body.size()), program.programId,
                           program.secondWord});
    }
    writeList(memory(a), kRamLayout, ram);
}

void forgetFlashImage(Adapter &a, uint32_t imageAddress) {
    FlashDevice *flash = flashOf(a);
    if (!flash || imageAddress < kFlashWindow)
        return;
    uint64_t offset = uint64_t{imageAddress} - kFlashWindow + kProgramIdOffset;
    if (offset + kWordSize <= flash->size())
        flash->program(static_cast<uint32_t>(offset), std::array<uint8_t, kWordSize>{}); // clears bits only
}

std::string firmwareVersionText(uint32_t programId) {
    return imagebuild::formatVersion(programId & 0xFFFFu, true);
}

} // namespace pqdsim
