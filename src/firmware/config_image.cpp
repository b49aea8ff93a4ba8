// Configuration regions written from raw region files: exactly as many bytes
// as the region holds, from the start of a regular file (nothing more of it
// is read), sent with the configuration update command.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include "diag/board_environment.h"
#include "firmware/image_file.h"
#include "korvan/firmware.h"

namespace {

constexpr uint32_t kRegionBits = 0x0000FFFFu; // what the failure code can carry of a region number
constexpr std::size_t kLargestRegion = 68;

struct RegionSizes {
    uint32_t first, last, size;
};
constexpr std::array kRegionSizes{
    RegionSizes{0, 4, 60},
    RegionSizes{5, 7, 68},
    RegionSizes{15, 15, 12},
    RegionSizes{16, 16, 8},
};
static_assert(std::ranges::all_of(kRegionSizes, [](const RegionSizes &r) { return r.size <= kLargestRegion; }));

std::optional<uint32_t> regionSize(uint32_t region) {
    for (const RegionSizes &r : kRegionSizes)
        if (region >= r.first && region <= r.last)
            return r.size;
    return std::nullopt;
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

} // namespace

extern "C" uint32_t LoadConfigImage(uint32_t adapter, const char *fileName, uint32_t region) {
    std::optional<uint32_t> size = regionSize(region);
    if (!size)
        return KORVAN_ERR_CONFIG_REGION | (region & kRegionBits);
    std::array<uint8_t, kLargestRegion> bytes{};
    {
        uint32_t failure = 0;
        std::unique_ptr<std::FILE, FileCloser> file(korvan::firmware::openImageFile(fileName, failure));
        if (!file)
            return failure;
        if (std::fread(bytes.data(), 1, *size, file.get()) != *size)
            return std::feof(file.get()) ? KORVAN_ERR_IMAGE_SHORTER : KORVAN_ERR_IMAGE_READ;
    }
    korvan::diag::ServiceEnvironment environment(adapter);
    auto length = static_cast<uint16_t>(*size);
    return static_cast<uint32_t>(UpdateConfig(adapter, bytes.data(), static_cast<uint16_t>(region), length, *size));
}
