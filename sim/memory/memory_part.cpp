#include "memory/memory_part.h"

#include "world/world_reader.h"

namespace pqdsim {

namespace {

constexpr uint32_t kMinMemory = 0x1000;    // room for the fixed locations
constexpr uint32_t kMaxMemory = 0x1000000; // 16 MiB

struct MemoryState : PartState {
    AdapterMemory memory;
};

class MemoryPart : public PartOf<MemoryState> {
  public:
    using PartOf::PartOf;

    void read(const WorldReader &r, Adapter &a) const override {
        uint32_t size = AdapterMemory::kDefaultRamSize;
        r.object("firmware", [&](const WorldReader &fw) {
            fw.u32("memory_size", size, kMaxMemory);
            if (size < kMinMemory)
                fw.fail("memory_size", "below " + std::to_string(kMinMemory));
        });
        // reset also drops every mapping, so a region mapped before this step would be gone.
        of(a).memory.reset(size);
    }

    void build(Adapter &a) const override {
        // The listener keeps the adapter's index rather than a reference to the adapter.
        of(a).memory.onPageWrite([this, index = a.index](uint32_t page) { noteChange(*this, index, page); });
    }

    void powerOn(Adapter &a) const override { of(a).memory.clearRam(); }

    std::vector<uint32_t> items(const Adapter &a) const override { return of(a).memory.pages(); }

    void save(const Adapter &a, uint32_t item, state::ByteWriter &w) const override {
        // A page that was never written has no bytes, and then nothing is put out for it.
        if (const auto *page = of(a).memory.page(item))
            w.raw(*page);
    }

    // Every page written, each with its record around it.
    uint64_t capacity(const Adapter &a) const override { return 2 * uint64_t{of(a).memory.ramSize()}; }

    bool load(Adapter &a, uint32_t item, state::ByteReader &r) const override {
        std::vector<uint8_t> page(AdapterMemory::kPageSize);
        r.raw(page);
        // r.ok() is tested first, so a failed read leaves the RAM untouched.
        return r.ok() && of(a).memory.restorePage(item, std::move(page));
    }
};

const MemoryPart kPart("memory");

} // namespace

const Part &memoryPart() { return kPart; }
AdapterMemory &memory(Adapter &a) { return kPart.of(a).memory; }
const AdapterMemory &memory(const Adapter &a) { return kPart.of(a).memory; }

} // namespace pqdsim
