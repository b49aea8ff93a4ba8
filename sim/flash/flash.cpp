#include "flash/flash.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "board/board.h"
#include "config/config_area.h"
#include "flash/flash_world.h"
#include "memory/memory_part.h"
#include "state/record_fields.h"

namespace pqdsim {

namespace {

namespace imagebuild = korvan::imagebuild;

constexpr uint32_t kChainEnd = 0xFFFFFFFFu;
constexpr uint32_t kProgramIdOffset = 4;
constexpr uint32_t kSecondWordOffset = 8;
constexpr uint32_t kLinkAddressOffset = 28;
constexpr uint32_t kWordSize = 4;
// Adapter words reach the host in its own order: flash bytes, which hold
// little-endian words, are turned within each word on a big-endian host.
constexpr unsigned kHostFlip = std::endian::native == std::endian::little ? 0 : 3;
// The item of the image the firmware receives.
constexpr uint32_t kFirmwareItem = 0xFFFFFFFFu;

struct FlashState : PartState {
    FlashContents contents;
    std::shared_ptr<FlashDevice> device;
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

// The item of the image the firmware receives, saved and loaded by one
// description.
constexpr auto kDownload = state::fields(
    state::field(&ImageDownload::offset), state::field(&ImageDownload::length), state::field(&ImageDownload::programId),
    state::field(&ImageDownload::secondWord), state::field(&ImageDownload::received),
    state::field(&ImageDownload::lengthWord), state::field(&ImageDownload::restart));
constexpr auto kFirmware = state::fields(state::nested(&FlashState::download, kDownload));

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
            kFirmware.save(w, f);
        } else if (const auto *page = f.device ? f.device->page(item) : nullptr) {
            w.raw(*page);
        }
    }

    // Every page programmed, each with its record around it, and the rest.
    uint64_t capacity(const Adapter &a) const override { return 2 * uint64_t{of(a).contents.size} + kPieceCapacity; }

    bool load(Adapter &a, uint32_t item, state::ByteReader &r) const override {
        FlashState &f = of(a);
        if (item == kFirmwareItem) {
            kFirmware.load(r, f);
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

// Power-on: the flash made from the world's images, region 4 naming them
// unless the world gave it; the boot starts the firmware from it. Without
// a flash in the world nothing is done.
void powerOnFlash(Adapter &a) {
    FlashState &f = kPart.change(a);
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
}

} // namespace

const Part &flashPart() { return kPart; }

bool namesProgram(uint32_t programId) { return programId != 0 && programId != kChainEnd; }

const FlashContents &flashContents(const Adapter &a) { return kPart.of(a).contents; }

FlashDevice *flashOf(Adapter &a) { return kPart.of(a).device.get(); }
const FlashDevice *flashOf(const Adapter &a) { return kPart.of(a).device.get(); }

const std::optional<ImageDownload> &receiving(const Adapter &a) { return kPart.of(a).download; }
std::optional<ImageDownload> &changeReceiving(Adapter &a) { return kPart.change(a).download; }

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

void forgetFlashImage(Adapter &a, uint32_t imageAddress) {
    FlashDevice *flash = flashOf(a);
    if (!flash || imageAddress < kFlashWindow)
        return;
    uint64_t offset = uint64_t{imageAddress} - kFlashWindow + kProgramIdOffset;
    if (offset + kWordSize <= flash->size())
        flash->program(static_cast<uint32_t>(offset), std::array<uint8_t, kWordSize>{}); // clears bits only
}

} // namespace pqdsim
