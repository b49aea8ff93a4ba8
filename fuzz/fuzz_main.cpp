// The libFuzzer entry of one target, chosen when it is built.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    return korvan::fuzz::KORVAN_FUZZ_TARGET(data, size);
}
