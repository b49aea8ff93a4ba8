/*
 * Fills a FlashContents from the "flash" object of a world description. readFlash settles the
 * flash size first, because readImages measures the image chain against it, and then reads the RAM
 * programs against the adapter memory. Both lists build their entries with readImage, which gets
 * the program identifier from readProgramId. Values that break a rule go to fail on the reader of
 * the object they came from.
 */
#include "flash/flash_world.h"

#include "program_text.h"

namespace pqdsim {

namespace {

namespace imagebuild = korvan::imagebuild;

constexpr uint32_t kMaxFlashSize = 0x4000000u; // 64 MiB
constexpr std::size_t kMaxDescription = 255;
constexpr uint32_t kRamProgramAlignment = 0x1000;
// Bytes kept free behind the last image for the word where the chain ends.
constexpr uint32_t kChainEndWord = 4;

// Rounds up to a multiple of unit: with a unit of 0x1000, 0x41234 becomes 0x42000 and 0x42000
// stays as it is.
uint32_t roundUp(uint64_t n, uint32_t unit) { return static_cast<uint32_t>((n + unit - 1) / unit * unit); }

// Program type names, and their numbers.
const std::vector<std::pair<const char *, uint32_t>> &typeChoices() {
    static const auto choices = [] {
        std::vector<std::pair<const char *, uint32_t>> c;
        auto names = imagebuild::programTypeNames();
        // A type's number is its position in programTypeNames, so the order of that list matters.
        for (std::size_t i = 0; i < names.size(); ++i)
            c.emplace_back(names[i], static_cast<uint32_t>(i));
        return c;
    }();
    return choices;
}

uint32_t readProgramId(const WorldReader &r) {
    // A "program_id" wins: "type", "id" and "version" are then not read here.
    if (r.has("program_id")) {
        uint32_t id = 0;
        r.u32("program_id", id, UINT32_MAX, true);
        return id;
    }
    uint32_t type = 0;
    r.choice("type", type, typeChoices(), true);
    // The type has one byte in the identifier, the top one, where typeOf in image_download.cpp
    // finds it.
    if (type > 0xFF)
        r.fail("type", "expected a program type of 0-255");
    uint32_t id = 0;
    r.u32("id", id, 0xFF, true);
    std::string version;
    r.text("version", version, 16, true);
    auto bits = imagebuild::parseVersion(version);
    // The dereference below counts on fail not returning.
    if (!bits)
        r.fail("version", "expected a version such as 2.10a4 or 3.02");
    return imagebuild::makeProgramId(type, id, *bits);
}

// The linkAddress passed in is only the default; a "link_address" in the description replaces it.
imagebuild::RelativeImage readImage(const WorldReader &r, uint32_t linkAddress) {
    imagebuild::RelativeImage image;
    image.programId = readProgramId(r);
    r.u32("second_word", image.secondWord);
    r.text("description", image.description, kMaxDescription);
    image.linkAddress = linkAddress;
    r.u32("link_address", image.linkAddress);
    r.u32("length", image.length);
    // A length of 0 counts as not given: it passes both checks and becomes the minimum length
    // below. That minimum is worked out from the image, so the other fields are read first.
    if (image.length && image.length < imagebuild::minimumLength(image))
        r.fail("length", "the image needs at least " + std::to_string(imagebuild::minimumLength(image)) + " bytes");
    if (image.length % 4)
        r.fail("length", "expected a multiple of 4, so that the next image starts on a word");
    if (!image.length)
        image.length = imagebuild::minimumLength(image);
    return image;
}

void readImages(const WorldReader &r, FlashContents &contents) {
    uint64_t end = kImageChainStart;
    r.list("images", [&](const WorldReader &item) {
        if (contents.images.size() == kMaxListedImages)
            item.fail(nullptr, "more than " + std::to_string(kMaxListedImages) + " images");
        const auto &image = contents.images.emplace_back(readImage(item, imagebuild::kDefaultLinkAddress));
        end += image.length;
        // With a flash of 0x100000 bytes and the chain starting at 0x20000, the images may take
        // 0xDFFFC bytes together, which leaves the last word for the chain's end.
        if (end + kChainEndWord > contents.size)
            item.fail(nullptr, "the images do not fit a flash of " + std::to_string(contents.size) + " bytes");
    });
}

void readRamPrograms(const WorldReader &r, uint32_t memorySize, FlashContents &contents) {
    uint64_t next = kDefaultRamProgramBase;
    r.list("ram_programs", [&](const WorldReader &item) {
        if (contents.ramPrograms.size() == kMaxListedImages)
            item.fail(nullptr, "more than " + std::to_string(kMaxListedImages) + " programs");
        uint32_t address = static_cast<uint32_t>(std::min<uint64_t>(next, UINT32_MAX));
        item.u32("address", address);
        auto &program = contents.ramPrograms.emplace_back(readImage(item, address));
        // This overrides any "link_address" that readImage took from the entry.
        program.linkAddress = address; // a RAM program runs where it lies
        // The header is not counted, as only what follows it takes up adapter memory. The end is
        // exclusive, so it may equal memorySize.
        uint64_t programEnd = uint64_t{address} + program.length - kImageHeaderSize;
        if (address < kProgramsFrom || address % 4 || programEnd > memorySize)
            item.fail("address", "a program goes on a word from " + std::to_string(kProgramsFrom) +
                                     " and must end inside the adapter memory");
        // The next default address follows this entry even when its own address was given: an end
        // of 0x41234 leads to 0x42000.
        next = roundUp(programEnd, kRamProgramAlignment);
    });
}

} // namespace

void readFlash(const WorldReader &r, uint32_t memorySize, FlashContents &contents) {
    r.object("flash", [&](const WorldReader &f) {
        // Set before reading, so that a missing "size" leaves the default.
        contents.size = kDefaultFlashSize;
        f.u32("size", contents.size, kMaxFlashSize);
        // The chain needs at least one sector after its start, so the smallest size accepted is
        // 0x30000.
        if (contents.size % FlashDevice::kSectorSize || contents.size <= kImageChainStart)
            f.fail("size", "expected whole 64 KB sectors beyond the first 128 KB");
        // Checked even when the description lists no RAM programs.
        if (memorySize < kProgramsFrom)
            f.fail(nullptr, "the load lists need a memory_size of at least " + std::to_string(kProgramsFrom));
        readImages(f, contents);
        readRamPrograms(f, memorySize, contents);
    });
}

} // namespace pqdsim
